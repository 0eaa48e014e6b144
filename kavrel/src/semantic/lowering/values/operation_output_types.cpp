#include "semantic/lowering/values/operation_output_types.hpp"

#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"
#include "support/utf8.hpp"

namespace kavrel::semantic::values {

std::optional<representation::NodeId> written_function_type(const representation::SyntaxTree& tree,
                                                            representation::NodeId operation) {
  for (const auto child : tree.children(operation)) {
    if (tree.node(child).kind == representation::SyntaxKind::FunctionType) {
      return child;
    }
  }
  return std::nullopt;
}

void append_function_results(std::string_view written, std::vector<std::string_view>& out) {
  const auto arrow = split_arrow(written);
  if (!arrow) {
    return;
  }
  for (const std::string_view piece : split_types(trim(arrow->second))) {
    out.push_back(piece);
  }
}

void append_operation_output_types(const representation::SyntaxTree& tree,
                                   representation::NodeId operation, std::string_view source,
                                   std::vector<std::string_view>& out) {
  const auto child = written_function_type(tree, operation);
  const auto range = child ? tree.text_range(*child) : std::nullopt;
  if (!range || range->end > source.size()) {
    return;
  }
  const std::string_view written = source.substr(range->start, range->length());
  if (!support::first_invalid_utf8(written)) {
    append_function_results(written, out);
  }
}

std::vector<std::string> operation_output_types(const representation::SyntaxTree& tree,
                                                representation::NodeId operation,
                                                std::string_view source) {
  std::vector<std::string_view> views;
  append_operation_output_types(tree, operation, source, views);
  return {views.begin(), views.end()};
}

}  // namespace kavrel::semantic::values
