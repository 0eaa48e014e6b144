/*
 * Turns the attribute entries below a syntax tree node into pairs of interned name and attribute
 * id, appended to a list the caller owns. An entry's source text is split into key and value, the
 * key is interned and looked up among the names already seen, and the value is then found
 * malformed, duplicate or blank, or is lowered and interned. A bad value still yields a pair,
 * whose id holds an invalid value referring to a diagnostic; an entry is dropped when its range is
 * unusable or its name cannot be interned. The appended pairs are sorted by name last, once the
 * tree order has served to find duplicates.
 */
#include "semantic/lowering/values/attributes/dictionary_lowering.hpp"

#include <algorithm>
#include <format>
#include <unordered_map>
#include <utility>

#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;

// `i`, `si` or `ui` followed by the digits of a width up to 2^32 - 1.
bool is_integer_type_word(std::string_view text) {
  if (text.starts_with("si") || text.starts_with("ui")) {
    text.remove_prefix(2);
  } else if (text.starts_with('i')) {
    text.remove_prefix(1);
  } else {
    return false;
  }
  // Sixteen digits stay below 10^16, so the sum below cannot wrap around 64 bits before it is
  // compared. Leading zeros count towards the sixteen.
  if (text.empty() || text.size() > 16) {
    return false;
  }
  std::uint64_t width = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) {
      return false;
    }
    width = width * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // `i4294967295` passes and `i4294967296` does not, though both have ten digits.
  return width <= UINT32_MAX;
}

// A typed number whose entry the parser could not read whole (`5 : i32`
// split by an error): reading its text would take a fragment for the value.
bool is_typed_number(std::string_view value) {
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  // An integer type after the first colon is enough, whatever stands before it.
  if (is_integer_type_word(trim(value.substr(colon + 1)))) {
    return true;
  }
  // Otherwise the text must begin with a digit after any signs: `-1.5 : f32` counts, a quoted
  // string that holds a colon does not.
  const std::size_t first = value.find_first_not_of("+-");
  return first != std::string_view::npos && is_ascii_digit(value[first]);
}

// A split hex number is malformed whatever the tree says. The other forms need an error in the
// entry's subtree as well, and affine maps and sets are exempt from that test. Any other value
// with such an error, an array for instance, goes on to be read from its text.
bool is_malformed_value(std::string_view value, bool split_hex, bool subtree_error) {
  if (split_hex) {
    return true;
  }
  if (value.starts_with("affine_map<") || value.starts_with("affine_set<") || !subtree_error) {
    return false;
  }
  return value.starts_with("dense<") || value.starts_with("sparse<") ||
         value.starts_with("dense_resource<") ||
         (value.starts_with('#') && value.find('<') != std::string_view::npos) ||
         is_typed_number(value);
}

// An end past the source gives none, so callers can slice the source with the result. An end equal
// to the source size is accepted, so the byte at the end may not exist.
std::optional<source::TextRange> entry_range(const SyntaxTree& tree, NodeId entry,
                                             std::size_t source_size) {
  const auto range = tree.text_range(entry);
  if (!range || range->end > source_size) {
    return std::nullopt;
  }
  return range;
}

// `[1] x [0]` of a contraction's dimensions: an array of the arrays the
// parser found inside the opaque text.
AttributeValue lower_dimension_lists(NodeId entry, const DictionarySource& from,
                                     Document& document) {
  // The lists sit one level below the array that holds them.
  AliasExpansionState state(document.alias_expansion_limit, 1);
  state.caches = from.caches;
  AttributeValue::Array array;
  for (const NodeId opaque : from.tree.children(entry)) {
    if (from.tree.node(opaque).kind != SyntaxKind::OpaqueAttribute) {
      continue;
    }
    // The lists are grandchildren of the entry, so `[1] x [0]` gives two elements in tree order
    // and the `x` between them adds none.
    for (const NodeId list : from.tree.children(opaque)) {
      if (from.tree.node(list).kind != SyntaxKind::ArrayAttribute) {
        continue;
      }
      const auto range = entry_range(from.tree, list, from.source.bytes().size());
      if (!range) {
        continue;
      }
      array.elements.push_back(
          lower_attribute_value_with_depth(from.source.slice(*range), *range, from.type_aliases,
                                           from.attribute_aliases, state, document, 0));
    }
  }
  return array;
}

bool has_opaque_child(const SyntaxTree& tree, NodeId entry) {
  for (const NodeId child : tree.children(entry)) {
    if (tree.node(child).kind == SyntaxKind::OpaqueAttribute) {
      return true;
    }
  }
  return false;
}

// Interns a value built here; a value the table refuses becomes an invalid
// value that refers to the refusal.
AttributeId intern_built(AttributeValue value, std::string_view spelling, source::TextRange range,
                         std::uint32_t stamp, Document& document) {
  // The value is moved into the first attempt, so the second one stores only the small invalid
  // value.
  auto id = document.intern_attribute(std::move(value), spelling, stamp);
  if (id) {
    return *id;
  }
  const DiagnosticId refusal = push_diagnostic(document, SemanticDiagnosticKind::ResourceLimit,
                                               range, to_string(id.error()));
  id = document.intern_attribute(AttributeValue::Invalid{refusal}, spelling, stamp);
  // When even the invalid value is refused, the id carries the index MAX_STORE_ENTRIES, so the
  // caller still has an id to put in its entry.
  return id ? *id
            : AttributeId{document.identity_value, AttributeIndex(MAX_STORE_ENTRIES), stamp};
}

// Every call starts a fresh expansion state with the document's limit, while the caches are shared
// through `from`.
AttributeValue lower_spelling(std::string_view value, source::TextRange range,
                              const DictionarySource& from, Document& document) {
  AliasExpansionState state(document.alias_expansion_limit);
  state.caches = from.caches;
  return lower_attribute_value_with_depth(value, range, from.type_aliases, from.attribute_aliases,
                                          state, document, 0);
}

}  // namespace

// Records `start` as the latest position of the name and returns the one it replaces, or none for
// a new name. With one name at 10, 40 and 70, the second call returns 10 and the third 40.
std::optional<std::uint32_t> EntryNames::replace(StringIndex name, std::uint32_t start) {
  if (map_.empty() && list_.size() < LIST_LIMIT) {
    for (auto& [known, previous] : list_) {
      if (known == name) {
        return std::exchange(previous, start);
      }
    }
    list_.emplace_back(name, start);
    return std::nullopt;
  }
  // An empty map means the names are still in the list. They are copied over once, when the list
  // is full; the insertion below leaves the map filled, so the list is not consulted again.
  if (map_.empty()) {
    for (const auto& [known, previous] : list_) {
      map_.emplace(known.value(), previous);
    }
  }
  const auto [found, added] = map_.try_emplace(name.value(), start);
  if (added) {
    return std::nullopt;
  }
  return std::exchange(found->second, start);
}

void sort_entries_by_name(const Document& document, std::span<NamedEntry> entries) {
  // A name index outside the string table compares as an empty name and so sorts to the front.
  const auto name_of = [&](const NamedEntry& entry) -> std::string_view {
    return entry.name.index() < document.string_table.size()
               ? std::string_view(document.string_table[entry.name.index()])
               : std::string_view();
  };
  const auto before = [&](const NamedEntry& a, const NamedEntry& b) {
    return name_of(a) < name_of(b);
  };
  if (entries.size() <= 32) {
    // Insertion sort: stable and without a buffer for the short lists that
    // almost every operation has.
    for (std::size_t i = 1; i < entries.size(); ++i) {
      // The comparison is strict, so an entry stops behind an equal name and duplicates keep their
      // order.
      for (std::size_t j = i; j > 0 && before(entries[j], entries[j - 1]); --j) {
        std::swap(entries[j], entries[j - 1]);
      }
    }
    return;
  }
  std::stable_sort(entries.begin(), entries.end(), before);
}

// Passing the same `names` to several calls finds duplicates across them; with null, only those
// within this call. The `except` entry is neither lowered nor recorded as a name. `kind_text` is
// more than message text: "inherent attribute" also enables the reading of dimension lists.
void lower_dictionary(std::optional<representation::NodeId> parent, const DictionarySource& from,
                      std::string_view kind_text, Document& document,
                      std::vector<NamedEntry>& entries, EntryNames* names,
                      std::optional<representation::NodeId> except) {
  if (!parent) {
    return;
  }
  // Entries the caller already had stay where they are; only those from here on are sorted.
  const std::size_t first = entries.size();
  EntryNames own;
  EntryNames& latest = names != nullptr ? *names : own;
  for (const NodeId entry : from.tree.children(*parent)) {
    if (from.tree.node(entry).kind != SyntaxKind::Attribute || entry == except) {
      continue;
    }
    const auto range = entry_range(from.tree, entry, from.source.bytes().size());
    if (!range) {
      continue;
    }
    const DictionaryEntryText split = split_dictionary_entry(from.source.slice(*range));
    const auto name = document.intern_string(split.key);
    if (!name) {
      push_diagnostic(document, SemanticDiagnosticKind::ResourceLimit, *range,
                      to_string(name.error()));
      continue;
    }
    std::optional<DiagnosticId> duplicate;
    // The first definition keeps its value. Each later one is also added to the list, but as an
    // invalid value.
    if (const auto previous = latest.replace(*name, range->start)) {
      duplicate = push_diagnostic(
          document, SemanticDiagnosticKind::DuplicateDefinition, *range,
          std::format("duplicate {} key `{}` (previous at {})", kind_text, split.key, *previous));
    }
    const std::string_view value = split.value ? trim(*split.value) : std::string_view("unit");
    const std::span<const std::uint8_t> bytes = from.source.bytes();
    // For `0x1F` cut after the zero, the value is `0` and the next source byte is `x`. The bounds
    // test must come first, since the entry may end the source.
    const bool split_hex = value == "0" && range->end < bytes.size() && bytes[range->end] == 'x';
    const bool empty_value = split.value && value.empty();
    AttributeId id;
    // A value flagged only for a group the parser refused for its nesting
    // is read from its text like any other; the refusal names the limit.
    const bool flagged = from.tree.node(entry).subtree_error != 0 &&
                         !(from.refusals != nullptr && from.refusals->only_refusals_within(*range));
    if (is_malformed_value(value, split_hex, flagged)) {
      const DiagnosticId malformed = push_diagnostic(
          document, SemanticDiagnosticKind::Attribute, *range, "malformed attribute value");
      // A malformed duplicate reports both findings, and its value refers to the duplicate one.
      id = intern_built(AttributeValue::Invalid{duplicate.value_or(malformed)}, value, *range,
                        from.stamp, document);
    } else if (kind_text == "inherent attribute" &&
               (split.key == "batching_dims" || split.key == "contracting_dims") &&
               has_opaque_child(from.tree, entry)) {
      // The lists are lowered even for a duplicate, so that findings inside them are reported.
      AttributeValue lists = lower_dimension_lists(entry, from, document);
      id = intern_built(duplicate ? AttributeValue(AttributeValue::Invalid{*duplicate})
                                  : std::move(lists),
                        value, *range, from.stamp, document);
    } else if (duplicate || empty_value) {
      // The findings of the value itself are still reported.
      (void)lower_spelling(value, *range, from, document);
      if (!duplicate) {
        // A blank value has no duplicate finding to refer to, so this one takes its place for the
        // invalid value below.
        duplicate = push_diagnostic(document, SemanticDiagnosticKind::Attribute, *range,
                                    "malformed dictionary entry");
      }
      id = intern_built(AttributeValue::Invalid{*duplicate}, value, *range, from.stamp, document);
    } else {
      id = intern_attribute(value, *range, from.type_aliases, from.attribute_aliases, from.stamp,
                            document, from.caches);
    }
    entries.push_back(NamedEntry{*name, id});
  }
  sort_entries_by_name(document, std::span<NamedEntry>(entries).subspan(first));
}

}  // namespace kavrel::semantic::values::attributes
