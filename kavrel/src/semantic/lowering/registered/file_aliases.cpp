/*
 * Finds the alias definitions among a syntax tree's nodes, cuts each one's source text and sorts
 * it at the first `=` into the type or the attribute table. FileAliases answers requests for
 * either table from stored pointers. When the caller gave no tables, the first request fills both
 * at once, and later requests reuse them.
 */
#include "semantic/lowering/registered/file_aliases.hpp"

#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {

using representation::NodeId;
using representation::SyntaxKind;
using values::trim;

void define_alias(std::string_view written, source::TextRange range,
                  values::AliasTable& type_aliases, values::AliasTable& attribute_aliases,
                  std::vector<RedefinedAlias>& redefinitions) {
  const std::size_t equals = written.find('=');
  if (equals == std::string_view::npos) {
    return;
  }
  const std::string_view name = trim(written.substr(0, equals));
  std::string_view value = trim(written.substr(equals + 1));
  if (value.starts_with("type")) {
    value = trim(value.substr(4));
  }
  // The `!` stays part of the key, so a lookup must pass the name with it.
  auto& table = name.starts_with('!') ? type_aliases : attribute_aliases;
  if (table.define(name, {std::string(value), range})) {
    redefinitions.push_back({std::string(name), range});
  }
}

AliasDefinitions read_alias_definitions(const representation::SyntaxTree& tree,
                                        const values::SourceText& source) {
  AliasDefinitions definitions;
  const auto nodes = tree.nodes();
  const auto tokens = tree.tokens();
  for (std::uint32_t index = 0; index < nodes.size(); ++index) {
    const auto& node = nodes[index];
    // The count is compared with the tokens left after `first_token`, not added to it, so a huge
    // count cannot wrap around; the test before it keeps that subtraction from going below zero.
    if (node.kind != SyntaxKind::AliasDefinition || node.token_count == 0 ||
        node.first_token >= tokens.size() || node.token_count > tokens.size() - node.first_token) {
      continue;
    }
    const std::uint32_t start = tokens[node.first_token].start;
    const std::uint32_t end = tokens[node.first_token + node.token_count - 1].end;
    if (end < start || end > source.bytes().size()) {
      continue;
    }
    define_alias(source.slice(start, end), {start, end}, definitions.type_aliases,
                 definitions.attribute_aliases, definitions.redefinitions);
  }
  return definitions;
}

AliasDefinitions read_alias_definitions(const representation::SyntaxTree& tree,
                                        std::span<const std::uint8_t> source) {
  return read_alias_definitions(tree, values::SourceText(source, tree.tokens()));
}

std::pair<const values::AliasTable*, const values::AliasTable*> FileAliases::tables() {
  // This one pointer tells whether both tables are ready, so the two are always set together;
  // tables given by the caller set it at construction and no tree is read.
  if (type_aliases_ == nullptr) {
    if (tree_ != nullptr) {
      read_ = read_alias_definitions(*tree_, *source_);
    } else {
      read_.emplace();
    }
    type_aliases_ = &read_->type_aliases;
    attribute_aliases_ = &read_->attribute_aliases;
  }
  return {type_aliases_, attribute_aliases_};
}

}  // namespace kavrel::semantic::lowering
