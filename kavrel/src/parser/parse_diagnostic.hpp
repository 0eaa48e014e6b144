#pragma once
// A finding of the grammar. The message is not stored: the Python module
// composes it from the kind and the source text of the ranges.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialect/operation_shape.hpp"
#include "parser/parse_limits.hpp"
#include "source/source.hpp"

namespace kavrel::parser {

// What stopped nesting that a DepthLimit diagnostic reports: the
// `max_delimiter_depth` limit the parse was given, one of the grammar's own
// bounds that hold whatever that limit says (1024 regions; 704 levels of
// attributes and types), or the parsing thread's stack.
enum class DepthBound : std::uint8_t { Configured, RegionCap, NestingCap, Stack };

// The limit whose excess a Syntax diagnostic reports, if any: the
// `max_payload_bytes` and `max_numeric_literal_bytes` limits, the
// `max_delimiter_depth` limit inside an element or dialect payload (which
// nests without entering containers), or the type grammar's own bound of
// 64 nesting levels.
enum class SyntaxLimit : std::uint8_t {
  None,
  PayloadBytes,
  NumericLiteralBytes,
  PayloadDepth,
  TypeNesting,
};

// The kind of a parse diagnostic; ShapeMismatch carries the registered shape
// that did not match, DepthLimit the bound that was reached and Syntax the
// limit that was exceeded, if any. Use the named constants,
// ShapeMismatch(shape), DepthLimitAt(bound) and SyntaxLimitAt(limit).
class ParseDiagnosticKind {
 public:
  enum class Tag : std::uint8_t {
    Syntax,
    UnknownCustomOperation,
    ShapeMismatch,
    FormatMismatch,
    ProgressLimit,
    DepthLimit,
  };

  static const ParseDiagnosticKind Syntax;
  static const ParseDiagnosticKind UnknownCustomOperation;
  static const ParseDiagnosticKind FormatMismatch;
  static const ParseDiagnosticKind ProgressLimit;
  static const ParseDiagnosticKind DepthLimit;
  static constexpr ParseDiagnosticKind ShapeMismatch(dialect::OperationShape shape) {
    return ParseDiagnosticKind(Tag::ShapeMismatch, shape);
  }
  // DepthLimit is DepthLimitAt(DepthBound::Configured).
  static constexpr ParseDiagnosticKind DepthLimitAt(DepthBound bound) {
    return ParseDiagnosticKind(Tag::DepthLimit, {}, bound);
  }
  // Syntax is SyntaxLimitAt(SyntaxLimit::None).
  static constexpr ParseDiagnosticKind SyntaxLimitAt(SyntaxLimit limit) {
    return ParseDiagnosticKind(Tag::Syntax, {}, DepthBound::Configured, limit);
  }

  constexpr Tag tag() const { return tag_; }
  // The shape of a ShapeMismatch; FuncLike (value 0) for every other kind.
  constexpr dialect::OperationShape shape() const { return shape_; }
  // The bound a DepthLimit reached; Configured for every other kind.
  constexpr DepthBound depth_bound() const { return bound_; }
  // The limit a Syntax diagnostic reports; None for every other kind.
  constexpr SyntaxLimit syntax_limit() const { return limit_; }

  friend constexpr bool operator==(ParseDiagnosticKind, ParseDiagnosticKind) = default;

 private:
  constexpr explicit ParseDiagnosticKind(Tag tag, dialect::OperationShape shape = {},
                                         DepthBound bound = DepthBound::Configured,
                                         SyntaxLimit limit = SyntaxLimit::None)
      : tag_(tag), shape_(shape), bound_(bound), limit_(limit) {}

  Tag tag_;
  dialect::OperationShape shape_;
  DepthBound bound_;
  SyntaxLimit limit_;
};

inline constexpr ParseDiagnosticKind ParseDiagnosticKind::Syntax{Tag::Syntax};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::UnknownCustomOperation{
    Tag::UnknownCustomOperation};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::FormatMismatch{Tag::FormatMismatch};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::ProgressLimit{Tag::ProgressLimit};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::DepthLimit{Tag::DepthLimit};

// The Debug text: the kind's name, and for a shape mismatch the shape's debug
// name in parentheses ("ShapeMismatch(BinaryOperands)"), as for a depth limit
// reached at another bound than the configured one ("DepthLimit(Stack)") and
// for a syntax diagnostic of an exceeded limit ("Syntax(PayloadBytes)").
std::string debug_text(ParseDiagnosticKind kind);

// The message of a DepthLimit diagnostic that reached `bound`: "delimiter
// nesting depth limit exceeded", "regions nest deeper than 1024 levels",
// "attributes and types nest deeper than 704 levels" or "nesting too deep
// for the thread's stack".
std::string_view depth_limit_message(DepthBound bound);

// The message of a Syntax diagnostic that reports `limit`, read with
// `limits`: "invalid syntax" for none, else the limit named with its value:
// "payload exceeds max_payload_bytes limit of {} bytes", "numeric literal
// exceeds max_numeric_literal_bytes limit of {} bytes", "payload nesting
// exceeds max_delimiter_depth limit of {}" or "types nest deeper than 64
// levels".
std::string syntax_message(SyntaxLimit limit, const GrammarLimits& limits);

struct ParseDiagnostic {
  // The custom operation's name token; only for ShapeMismatch and FormatMismatch.
  std::optional<source::TextRange> related;
  // The token where the problem was found.
  source::TextRange range;
  ParseDiagnosticKind kind = ParseDiagnosticKind::Syntax;

  friend bool operator==(const ParseDiagnostic&, const ParseDiagnostic&) = default;
};

}  // namespace kavrel::parser
