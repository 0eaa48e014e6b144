#pragma once
// A finding of the grammar. The message is not stored: the Python module
// composes it from the kind and the source text of the ranges.

#include <cstdint>
#include <optional>
#include <string>

#include "dialect/operation_shape.hpp"
#include "source/source.hpp"

namespace kavrel::parser {

// The kind of a parse diagnostic; ShapeMismatch carries the registered shape
// that did not match. Use the named constants and ShapeMismatch(shape).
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

  constexpr Tag tag() const { return tag_; }
  // The shape of a ShapeMismatch; FuncLike (value 0) for every other kind.
  constexpr dialect::OperationShape shape() const { return shape_; }

  friend constexpr bool operator==(ParseDiagnosticKind, ParseDiagnosticKind) = default;

 private:
  constexpr explicit ParseDiagnosticKind(Tag tag, dialect::OperationShape shape = {})
      : tag_(tag), shape_(shape) {}

  Tag tag_;
  dialect::OperationShape shape_;
};

inline constexpr ParseDiagnosticKind ParseDiagnosticKind::Syntax{Tag::Syntax};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::UnknownCustomOperation{
    Tag::UnknownCustomOperation};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::FormatMismatch{Tag::FormatMismatch};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::ProgressLimit{Tag::ProgressLimit};
inline constexpr ParseDiagnosticKind ParseDiagnosticKind::DepthLimit{Tag::DepthLimit};

// The Debug text: the kind's name, and for a shape mismatch the shape's debug
// name in parentheses ("ShapeMismatch(BinaryOperands)").
std::string debug_text(ParseDiagnosticKind kind);

struct ParseDiagnostic {
  // The custom operation's name token; only for ShapeMismatch and FormatMismatch.
  std::optional<source::TextRange> related;
  // The token where the problem was found.
  source::TextRange range;
  ParseDiagnosticKind kind = ParseDiagnosticKind::Syntax;

  friend bool operator==(const ParseDiagnostic&, const ParseDiagnostic&) = default;
};

}  // namespace kavrel::parser
