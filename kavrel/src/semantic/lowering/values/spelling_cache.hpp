#pragma once
// Spellings that lowered without any diagnostic, with the handle they gave.
// A later occurrence of the same text under the same alias tables lowers
// to the same value, so it can take the handle without lowering again; a
// spelling that raised a diagnostic is never kept, so that each of its
// occurrences reports its own findings at its own range.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/hash_index.hpp"
#include "semantic/values/value_hash.hpp"

namespace kavrel::semantic::values {

template <typename Id>
class SpellingCache {
 public:
  // The key of a spelling, for find() and remember().
  static std::uint64_t hash_of(std::string_view spelling) { return hash_text(spelling); }

  const Id* find(std::uint64_t hash, std::string_view spelling) const {
    const auto found = index_.find(
        hash, [&](std::uint32_t position) { return entries_[position].first == spelling; });
    return found ? &entries_[*found].second : nullptr;
  }

  // Keeps `id` for `spelling`, which find() did not find.
  void remember(std::uint64_t hash, std::string_view spelling, const Id& id) {
    if (entries_.size() >= MAX_ENTRIES) {
      return;
    }
    index_.reserve_one_more();
    entries_.emplace_back(std::string(spelling), id);
    index_.insert(hash, static_cast<std::uint32_t>(entries_.size() - 1));
  }

  std::size_t size() const { return entries_.size(); }

 private:
  // Positions are 32-bit; a cache that is full simply stops growing.
  static constexpr std::size_t MAX_ENTRIES = 0xFFFFFFFEu;

  HashIndex index_;
  std::vector<std::pair<std::string, Id>> entries_;
};

}  // namespace kavrel::semantic::values
