/*
 * Turns diagnostic kinds and limits into text, in two forms. debug_text builds a compact name from
 * the tag and the one detail that belongs to it, while depth_limit_message and syntax_message give
 * the full sentences. The functions share no state, and the return after each switch covers values
 * outside the enumerators.
 */
#include "parser/parse_diagnostic.hpp"

#include <format>

namespace kavrel::parser {
namespace {

std::string_view syntax_limit_name(SyntaxLimit limit) {
  switch (limit) {
    case SyntaxLimit::None: return "";
    case SyntaxLimit::PayloadBytes: return "PayloadBytes";
    case SyntaxLimit::NumericLiteralBytes: return "NumericLiteralBytes";
    case SyntaxLimit::PayloadDepth: return "PayloadDepth";
    case SyntaxLimit::TypeNesting: return "TypeNesting";
  }
  return "";
}

}  // namespace

std::string debug_text(ParseDiagnosticKind kind) {
  using Tag = ParseDiagnosticKind::Tag;
  switch (kind.tag()) {
    case Tag::Syntax: {
      const std::string_view limit = syntax_limit_name(kind.syntax_limit());
      // The parentheses appear only when the limit has a name, as in `Syntax(TypeNesting)`.
      return limit.empty() ? "Syntax" : std::format("Syntax({})", limit);
    }
    case Tag::UnknownCustomOperation: return "UnknownCustomOperation";
    case Tag::ShapeMismatch: {
      std::string text = "ShapeMismatch(";
      text += dialect::operation_shape_debug_name(kind.shape());
      text += ')';
      return text;
    }
    case Tag::FormatMismatch: return "FormatMismatch";
    case Tag::ProgressLimit: return "ProgressLimit";
    case Tag::DepthLimit:
      switch (kind.depth_bound()) {
        // The configured bound adds no suffix, so DepthLimit and
        // DepthLimitAt(DepthBound::Configured), which compare equal, also print alike.
        case DepthBound::Configured: return "DepthLimit";
        case DepthBound::RegionCap: return "DepthLimit(RegionCap)";
        case DepthBound::NestingCap: return "DepthLimit(NestingCap)";
        case DepthBound::Stack: return "DepthLimit(Stack)";
      }
      return "DepthLimit";
  }
  return "";
}

std::string_view depth_limit_message(DepthBound bound) {
  switch (bound) {
    case DepthBound::Configured: return "delimiter nesting depth limit exceeded";
    case DepthBound::RegionCap: return "regions nest deeper than 1024 levels";
    // 704 is the delimiter cap of 512 plus the margin of 192. A static_assert in nesting_guard.cpp
    // fails if their sum changes, as this text must change with it.
    case DepthBound::NestingCap: return "attributes and types nest deeper than 704 levels";
    case DepthBound::Stack: return "nesting too deep for the thread's stack";
  }
  return "delimiter nesting depth limit exceeded";
}

// A diagnostic stores which limit was exceeded but not its value, so `limits` must be the ones the
// parse ran with for the number to be right.
std::string syntax_message(SyntaxLimit limit, const GrammarLimits& limits) {
  switch (limit) {
    case SyntaxLimit::None:
      break;
    case SyntaxLimit::PayloadBytes:
      return std::format("payload exceeds max_payload_bytes limit of {} bytes",
                         limits.max_payload_bytes);
    case SyntaxLimit::NumericLiteralBytes:
      return std::format("numeric literal exceeds max_numeric_literal_bytes limit of {} bytes",
                         limits.max_numeric_literal_bytes);
    // Payloads have no depth limit of their own: with the defaults this reports the delimiter
    // depth of 64.
    case SyntaxLimit::PayloadDepth:
      return std::format("payload nesting exceeds max_delimiter_depth limit of {}",
                         limits.max_delimiter_depth);
    case SyntaxLimit::TypeNesting:
      // Fixed text, because no field of GrammarLimits sets this bound; a static_assert in
      // type_syntax.cpp ties it to TYPE_NESTING_LIMIT.
      return "types nest deeper than 64 levels";
  }
  return "invalid syntax";
}

}  // namespace kavrel::parser
