#pragma once
// The value spellings of a parsed file, as the lowering driver meets them:
// the alias definitions in two tables, and every type, attribute and
// location spelling with its range, in source order (every occurrence).
//
//   const ValueSpellings spellings = collect_value_spellings(file);
//   for (const ValueSpelling& s : spellings.spellings) { ... s.text ... }

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parsed_file.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/operation_output_types.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::testing {

enum class SpellingFamily : std::uint8_t { Type, Attribute, Location };

struct ValueSpelling {
  SpellingFamily family;
  // A view into the file's source, or into `owned` of the collection.
  std::string_view text;
  source::TextRange range;
};

struct ValueSpellings {
  semantic::values::AliasTable type_aliases;
  semantic::values::AliasTable attribute_aliases;
  std::vector<ValueSpelling> spellings;
  // Texts that are not slices of the source (result type spellings).
  std::vector<std::string> owned;
};

namespace detail {

inline void collect_alias(ValueSpellings& out, std::string_view text, source::TextRange range) {
  using semantic::values::trim;
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return;
  }
  const std::string_view name = trim(text.substr(0, equals));
  std::string_view value = trim(text.substr(equals + 1));
  if (value.starts_with("type")) {
    value = trim(value.substr(4));
  }
  const bool is_type = name.starts_with('!');
  (is_type ? out.type_aliases : out.attribute_aliases)
      .define(name, {std::string(value), range});
  out.spellings.push_back(
      {is_type ? SpellingFamily::Type : SpellingFamily::Attribute, value, range});
}

}  // namespace detail

inline ValueSpellings collect_value_spellings(const parser::ParsedFile& file) {
  using representation::SyntaxKind;
  const representation::SyntaxTree& tree = *file.syntax.tree;
  const std::string_view source = file.source.text();
  ValueSpellings out;
  std::vector<std::pair<std::uint32_t, std::size_t>> outputs;  // (operation node, count)
  for (std::uint32_t node = 0; node < tree.node_count(); ++node) {
    const auto range = tree.text_range(node);
    if (!range) {
      continue;
    }
    const std::string_view text = semantic::values::text(file.source.bytes(), range->start,
                                                         range->end);
    switch (tree.node(node).kind) {
      case SyntaxKind::AliasDefinition:
        detail::collect_alias(out, text, *range);
        break;
      case SyntaxKind::FunctionType:
        out.spellings.push_back({SpellingFamily::Type, text, *range});
        break;
      case SyntaxKind::BlockArgument: {
        // An argument written without a type has the placeholder type.
        const std::string_view type = semantic::values::argument_type(text);
        out.spellings.push_back(
            {SpellingFamily::Type, type == "<invalid>" ? "!kavrel.unparsed<>" : type, *range});
        break;
      }
      case SyntaxKind::Attribute: {
        const auto entry = semantic::values::split_dictionary_entry(text);
        const std::string_view value =
            entry.value ? semantic::values::trim(*entry.value) : std::string_view("unit");
        out.spellings.push_back({SpellingFamily::Attribute, value, *range});
        break;
      }
      case SyntaxKind::TrailingLocation:
        out.spellings.push_back({SpellingFamily::Location, text, *range});
        break;
      case SyntaxKind::Operation:
      case SyntaxKind::DialectOperation:
        for (std::string& result : semantic::values::operation_output_types(tree, node, source)) {
          out.owned.push_back(std::move(result));
          outputs.emplace_back(node, out.owned.size() - 1);
        }
        break;
      default:
        break;
    }
  }
  // The owned texts no longer move once all are collected.
  for (const auto& [node, index] : outputs) {
    out.spellings.push_back({SpellingFamily::Type, out.owned[index], *tree.text_range(node)});
  }
  return out;
}

}  // namespace kavrel::testing
