#pragma once
// An interned table: the entries in insertion order and an index by value,
// so that equal entries are stored once. A lookup hashes the key once and
// allocates nothing, so interning a value that is already present costs one
// hash lookup.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/hash_index.hpp"
#include "semantic/list_pool.hpp"
#include "semantic/store_error.hpp"
#include "semantic/vector_growth.hpp"

namespace kavrel::semantic {

// The position of an entry and whether this call added it.
struct Interned {
  std::uint32_t position = 0;
  bool added = false;
};

template <typename T>
class Interner {
 public:
  explicit Interner(StoreArea area, std::uint32_t limit = MAX_STORE_ENTRIES)
      : area_(area), limit_(limit) {}

  // The entry equal to `key` (compared by `equal(entry, key)`), found under
  // `hash`; none when there is none.
  template <typename Key, typename Equal>
  std::optional<std::uint32_t> find(std::uint64_t hash, const Key& key, Equal&& equal) const {
    return index_.find(hash, [&](std::uint32_t position) { return equal(values_[position], key); });
  }

  // CapacityExceeded unless one more entry fits; otherwise makes room for
  // it, so that the append() that follows cannot fail.
  std::expected<void, StoreError> prepare_append() {
    if (values_.size() >= limit_) {
      return std::unexpected(StoreError{StoreError::CapacityExceeded{area_, limit_}});
    }
    reserve_extra(values_, 1);
    index_.reserve_one_more();
    return {};
  }

  // Appends an entry that find() did not find, after prepare_append().
  std::uint32_t append(std::uint64_t hash, T&& value) noexcept {
    const auto position = static_cast<std::uint32_t>(values_.size());
    values_.push_back(std::move(value));
    index_.insert(hash, position);
    return position;
  }

  // find(), else prepare_append() and append() of `make()`.
  template <typename Key, typename Equal, typename Make>
  std::expected<Interned, StoreError> intern(std::uint64_t hash, const Key& key, Equal&& equal,
                                             Make&& make) {
    if (const auto found = find(hash, key, equal)) {
      return Interned{*found, false};
    }
    if (auto room = prepare_append(); !room) {
      return std::unexpected(room.error());
    }
    T value = make();
    return Interned{append(hash, std::move(value)), true};
  }

  const std::vector<T>& values() const { return values_; }
  const T& operator[](std::size_t position) const { return values_[position]; }
  std::size_t size() const { return values_.size(); }
  std::uint32_t limit() const { return limit_; }
  std::size_t index_memory_bytes() const { return index_.memory_bytes(); }

 private:
  std::vector<T> values_;
  HashIndex index_;
  StoreArea area_;
  std::uint32_t limit_;
};

}  // namespace kavrel::semantic
