#include "semantic/lowering/registered/file_aliases.hpp"

#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {

using representation::NodeId;
using representation::SyntaxKind;
using values::trim;

AliasDefinitions read_alias_definitions(const representation::SyntaxTree& tree,
                                        std::span<const std::uint8_t> source) {
  AliasDefinitions definitions;
  const auto nodes = tree.nodes();
  const auto tokens = tree.tokens();
  for (std::uint32_t index = 0; index < nodes.size(); ++index) {
    const auto& node = nodes[index];
    if (node.kind != SyntaxKind::AliasDefinition || node.token_count == 0 ||
        node.first_token >= tokens.size() || node.token_count > tokens.size() - node.first_token) {
      continue;
    }
    const std::uint32_t start = tokens[node.first_token].start;
    const std::uint32_t end = tokens[node.first_token + node.token_count - 1].end;
    if (end < start || end > source.size()) {
      continue;
    }
    const std::string_view text = values::text(source, start, end);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string_view name = trim(text.substr(0, equals));
    std::string_view value = trim(text.substr(equals + 1));
    if (value.starts_with("type")) {
      value = trim(value.substr(4));
    }
    const source::TextRange range{start, end};
    auto& table =
        name.starts_with('!') ? definitions.type_aliases : definitions.attribute_aliases;
    if (table.define(name, {std::string(value), range})) {
      definitions.redefinitions.push_back({std::string(name), range});
    }
  }
  return definitions;
}

std::pair<const values::AliasTable*, const values::AliasTable*> FileAliases::tables() {
  if (type_aliases_ == nullptr) {
    if (tree_ != nullptr) {
      read_ = read_alias_definitions(*tree_, source_);
    } else {
      read_.emplace();
    }
    type_aliases_ = &read_->type_aliases;
    attribute_aliases_ = &read_->attribute_aliases;
  }
  return {type_aliases_, attribute_aliases_};
}

}  // namespace kavrel::semantic::lowering
