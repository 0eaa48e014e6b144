#pragma once
// A set of 32-bit table indices: a bitmap over the table's length, and a
// small hash set for indices beyond it, which only a document that fails
// structural validation holds.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace kavrel::semantic {

class IndexSet {
 public:
  IndexSet() = default;
  // Room for the indices 0 .. table_size - 1 in the bitmap.
  explicit IndexSet(std::size_t table_size) : words_((table_size + 63) / 64), bound_(table_size) {}

  void insert(std::uint32_t index) {
    if (index < bound_) {
      std::uint64_t& word = words_[index / 64];
      const std::uint64_t bit = std::uint64_t{1} << (index % 64);
      count_ += (word & bit) == 0 ? 1 : 0;
      word |= bit;
    } else if (beyond_.insert(index).second) {
      ++count_;
    }
  }
  bool contains(std::uint32_t index) const {
    if (index < bound_) {
      return (words_[index / 64] >> (index % 64) & 1) != 0;
    }
    return beyond_.contains(index);
  }
  // The number of distinct indices.
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // The indices below the table's length, in increasing order.
  template <typename Visit>
  void for_each_in_table(Visit&& visit) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t word = words_[w]; word != 0; word &= word - 1) {
        visit(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
      }
    }
  }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t bound_ = 0;
  std::unordered_set<std::uint32_t> beyond_;
  std::size_t count_ = 0;
};

// The interned entries that live operations use.
struct LiveInternedIds {
  IndexSet strings;
  IndexSet types;
  IndexSet attributes;
};

}  // namespace kavrel::semantic
