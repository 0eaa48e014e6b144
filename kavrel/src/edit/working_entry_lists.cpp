/*
 * Gathers changes to the attribute and property lists of operations in editable copies, and writes
 * each changed list to the document's pool once. WorkingEntryLists::of copies a list on first use
 * and returns the same copy afterwards, through a table indexed by operation slot. Within a copy,
 * removal marks a slot dead instead of erasing it, so positions stay stable for the name index and
 * for names that return. WorkingEntryLists::write comes last: it merges added names into order,
 * stores the new ranges and drops the copies.
 */
#include "edit/working_entry_lists.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kavrel::semantic::edit {

// Slots below written_ came from the document and later ones were added; write_entries relies on
// that boundary, so slots must not be erased or reordered.
WorkingEntryList::WorkingEntryList(std::span<const NamedEntry> written)
    : written_(written.size()), live_(written.size()) {
  slots_.reserve(written.size());
  for (const NamedEntry& entry : written) {
    slots_.push_back({entry});
  }
}

std::uint32_t WorkingEntryList::first_of(StringIndex name) {
  if (!index_ && slots_.size() > INDEXED_ENTRIES) {
    index_ = std::make_unique<Index>();
    index_->first.reserve(slots_.size());
    index_->next_of_name.assign(slots_.size(), NONE);
    // Walking backwards leaves the lowest slot of each name in `first`, with the later ones
    // chained behind it. For names a, b, a, slot 2 is recorded first, then slot 0 links to 2 and
    // takes its place.
    for (std::size_t i = slots_.size(); i-- > 0;) {
      const auto at = static_cast<std::uint32_t>(i);
      const auto [first, fresh] = index_->first.try_emplace(slots_[i].entry.name, at);
      if (!fresh) {
        index_->next_of_name[i] = first->second;
        first->second = at;
      }
    }
  }
  if (index_) {
    const auto first = index_->first.find(name);
    return first == index_->first.end() ? NONE : first->second;
  }
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].entry.name == name) {
      return static_cast<std::uint32_t>(i);
    }
  }
  return NONE;
}

// Dead slots are returned too, so callers test `dead` themselves.
std::uint32_t WorkingEntryList::next_of(std::uint32_t at) const {
  if (index_) {
    return index_->next_of_name[at];
  }
  const StringIndex name = slots_[at].entry.name;
  for (std::size_t i = at + std::size_t{1}; i < slots_.size(); ++i) {
    if (slots_[i].entry.name == name) {
      return static_cast<std::uint32_t>(i);
    }
  }
  return NONE;
}

NamedEntry* WorkingEntryList::live_entry(StringIndex name) {
  for (std::uint32_t at = first_of(name); at != NONE; at = next_of(at)) {
    if (!slots_[at].dead) {
      return &slots_[at].entry;
    }
  }
  return nullptr;
}

// The name must have no live entry when this is called: a live one would be overwritten and still
// counted again in live_.
void WorkingEntryList::add(StringIndex name, AttributeId attribute) {
  ++live_;
  // A name whose entries were all removed comes back where its first one
  // stood: in a list in name order, where a new one would go.
  if (const std::uint32_t first = first_of(name); first != NONE) {
    slots_[first] = {{name, attribute}, false};
    return;
  }
  // The index is built once and not rebuilt, so each appended slot must be entered here as well.
  if (index_) {
    index_->first.emplace(name, static_cast<std::uint32_t>(slots_.size()));
    index_->next_of_name.push_back(NONE);
  }
  slots_.push_back({{name, attribute}});
}

// Removes the duplicates of a name as well: from a, b, a, removing a returns 2 and leaves live_ at
// 1. An absent name returns 0.
std::size_t WorkingEntryList::remove(StringIndex name) {
  std::size_t removed = 0;
  for (std::uint32_t at = first_of(name); at != NONE; at = next_of(at)) {
    if (!slots_[at].dead) {
      slots_[at].dead = true;
      ++removed;
    }
  }
  live_ -= removed;
  return removed;
}

void WorkingEntryList::write_entries(const Document& document,
                                     std::vector<NamedEntry>& out) const {
  out.clear();
  out.reserve(live_);
  // The new names in name order: each goes before the first entry read
  // from the document whose name sorts after it, as one set after another
  // would have put it.
  std::vector<std::pair<std::string_view, std::size_t>> added;
  for (std::size_t i = written_; i < slots_.size(); ++i) {
    if (!slots_[i].dead) {
      added.emplace_back(document.string(slots_[i].entry.name).value_or(std::string_view()), i);
    }
  }
  std::ranges::sort(added);
  auto next = added.begin();
  for (std::size_t i = 0; i < written_; ++i) {
    if (slots_[i].dead) {
      continue;
    }
    if (next != added.end()) {
      // An entry whose name does not resolve sorts after no name.
      const auto name = document.string(slots_[i].entry.name);
      // Written a, d with c and b added: the sort gives b, c; neither goes before a, both go
      // before d, and the result is a, b, c, d.
      for (; next != added.end() && name && *name > next->first; ++next) {
        out.push_back(slots_[next->second].entry);
      }
    }
    out.push_back(slots_[i].entry);
  }
  for (; next != added.end(); ++next) {
    out.push_back(slots_[next->second].entry);
  }
}

std::uint32_t& WorkingEntryLists::held_at(const OperationId& operation, bool property) {
  // Two places per operation, attributes then properties: the properties of slot 3 are at 7.
  // Growth at least doubles the table, and new places are 0.
  const std::size_t at = 2 * operation.index.index() + (property ? 1 : 0);
  if (at >= held_at_.size()) {
    held_at_.resize(std::max(at + 1, 2 * held_at_.size()), 0U);
  }
  return held_at_[at];
}

WorkingEntryList& WorkingEntryLists::of(const Document& document, const OperationId& operation,
                                        bool property) {
  std::uint32_t& at = held_at(operation, property);
  // A place holds the position in held_ plus one, so 0 means no copy yet. The id is compared
  // because a slot may have been reused since; the new operation then gets its own copy.
  if (at != 0 && held_[at - 1].operation == operation) {
    return held_[at - 1].list;
  }
  const Operation& record = document.operations[operation.index.index()];
  const auto written = document.named_entry_pool.list(property ? record.properties
                                                               : record.attributes);
  held_.push_back(
      {operation, property, WorkingEntryList(written.value_or(std::span<const NamedEntry>{}))});
  at = static_cast<std::uint32_t>(held_.size());
  return held_.back().list;
}

StoreResult<void> WorkingEntryLists::check_room(const Document& document,
                                                std::uint64_t more) const {
  const ListPool<NamedEntry>& pool = document.named_entry_pool;
  // Filling the pool exactly is allowed: size 10, 5 pending and 3 more pass at a limit of 18 and
  // fail at 17.
  if (pool.size() + pending_entries_ + more > pool.limit()) {
    return store_limit(StoreError{StoreError::CapacityExceeded{pool.area(), pool.limit()}});
  }
  return {};
}

StoreResult<void> WorkingEntryLists::write(Document& document) {
  // The room for the pending entries is checked before the first list is written, so a lack of it
  // found here leaves the document unchanged.
  if (auto room = check_room(document, 0); !room) {
    return room;
  }
  document.named_entry_pool.reserve(document.named_entry_pool.size() + pending_entries_);
  std::vector<NamedEntry> entries;
  for (const Held& held : held_) {
    // Places are reset one by one, including those of lists skipped below, so that none points
    // into held_ once it is cleared.
    held_at(held.operation, held.property) = 0;
    // An operation erased after its list changed keeps no list; a list
    // no command changed keeps the one it has.
    if (!held.list.changed() || document.operation(held.operation) == nullptr) {
      continue;
    }
    held.list.write_entries(document, entries);
    KAVREL_EDIT_TRY_STORE(range, document.named_entry_pool.push(entries));
    Operation& record = document.operations[held.operation.index.index()];
    (held.property ? record.properties : record.attributes) = range;
  }
  held_.clear();
  pending_entries_ = 0;
  return {};
}

}  // namespace kavrel::semantic::edit
