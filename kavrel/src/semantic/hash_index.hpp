#pragma once
// The index by value of an interned table: the positions of the table's
// entries in an open-addressed array keyed by each entry's hash. It holds
// 8 bytes per slot and no copy of the entries; a lookup hashes the value
// once and compares it only with entries whose 32-bit hash fragment matches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kavrel::semantic {

class HashIndex {
 public:
  // The position of an entry stored under `hash` for which
  // `matches(position)` holds, or none.
  template <typename Matches>
  std::optional<std::uint32_t> find(std::uint64_t hash, Matches&& matches) const {
    if (slots_.empty()) {
      return std::nullopt;
    }
    const std::uint32_t fragment = fragment_of(hash);
    for (std::size_t slot = home_of(fragment);; slot = (slot + 1) & mask()) {
      const Slot& probe = slots_[slot];
      if (probe.position_plus_one == 0) {
        return std::nullopt;
      }
      if (probe.fragment == fragment && matches(probe.position_plus_one - 1)) {
        return probe.position_plus_one - 1;
      }
    }
  }

  // Makes room for one more entry, so that the insert() that follows
  // cannot fail.
  void reserve_one_more();
  // Records `position` under `hash`; the caller called reserve_one_more()
  // and found no equal entry.
  void insert(std::uint64_t hash, std::uint32_t position) noexcept;

  std::size_t size() const { return size_; }
  std::size_t memory_bytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    std::uint32_t position_plus_one = 0;  // 0: empty
    std::uint32_t fragment = 0;
  };

  static std::uint32_t fragment_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) ^ static_cast<std::uint32_t>(hash);
  }
  std::size_t home_of(std::uint32_t fragment) const {
    return static_cast<std::size_t>((std::uint64_t{fragment} * 0x9E3779B97F4A7C15ull) >>
                                    (64 - bits_));
  }
  std::size_t mask() const { return slots_.size() - 1; }
  void place(Slot slot) noexcept;

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned bits_ = 0;
};

}  // namespace kavrel::semantic
