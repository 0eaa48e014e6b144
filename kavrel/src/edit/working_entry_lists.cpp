#include "edit/working_entry_lists.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kavrel::semantic::edit {

WorkingEntryList::WorkingEntryList(std::span<const NamedEntry> written)
    : entries_(written.begin(), written.end()),
      dead_(written.size(), false),
      next_of_name_(written.size(), NONE),
      written_(written.size()),
      live_(written.size()) {
  first_.reserve(written.size());
  for (std::size_t i = written.size(); i-- > 0;) {
    const auto [first, fresh] = first_.try_emplace(written[i].name, static_cast<std::uint32_t>(i));
    if (!fresh) {
      next_of_name_[i] = first->second;
      first->second = static_cast<std::uint32_t>(i);
    }
  }
}

NamedEntry* WorkingEntryList::live_entry(StringIndex name) {
  const auto first = first_.find(name);
  for (std::uint32_t i = first == first_.end() ? NONE : first->second; i != NONE;
       i = next_of_name_[i]) {
    if (!dead_[i]) {
      return &entries_[i];
    }
  }
  return nullptr;
}

void WorkingEntryList::add(StringIndex name, AttributeId attribute) {
  ++live_;
  // A name whose entries were all removed comes back where its first one
  // stood: in a list in name order, where a new one would go.
  if (const auto first = first_.find(name); first != first_.end()) {
    entries_[first->second].attribute = attribute;
    dead_[first->second] = false;
    return;
  }
  first_.emplace(name, static_cast<std::uint32_t>(entries_.size()));
  entries_.push_back({name, attribute});
  dead_.push_back(false);
  next_of_name_.push_back(NONE);
}

std::size_t WorkingEntryList::remove(StringIndex name) {
  const auto first = first_.find(name);
  std::size_t removed = 0;
  for (std::uint32_t i = first == first_.end() ? NONE : first->second; i != NONE;
       i = next_of_name_[i]) {
    if (!dead_[i]) {
      dead_[i] = true;
      ++removed;
    }
  }
  live_ -= removed;
  return removed;
}

std::vector<NamedEntry> WorkingEntryList::entries(const Document& document) const {
  const auto text = [&](const NamedEntry& entry) { return document.string(entry.name); };
  // The new names in name order: each goes before the first entry read
  // from the document whose name sorts after it, as one set after another
  // would have put it.
  std::vector<std::pair<std::string_view, std::size_t>> added;
  for (std::size_t i = written_; i < entries_.size(); ++i) {
    if (!dead_[i]) {
      added.emplace_back(text(entries_[i]).value_or(std::string_view()), i);
    }
  }
  std::ranges::sort(added);
  std::vector<NamedEntry> result;
  result.reserve(live_);
  auto next = added.begin();
  for (std::size_t i = 0; i < written_; ++i) {
    if (dead_[i]) {
      continue;
    }
    // An entry whose name does not resolve sorts after no name.
    const auto name = text(entries_[i]);
    for (; next != added.end() && name && *name > next->first; ++next) {
      result.push_back(entries_[next->second]);
    }
    result.push_back(entries_[i]);
  }
  for (; next != added.end(); ++next) {
    result.push_back(entries_[next->second]);
  }
  return result;
}

WorkingEntryList& WorkingEntryLists::of(const Document& document, const OperationId& operation,
                                        bool property) {
  const Key key{operation, property};
  if (const auto slot = slots_.find(key); slot != slots_.end()) {
    return held_[slot->second].list;
  }
  const Operation& record = document.operations[operation.index.index()];
  const auto written = document.named_entry_pool.list(property ? record.properties
                                                               : record.attributes);
  held_.push_back({key, WorkingEntryList(written.value_or(std::span<const NamedEntry>{}))});
  slots_.emplace(key, held_.size() - 1);
  pending_entries_ += held_.back().list.size();
  return held_.back().list;
}

StoreResult<void> WorkingEntryLists::check_room(const Document& document,
                                                std::uint64_t more) const {
  const ListPool<NamedEntry>& pool = document.named_entry_pool;
  if (pool.size() + pending_entries_ + more > pool.limit()) {
    return store_limit(StoreError{StoreError::CapacityExceeded{pool.area(), pool.limit()}});
  }
  return {};
}

StoreResult<void> WorkingEntryLists::write(Document& document) {
  if (auto room = check_room(document, 0); !room) {
    return room;
  }
  for (const Held& held : held_) {
    // An operation erased after its list changed keeps no list.
    if (document.operation(held.key.operation) == nullptr) {
      continue;
    }
    const std::vector<NamedEntry> entries = held.list.entries(document);
    KAVREL_EDIT_TRY_STORE(range, document.named_entry_pool.push(entries));
    Operation& record = document.operations[held.key.operation.index.index()];
    (held.key.property ? record.properties : record.attributes) = range;
  }
  held_.clear();
  slots_.clear();
  pending_entries_ = 0;
  return {};
}

}  // namespace kavrel::semantic::edit
