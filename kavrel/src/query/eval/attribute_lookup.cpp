/*
 * Finds an attribute by scanning an operation's entry lists in order, counting what the scan
 * reads. One Search value carries the match and both counts from list to list, so a property scan
 * that finds nothing still adds to the cost of the attribute scan after it. The budget is charged
 * after the scanning, from the totals.
 */
#include "query/eval/attribute_lookup.hpp"

#include <cstddef>
#include <span>
#include <utility>

#include "support/hot_inline.hpp"

namespace kavrel::query {
namespace {

struct Search {
  std::optional<semantic::AttributeId> found;
  std::size_t entries = 0;
  std::size_t bytes = 0;
};

// Names of another length differ at once; one of the same length is
// compared byte by byte.
KAVREL_HOT_INLINE void search(const semantic::Document& document,
                              const semantic::ListRange<semantic::NamedEntry>& list,
                              std::string_view name, Search& into) {
  const auto entries = document.named_entry_pool.list(list);
  if (!entries) {
    return;
  }
  for (const semantic::NamedEntry& entry : *entries) {
    // Counted before the name is resolved, so an entry whose name cannot be read still costs.
    ++into.entries;
    const auto text = document.string(entry.name);
    if (text && text->size() == name.size()) {
      // The full length counts even if the comparison ends early: searching for "callee", an entry
      // "caller" adds 6 and an entry "sym" adds 0.
      into.bytes += name.size();
      if (*text == name) {
        into.found = entry.attribute;
        return;
      }
    }
  }
}

}  // namespace

AttributeLookup find_attribute(const semantic::Document& document,
                               const semantic::Operation& record, std::string_view name,
                               EvaluationState& state, bool properties_too) {
  Search result;
  if (properties_too) {
    search(document, record.properties, name, result);
  }
  if (!result.found) {
    search(document, record.attributes, name, result);
  }
  // Once either count reaches its quantum, both are handed to the state. A charge that fails
  // discards a match already found.
  if (result.entries >= ENTRIES_PER_UNIT || result.bytes >= BYTES_PER_UNIT) [[unlikely]] {
    if (auto charged = state.charge_entries(result.entries); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    if (auto charged = state.charge_bytes(result.bytes); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
  }
  return result.found;
}

AttributeLookup find_attribute(const semantic::Document& document,
                               const semantic::OperationId& operation, std::string_view name,
                               EvaluationState& state, bool properties_too) {
  const semantic::Operation* record = document.operation(operation);
  // A stale handle is an answer of "no attribute", not an error, and charges nothing.
  if (record == nullptr) {
    return std::nullopt;
  }
  return find_attribute(document, *record, name, state, properties_too);
}

}  // namespace kavrel::query
