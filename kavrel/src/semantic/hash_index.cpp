#include "semantic/hash_index.hpp"

#include <utility>

namespace kavrel::semantic {
namespace {

constexpr unsigned MIN_BITS = 4;
// Positions are hashed from a 32-bit fragment, so the array never needs
// more than 2^32 slots; a table that full is past any real input.
constexpr unsigned MAX_BITS = 32;

}  // namespace

void HashIndex::reserve_one_more() {
  // At most three quarters full, except at the largest size.
  if ((size_ + 1) * 4 <= slots_.size() * 3 || bits_ == MAX_BITS) {
    return;
  }
  const unsigned bits = slots_.empty() ? MIN_BITS : bits_ + 1;
  std::vector<Slot> old(std::size_t{1} << bits);
  old.swap(slots_);
  bits_ = bits;
  for (const Slot slot : old) {
    if (slot.position_plus_one != 0) {
      place(slot);
    }
  }
}

void HashIndex::insert(std::uint64_t hash, std::uint32_t position) noexcept {
  place(Slot{position + 1, fragment_of(hash)});
  ++size_;
}

void HashIndex::place(Slot slot) noexcept {
  std::size_t at = home_of(slot.fragment);
  while (slots_[at].position_plus_one != 0) {
    at = (at + 1) & mask();
  }
  slots_[at] = slot;
}

}  // namespace kavrel::semantic
