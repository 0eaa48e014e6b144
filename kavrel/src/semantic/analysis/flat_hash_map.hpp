#pragma once
// The hash maps of the analysis indexes: open addressing with linear
// probing over one array of slots, keyed by the per-process random hash
// key. Indexes of a million blocks or operations are built in one pass, so
// a map must insert without one allocation per entry and stay compact
// enough that the build time per entry does not grow with the document.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/values/value_hash.hpp"

namespace kavrel::semantic {

// Hashes a handle (anything std::hash knows) under the process key.
template <typename Key>
struct KeyedHash {
  std::uint64_t operator()(const Key& key) const {
    values::ValueHasher hasher;
    hasher.add(static_cast<std::uint64_t>(std::hash<Key>{}(key)));
    return hasher.finish();
  }
};

// Symbol tables key on owned names and look them up by view.
struct KeyedTextHash {
  std::uint64_t operator()(std::string_view text) const { return values::hash_text(text); }
};

// A map without erase. Keys and values must be default-constructible; an
// empty slot holds default values. Copies copy every entry.
template <typename Key, typename Value, typename Hash = KeyedHash<Key>>
class FlatHashMap {
 public:
  FlatHashMap() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Room for `count` entries without regrowing.
  void reserve(std::size_t count) {
    std::size_t slots = MIN_SLOTS;
    while (count * 4 > slots * 3) {
      slots *= 2;
    }
    if (slots > control_.size()) {
      rehash(slots);
    }
  }

  // The value stored under `key`, or null.
  template <typename Probe>
  const Value* find(const Probe& key) const {
    if (size_ == 0) {
      return nullptr;
    }
    const std::uint64_t hash = Hash{}(key);
    const std::uint8_t tag = tag_of(hash);
    for (std::size_t at = home_of(hash);; at = (at + 1) & mask()) {
      if (control_[at] == EMPTY) {
        return nullptr;
      }
      if (control_[at] == tag && slots_[at].first == key) {
        return &slots_[at].second;
      }
    }
  }
  template <typename Probe>
  bool contains(const Probe& key) const {
    return find(key) != nullptr;
  }

  // The value under `key`, default-constructed and added when absent.
  Value& operator[](const Key& key) { return slots_[find_or_add(key)].second; }
  // Stores `value` under `key`, replacing what was there.
  void insert_or_assign(const Key& key, Value value) {
    slots_[find_or_add(key)].second = std::move(value);
  }

  // Calls visit(key, value) for every entry, in slot order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for (std::size_t at = 0; at < control_.size(); ++at) {
      if (control_[at] != EMPTY) {
        visit(slots_[at].first, slots_[at].second);
      }
    }
  }

  // The bytes of the slot arrays (what the map owns itself).
  std::size_t memory_bytes() const {
    return slots_.capacity() * sizeof(Slot) + control_.capacity() * sizeof(std::uint8_t);
  }

 private:
  using Slot = std::pair<Key, Value>;
  static constexpr std::uint8_t EMPTY = 0;
  static constexpr std::size_t MIN_SLOTS = 8;

  // Seven bits of the hash with the top bit set, so that no tag is EMPTY
  // and most mismatches are decided without comparing keys.
  static std::uint8_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint8_t>(0x80 | (hash >> 57));
  }
  std::size_t home_of(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & mask(); }
  std::size_t mask() const { return control_.size() - 1; }

  std::size_t find_or_add(const Key& key) {
    if ((size_ + 1) * 4 > control_.size() * 3) {
      rehash(control_.empty() ? MIN_SLOTS : control_.size() * 2);
    }
    const std::uint64_t hash = Hash{}(key);
    const std::uint8_t tag = tag_of(hash);
    std::size_t at = home_of(hash);
    for (; control_[at] != EMPTY; at = (at + 1) & mask()) {
      if (control_[at] == tag && slots_[at].first == key) {
        return at;
      }
    }
    control_[at] = tag;
    slots_[at].first = key;
    ++size_;
    return at;
  }

  void rehash(std::size_t slot_count) {
    std::vector<Slot> old_slots(slot_count);
    std::vector<std::uint8_t> old_control(slot_count, EMPTY);
    old_slots.swap(slots_);
    old_control.swap(control_);
    for (std::size_t from = 0; from < old_control.size(); ++from) {
      if (old_control[from] == EMPTY) {
        continue;
      }
      std::size_t at = home_of(Hash{}(old_slots[from].first));
      while (control_[at] != EMPTY) {
        at = (at + 1) & mask();
      }
      control_[at] = old_control[from];
      slots_[at] = std::move(old_slots[from]);
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::uint8_t> control_;
  std::size_t size_ = 0;
};

}  // namespace kavrel::semantic
