#pragma once
// Counts occurrences of strings: an open-addressed table of (hash, text,
// count) keyed by the evaluation's hash seed. It refers to the counted
// texts, which must outlive it, and lists its entries in no particular
// order: callers sort them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "query/eval/seeded_hash.hpp"

namespace kavrel::query {

class StringCounter {
 public:
  explicit StringCounter(std::uint64_t seed) : hash_(seed) {}

  // Counts one more occurrence of `text` and answers how many there are
  // now: 1 for a text not seen before.
  std::uint64_t add(std::string_view text);

  // How many occurrences of `text` were counted: 0 for one never added.
  std::uint64_t count(std::string_view text) const;

  // The hash that add() and count() compute for `text`, and both given it,
  // so that a text probed in several counters of one seed is read once
  // for hashing.
  std::uint64_t hash(std::string_view text) const { return hash_(text); }
  std::uint64_t add(std::string_view text, std::uint64_t hash);
  std::uint64_t count(std::string_view text, std::uint64_t hash) const;

  // Each distinct text with its count, in table order.
  std::vector<std::pair<std::string_view, std::uint64_t>> entries() const;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::string_view text;
    // 0 marks an empty slot.
    std::uint64_t count = 0;
  };

  void grow();

  SeededHash hash_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace kavrel::query
