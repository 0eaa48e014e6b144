#pragma once
// The value spellings of a parsed file, as the lowering driver meets them:
// the alias definitions in two tables, and every type, attribute and
// location spelling with its range (every occurrence): each operation's
// function type, result types, attribute and property entries and trailing
// location, and each block argument's type.
//
//   const ValueSpellings spellings = collect_value_spellings(file);
//   for (const ValueSpelling& s : spellings.spellings) { ... s.text ... }

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parsed_file.hpp"
#include "representation/syntax_kind.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/operation_output_types.hpp"
#include "semantic/lowering/values/source_text.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::testing {

enum class SpellingFamily : std::uint8_t { Type, Attribute, Location };

struct ValueSpelling {
  SpellingFamily family;
  // A view into the collection's `text`.
  std::string_view text;
  source::TextRange range;
};

struct ValueSpellings {
  semantic::values::AliasTable type_aliases;
  semantic::values::AliasTable attribute_aliases;
  std::vector<ValueSpelling> spellings;
  // The file's source as the driver reads spellings from it: without
  // comments.
  std::unique_ptr<const semantic::values::SourceText> text;
};

namespace detail {

inline void collect_alias(ValueSpellings& out, std::string_view text, source::TextRange range,
                          bool keep_value) {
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
  (is_type ? out.type_aliases : out.attribute_aliases).define(name, {std::string(value), range});
  if (keep_value) {
    out.spellings.push_back(
        {is_type ? SpellingFamily::Type : SpellingFamily::Attribute, value, range});
  }
}

}  // namespace detail

// What to collect besides the spellings the driver lowers.
struct SpellingChoice {
  // The value texts of alias definitions, lowered as types (`!` names) or
  // attributes, which the driver reads only through the aliases' uses.
  bool alias_values = false;
};

inline ValueSpellings collect_value_spellings(const parser::ParsedFile& file,
                                              SpellingChoice choice = {}) {
  using representation::SyntaxKind;
  const representation::SyntaxTree& tree = *file.syntax.tree;
  ValueSpellings out;
  out.text =
      std::make_unique<const semantic::values::SourceText>(file.source.bytes(), tree.tokens());
  const semantic::values::SourceText& source_text = *out.text;
  const auto text_of = [&](representation::NodeId node) -> std::optional<std::string_view> {
    const auto range = tree.text_range(node);
    if (!range) {
      return std::nullopt;
    }
    return source_text.slice(*range);
  };
  const auto add = [&](SpellingFamily family, representation::NodeId node, std::string_view text) {
    out.spellings.push_back({family, text, *tree.text_range(node)});
  };
  const auto add_entries = [&](representation::NodeId dictionary) {
    for (const auto entry : tree.children(dictionary)) {
      const auto text = text_of(entry);
      if (!text || tree.node(entry).kind != SyntaxKind::Attribute) {
        continue;
      }
      const auto split = semantic::values::split_dictionary_entry(*text);
      add(SpellingFamily::Attribute, entry,
          split.value ? semantic::values::trim(*split.value) : std::string_view("unit"));
    }
  };
  std::vector<std::string_view> outputs;
  for (std::uint32_t index = 0; index < tree.node_count(); ++index) {
    const representation::NodeId node(index);
    const SyntaxKind kind = tree.node(node).kind;
    const auto text = text_of(node);
    if (!text) {
      continue;
    }
    if (kind == SyntaxKind::AliasDefinition) {
      detail::collect_alias(out, *text, *tree.text_range(node), choice.alias_values);
    } else if (kind == SyntaxKind::BlockArgument) {
      // An argument written without a type has the placeholder type.
      const std::string_view type = semantic::values::argument_type(*text);
      add(SpellingFamily::Type, node, type == "<invalid>" ? "!kavrel.unparsed<>" : type);
    } else if (kind == SyntaxKind::Operation || kind == SyntaxKind::DialectOperation) {
      bool function_type = false;
      bool attributes = false;
      bool properties = false;
      bool location = false;
      for (const auto child : tree.children(node)) {
        const SyntaxKind child_kind = tree.node(child).kind;
        const auto child_text = text_of(child);
        if (!child_text) {
          continue;
        }
        if (child_kind == SyntaxKind::FunctionType && !function_type) {
          function_type = true;
          add(SpellingFamily::Type, child, *child_text);
        } else if (child_kind == SyntaxKind::AttributeDict && !attributes) {
          attributes = true;
          add_entries(child);
        } else if (child_kind == SyntaxKind::PropertyDict && !properties) {
          properties = true;
          add_entries(child);
        } else if (child_kind == SyntaxKind::TrailingLocation && !location) {
          location = true;
          add(SpellingFamily::Location, child, *child_text);
        }
      }
      outputs.clear();
      semantic::values::append_operation_output_types(tree, node, source_text, outputs);
      for (const std::string_view result : outputs) {
        add(SpellingFamily::Type, node, result);
      }
    }
  }
  return out;
}

}  // namespace kavrel::testing
