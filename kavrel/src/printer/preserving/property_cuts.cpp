/*
 * Plans which stretches of an operation's source text to replace after its properties were edited.
 * Marks are first reduced to the names that really changed; then the syntax node decides the
 * route: a custom form is handed to the callee or function head cuts, while a generic form gets at
 * most one property dictionary cut, followed by the cuts for its attributes. Throughout, nullopt
 * means the edit cannot be expressed as cuts, while a present but empty result means the text
 * already says the right thing. The two must not be merged, since callers act differently on each.
 */
#include "printer/preserving/property_cuts.hpp"

#include <algorithm>
#include <utility>

#include "printer/preserving/callee_cuts.hpp"
#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/function_head_cuts.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;
using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;
using source::TextRange;

// Looks at direct children only and stops at the first of the kind, so the dictionary or successor
// list of an operation nested in a region is not taken for the node's own. Nullopt stands both for
// no such child and for a child without a text range.
std::optional<TextRange> child_range(const SyntaxTree& tree, NodeId node, SyntaxKind kind) {
  for (const NodeId child : tree.children(node)) {
    if (tree.node(child).kind == kind) {
      return tree.text_range(child);
    }
  }
  return std::nullopt;
}

// The `)` that closes the operands of a generic form: its first own `)`,
// the operands being nodes of their own.
std::optional<TextRange> operands_end(const SyntaxTree& tree, NodeId node) {
  const representation::FlatNode& flat = tree.node(node);
  const lexer::TokenSpan tokens = tree.tokens();
  std::uint32_t at = flat.first_token;
  const std::uint32_t end = flat.first_token + flat.token_count;
  // A node whose tokens run past the token list is refused before any token is indexed.
  if (end > tokens.size()) {
    return std::nullopt;
  }
  // Only tokens in the gaps between children belong to the node itself. With a node of tokens 10
  // to 21 and a child of 4 tokens at 13, this looks at 10 to 12 and then jumps to 17, so a `)`
  // inside the child is never matched.
  for (const NodeId child : tree.children(node)) {
    const representation::FlatNode& held = tree.node(child);
    for (; at < held.first_token && at < end; ++at) {
      if (tokens.kind(at) == lexer::TokenKind::RParen) {
        return TextRange{tokens.start(at), tokens.end(at)};
      }
    }
    // The maximum keeps the position from moving backwards when a child covers no tokens beyond
    // those already passed.
    at = std::max(at, held.first_token + held.token_count);
  }
  // Covers the tokens after the last child, and the whole node when it has no children.
  for (; at < end; ++at) {
    if (tokens.kind(at) == lexer::TokenKind::RParen) {
      return TextRange{tokens.start(at), tokens.end(at)};
    }
  }
  return std::nullopt;
}

// The first value of each name among the entries: found by a scan while
// they are few, else by binary search.
class FirstValues {
 public:
  // Up to 16 entries are read through the caller's span, which must then outlive this object; from
  // 17 on they are copied and sorted by name.
  explicit FirstValues(std::span<const semantic::NamedEntry> entries) : entries_(entries) {
    if (entries.size() > SCANNED_ENTRIES) {
      by_name_.assign(entries.begin(), entries.end());
      // Stable: the first entry of a name is the one lists are read by.
      std::ranges::stable_sort(by_name_, {}, &semantic::NamedEntry::name);
    }
  }

  // The pointer leads into the caller's entries or into the sorted copy, so it holds only as long
  // as both they and this object do.
  const semantic::NamedEntry* find(semantic::StringIndex name) const {
    // An empty copy doubles as the sign that scanning was chosen: a sorted copy holds at least 17
    // entries.
    if (by_name_.empty()) {
      const auto at = std::ranges::find(entries_, name, &semantic::NamedEntry::name);
      return at == entries_.end() ? nullptr : &*at;
    }
    // The lower bound is the first entry not below the name, which after the stable sort is the
    // earliest one listed among duplicates, the same one the scan finds.
    const auto at = std::ranges::lower_bound(by_name_, name, {}, &semantic::NamedEntry::name);
    return at == by_name_.end() || at->name != name ? nullptr : &*at;
  }

 private:
  static constexpr std::size_t SCANNED_ENTRIES = 16;
  std::span<const semantic::NamedEntry> entries_;
  // Empty while the entries are few enough to scan.
  std::vector<semantic::NamedEntry> by_name_;
};

// The cut that writes a generic form's property dictionary anew where the
// text writes none; none when the text stays true (the operation holds
// none).
std::optional<std::optional<PreservingReplacement>> inserted_dictionary_cut(
    const semantic::Document& document, const semantic::OperationId& operation,
    const semantic::Operation& record, NodeId node, TextRange range) {
  const SyntaxTree& tree = *document.syntax_tree;
  // The outer optional is filled and the inner one empty: nothing has to be inserted, which is a
  // success and not a refusal.
  if (record.properties.length == 0 && !semantic::writes_empty_properties(record)) {
    return std::optional<PreservingReplacement>();
  }
  // The new dictionary goes after the successors where there are any, else after the operands. The
  // cut takes one byte there, to be written back in front of the dictionary: a successor list at
  // 40 to 47 gives the cut 46 to 47.
  const auto after = child_range(tree, node, SyntaxKind::SuccessorList);
  const auto anchor = after ? std::optional<TextRange>(TextRange{after->end - 1, after->end})
                            : operands_end(tree, node);
  // An anchor outside the operation's range would make the cut touch text that belongs to
  // something else.
  if (!anchor || anchor->start < range.start || anchor->end > range.end) {
    return std::nullopt;
  }
  return PreservingReplacement{Kind::PropertyDictionary, anchor->start, anchor->end, operation,
                               INSERTS_PROPERTIES,       false};
}

// The cut that rewrites a generic form's property dictionary; none when
// the text stays true.
std::optional<std::optional<PreservingReplacement>> property_dictionary_cut(
    const semantic::Document& document, const semantic::OperationId& operation,
    const semantic::Operation& record, NodeId node, TextRange range) {
  // Tested before the syntax is looked at, so it refuses both a rewrite in place and an insertion.
  if (record.successor_operands) {
    return std::nullopt;
  }
  if (!child_range(*document.syntax_tree, node, SyntaxKind::PropertyDict)) {
    return inserted_dictionary_cut(document, operation, record, node, range);
  }
  const auto rewritten = property_rewrite(document, operation);
  if (!rewritten) {
    return std::nullopt;
  }
  // The entries come out as written, so the operation needs no cut, although its marks named a
  // change.
  if (unchanged(rewritten->rewrite)) {
    return std::optional<PreservingReplacement>();
  }
  // A dictionary whose text does not rewrite leaves the operation to be
  // written anew.
  if (!rewritten_dictionary(document.retained_source->text(), rewritten->written,
                            rewritten->rewrite)) {
    return std::nullopt;
  }
  // Position 0 leaves INSERTS_PROPERTIES unset, which tells the renderer to rewrite the cut text
  // instead of keeping it.
  return PreservingReplacement{
      Kind::PropertyDictionary, rewritten->cut.start, rewritten->cut.end, operation, 0, false};
}

}  // namespace

std::vector<semantic::StringIndex> changed_properties(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const semantic::EditedAttribute> edited) {
  // When the property list cannot be read, the lookup works on no entries and each mark is
  // reported as changed, the cautious answer.
  const auto held = document.named_entry_pool.list(record.properties);
  const FirstValues values(held.value_or(std::span<const semantic::NamedEntry>()));
  std::vector<semantic::StringIndex> changed;
  for (const semantic::EditedAttribute& mark : edited) {
    const semantic::NamedEntry* now = values.find(mark.name);
    // A carried mark is unchanged only if the name still has the attribute held before; any other
    // mark only if the name is absent now. So a property set from A to B and back to A is not
    // listed, nor is one that was added and then removed.
    const bool as_before =
        mark.carried ? now != nullptr && now->attribute == mark.held : now == nullptr;
    if (!held || !as_before) {
      changed.push_back(mark.name);
    }
  }
  return changed;
}

std::optional<PropertyRewrite> property_rewrite(const semantic::Document& document,
                                                const semantic::OperationId& operation) {
  const semantic::Operation* record = document.operation(operation);
  const auto range = record == nullptr ? std::nullopt : document.operation_syntax_range(operation);
  const auto node = !range || document.syntax_tree == nullptr || !document.retained_source
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, *range);
  const auto properties =
      record == nullptr ? std::nullopt : document.named_entry_pool.list(record->properties);
  // A readable property list implies a record, so the record can be dereferenced below without
  // another check.
  if (!node || !properties || document.syntax_tree->node(*node).kind != SyntaxKind::Operation) {
    return std::nullopt;
  }
  const auto marks = document.reproperty_operations.find(operation);
  const std::span<const semantic::EditedAttribute> edited =
      marks == document.reproperty_operations.end()
          ? std::span<const semantic::EditedAttribute>()
          : std::span<const semantic::EditedAttribute>(marks->second);
  WrittenDictionaries written{written_property_dictionary(document, *node), std::nullopt, {}};
  if (!written.own) {
    return std::nullopt;
  }
  auto rewrites = entry_rewrites(document, *properties, written, edited);
  if (!rewrites) {
    return std::nullopt;
  }
  // MLIR reads `<{}>` as other than none: an emptied dictionary goes whole
  // unless the operation writes an empty one.
  const TextRange cut = empties(rewrites->own) && !semantic::writes_empty_properties(*record)
                            ? written.own->whole
                            : written.own->text;
  return PropertyRewrite{*std::move(written.own), std::move(rewrites->own), cut};
}

bool written_properties_hold_comment(const semantic::Document& document,
                                     const semantic::OperationId& operation) {
  const auto range = document.operation_syntax_range(operation);
  const auto node = !range || document.syntax_tree == nullptr || !document.retained_source
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, *range);
  // False also covers an operation whose node is not found or is not in generic form, so it does
  // not prove that a dictionary exists.
  if (!node || document.syntax_tree->node(*node).kind != SyntaxKind::Operation) {
    return false;
  }
  const auto written = written_property_dictionary(document, *node);
  if (!written) {
    return false;
  }
  const representation::FlatNode& flat = document.syntax_tree->node(*node);
  const lexer::TokenSpan tokens = document.syntax_tree->tokens();
  const std::size_t end = std::min<std::size_t>(flat.first_token + flat.token_count, tokens.size());
  // A comment inside an entry's value goes with the entry.
  const auto inside_entry = [&](std::uint32_t start) {
    // Half open: for an entry at 10 to 20, a comment starting at 19 is inside and one starting at
    // 20 is not.
    return std::ranges::any_of(written->entries, [&](const WrittenEntry& entry) {
      return entry.text.start <= start && start < entry.text.end;
    });
  };
  // The walk passes all the operation's tokens, those of its regions included, so the bounds of
  // the dictionary text are what confine the answer to it.
  for (std::size_t at = flat.first_token; at < end; ++at) {
    if (tokens.kind(at) == lexer::TokenKind::LineComment &&
        tokens.start(at) >= written->text.start && tokens.end(at) <= written->text.end &&
        !inside_entry(tokens.start(at))) {
      return true;
    }
  }
  return false;
}

std::optional<std::vector<PreservingReplacement>> property_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::EditedAttribute> properties,
    std::span<const semantic::EditedAttribute> attributes) {
  const semantic::Operation* record = document.operation(operation);
  const auto node = record == nullptr || document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  if (!node || !document.retained_source) {
    return std::nullopt;
  }
  const std::vector<semantic::StringIndex> changed =
      changed_properties(document, *record, properties);
  // Only the names that really changed go on to the custom forms, while the attribute marks are
  // passed as they came.
  if (document.syntax_tree->node(*node).kind != SyntaxKind::Operation) {
    if (writes_callee_symbol(document, *record, *node)) {
      return callee_cuts(document, operation, range, changed, attributes);
    }
    return function_head_cuts(document, operation, range, changed, attributes);
  }
  std::vector<PreservingReplacement> cuts;
  // When the property marks cancel out, the dictionary is left alone and attribute edits are still
  // planned.
  if (!changed.empty()) {
    const auto cut = property_dictionary_cut(document, operation, *record, *node, range);
    if (!cut) {
      return std::nullopt;
    }
    if (*cut) {
      cuts.push_back(**cut);
    }
  }
  if (!attributes.empty()) {
    const auto rewritten = dictionary_cuts(document, operation, range, attributes);
    if (!rewritten) {
      return std::nullopt;
    }
    // A new attribute dictionary may go right after the property
    // dictionary, or after the token a new one goes after: one cut would
    // hide the other.
    for (const PreservingReplacement& cut : *rewritten) {
      // At most one cut is held here, the property one. Ranges are half open, so 10 to 14 and 14
      // to 18 may stand together, while 10 to 14 and 13 to 14 collide and the whole plan is
      // refused.
      if (!cuts.empty() && cut.start < cuts.front().end && cuts.front().start < cut.end) {
        return std::nullopt;
      }
    }
    cuts.insert(cuts.end(), rewritten->begin(), rewritten->end());
  }
  return cuts;
}

}  // namespace kavrel::printer
