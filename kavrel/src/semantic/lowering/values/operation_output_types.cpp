#include "semantic/lowering/values/operation_output_types.hpp"

#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values {

void append_operation_output_types(const representation::SyntaxTree& tree,
                                   representation::NodeId operation, const SourceText& source,
                                   std::vector<std::string_view>& out) {
  for (const auto child : tree.children(operation)) {
    if (tree.node(child).kind != representation::SyntaxKind::FunctionType) {
      continue;
    }
    const auto range = tree.text_range(child);
    if (!range) {
      return;
    }
    const std::string_view written = source.slice(*range);
    const auto arrow = split_arrow(written);
    if (!arrow) {
      return;
    }
    for (const std::string_view piece : split_types(trim(arrow->second))) {
      out.push_back(piece);
    }
    return;
  }
}

std::vector<std::string> operation_output_types(const representation::SyntaxTree& tree,
                                                representation::NodeId operation,
                                                std::string_view source) {
  const SourceText text(
      std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()),
      tree.tokens());
  std::vector<std::string_view> views;
  append_operation_output_types(tree, operation, text, views);
  return {views.begin(), views.end()};
}

}  // namespace kavrel::semantic::values
