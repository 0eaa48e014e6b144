#pragma once
// The typed list pools of a document: every variable-length list of every
// record lives in one growable array per element type, and records hold
// 32-bit (start, length) ranges into it.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "semantic/store_error.hpp"
#include "semantic/vector_growth.hpp"
#include "support/u128.hpp"

namespace kavrel::semantic {

// The most entries a pool or table holds: every index and range end must
// fit 32 bits.
inline constexpr std::uint32_t MAX_STORE_ENTRIES = 0xFFFFFFFF;

// Entries start .. start + length - 1 of the pool of `T`s. The element type
// is part of the range's type, so a range into one pool cannot be read from
// another.
template <typename T>
struct ListRange {
  std::uint32_t start = 0;
  std::uint32_t length = 0;

  // Computed in 64 bits: never wraps.
  constexpr std::uint64_t end() const { return std::uint64_t{start} + length; }
  friend constexpr bool operator==(const ListRange&, const ListRange&) = default;
};

// A range that also names the document whose pool it indexes: a region's
// blocks and a successor's arguments. Read only in a document whose
// identity value is `owner`.
template <typename T>
struct OwnedRange {
  support::U128 owner;
  std::uint32_t start = 0;
  std::uint32_t length = 0;

  constexpr ListRange<T> range() const { return {start, length}; }
  friend constexpr bool operator==(const OwnedRange&, const OwnedRange&) = default;
};

template <typename T>
class ListPool {
 public:
  explicit ListPool(StoreArea area, std::uint32_t limit = MAX_STORE_ENTRIES)
      : area_(area), limit_(limit) {}

  // Appends copies of `list` (which may lie in this pool) and returns its
  // range; an empty list gives (size, 0) and changes nothing. A pool that
  // would pass its limit refuses with CapacityExceeded and is unchanged.
  std::expected<ListRange<T>, StoreError> push(std::span<const T> list) {
    if (list.size() > limit_ || entries_.size() > limit_ - list.size()) {
      return std::unexpected(StoreError{StoreError::CapacityExceeded{area_, limit_}});
    }
    const ListRange<T> range{static_cast<std::uint32_t>(entries_.size()),
                             static_cast<std::uint32_t>(list.size())};
    const T* const begin = entries_.data();
    if (!list.empty() && list.data() >= begin && list.data() < begin + entries_.size()) {
      // The list is part of this pool: copy by position, since growing the
      // array moves it.
      const std::size_t offset = static_cast<std::size_t>(list.data() - begin);
      reserve_extra(entries_, list.size());
      for (std::size_t i = 0; i < list.size(); ++i) {
        entries_.push_back(entries_[offset + i]);
      }
    } else {
      entries_.insert(entries_.end(), list.begin(), list.end());
    }
    return range;
  }
  std::expected<ListRange<T>, StoreError> push(std::initializer_list<T> list) {
    return push(std::span<const T>(list.begin(), list.size()));
  }

  // Puts `list` (which must not lie in this pool) in place of the list of
  // `range`, the last list of the pool, and returns its range: the pool
  // grows or shrinks at its end instead of keeping the old list. Only for a
  // list that no other range covers. None when `range` does not end at the
  // pool's end; CapacityExceeded (the pool unchanged) past the limit.
  std::optional<std::expected<ListRange<T>, StoreError>> replace_last(ListRange<T> range,
                                                                      std::span<const T> list) {
    if (range.end() != entries_.size()) {
      return std::nullopt;
    }
    if (list.size() > limit_ || range.start > limit_ - list.size()) {
      return std::expected<ListRange<T>, StoreError>(
          std::unexpected(StoreError{StoreError::CapacityExceeded{area_, limit_}}));
    }
    entries_.resize(range.start);
    entries_.insert(entries_.end(), list.begin(), list.end());
    return std::expected<ListRange<T>, StoreError>(
        ListRange<T>{range.start, static_cast<std::uint32_t>(list.size())});
  }

  // The list of `range`; none when the range ends beyond the pool (never a
  // shortened list).
  std::optional<std::span<const T>> list(ListRange<T> range) const {
    if (range.end() > entries_.size()) {
      return std::nullopt;
    }
    return std::span<const T>(entries_.data() + range.start, range.length);
  }

  std::span<const T> entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  std::size_t capacity() const { return entries_.capacity(); }
  void reserve(std::size_t entries) { entries_.reserve(entries); }
  StoreArea area() const { return area_; }
  std::uint32_t limit() const { return limit_; }

 private:
  std::vector<T> entries_;
  StoreArea area_;
  std::uint32_t limit_;
};

}  // namespace kavrel::semantic
