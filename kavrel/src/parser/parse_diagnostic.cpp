#include "parser/parse_diagnostic.hpp"

namespace kavrel::parser {

std::string debug_text(ParseDiagnosticKind kind) {
  using Tag = ParseDiagnosticKind::Tag;
  switch (kind.tag()) {
    case Tag::Syntax: return "Syntax";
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
    case DepthBound::NestingCap: return "attributes and types nest deeper than 704 levels";
    case DepthBound::Stack: return "nesting too deep for the thread's stack";
  }
  return "delimiter nesting depth limit exceeded";
}

}  // namespace kavrel::parser
