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
    case Tag::DepthLimit: return "DepthLimit";
  }
  return "";
}

}  // namespace kavrel::parser
