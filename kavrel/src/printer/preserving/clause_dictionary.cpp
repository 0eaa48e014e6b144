/*
 * Finds the `attrs = {...}` clause in an operation's retained text and tells which attributes
 * belong in it. The syntax tree proposes the nodes, while the trimmed source text decides the keys
 * and the braces. The result holds the dictionary's own range, a wider one for the whole clause,
 * and each entry with its key; a mismatch gives nullopt, not a partial dictionary.
 */
#include "printer/preserving/clause_dictionary.hpp"

#include <algorithm>
#include <array>

#include "dialect/region_form_clauses.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"

namespace kavrel::printer {

namespace {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;
using source::TextRange;

// The attributes upstream writes in the operation's own dictionary.
constexpr std::array TRAITS{std::string_view("doc"), std::string_view("indexing_maps"),
                            std::string_view("iterator_types"),
                            std::string_view("library_call")};

std::string entry_key(std::string_view source, TextRange entry) {
  return semantic::values::split_dictionary_entry(source.substr(entry.start, entry.length())).key;
}

// The clause among the operation's children: an `attrs = {...}` entry
// whose value is a dictionary.
std::optional<std::pair<NodeId, NodeId>> clause_node(const semantic::Document& document,
                                                     const SyntaxTree& tree, NodeId operation) {
  const std::string_view source = document.retained_source->text();
  // The first `attrs` entry with a dictionary among its children wins; one without such a child
  // does not end the search. The pair is the whole entry and its dictionary, in that order.
  for (const NodeId child : tree.children(operation)) {
    const auto range = tree.node(child).kind == SyntaxKind::Attribute
                           ? trimmed_range(document, tree, child)
                           : std::nullopt;
    if (!range || entry_key(source, *range) != "attrs") {
      continue;
    }
    for (const NodeId value : tree.children(child)) {
      if (tree.node(value).kind == SyntaxKind::DictionaryAttribute) {
        return std::pair{child, value};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<WrittenDictionary> written_clause_dictionary(const semantic::Document& document,
                                                           NodeId operation,
                                                           std::string_view name) {
  if (document.syntax_tree == nullptr || !document.retained_source ||
      !dialect::region_form_clauses(name).attrs_clause) {
    return std::nullopt;
  }
  const SyntaxTree& tree = *document.syntax_tree;
  if (!tree.contains(operation) || tree.node(operation).kind != SyntaxKind::DialectOperation) {
    return std::nullopt;
  }
  const auto clause = clause_node(document, tree, operation);
  const auto whole = clause ? trimmed_range(document, tree, clause->first) : std::nullopt;
  const auto text = clause ? trimmed_range(document, tree, clause->second) : std::nullopt;
  const std::string_view source = document.retained_source->text();
  // The length test makes the two braces different bytes, so a lone brace cannot pass as both. The
  // entry must also end where its dictionary ends, which refuses a clause with more text behind
  // the `}`.
  if (!whole || !text || text->length() < 2 || source[text->start] != '{' ||
      source[text->end - 1] != '}' || whole->end != text->end) {
    return std::nullopt;
  }
  WrittenDictionary written{*text, *whole, {}};
  // The whole range also takes in the spaces and tabs before `attrs`, so they go with the clause
  // when it is cut. In `ins(%a)  attrs = {}` it starts right behind the `)`; a line break stops
  // the walk.
  while (written.whole.start > 0 &&
         (source[written.whole.start - 1] == ' ' || source[written.whole.start - 1] == '\t')) {
    --written.whole.start;
  }
  for (const NodeId child : tree.children(clause->second)) {
    const auto entry = trimmed_range(document, tree, child);
    // One child that is no readable attribute rejects the whole dictionary. An empty `{}` succeeds
    // with no entries.
    if (tree.node(child).kind != SyntaxKind::Attribute || !entry) {
      return std::nullopt;
    }
    written.entries.push_back({*entry, entry_key(source, *entry)});
  }
  return written;
}

// Only the name is judged, not whether a clause is written: `doc` gives false, and a name outside
// TRAITS gives true.
bool belongs_in_clause(std::string_view attribute) {
  return std::ranges::find(TRAITS, attribute) == TRAITS.end();
}

}  // namespace kavrel::printer
