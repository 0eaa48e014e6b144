/*
 * Counts strings in a power-of-two table probed linearly from the hash's low bits, where a slot
 * with count 0 ends the probe. Nothing is ever removed, so reaching an empty slot proves that a
 * text is absent.
 */
#include "query/eval/string_counter.hpp"

namespace kavrel::query {

std::uint64_t StringCounter::add(std::string_view text) { return add(text, hash_(text)); }

std::uint64_t StringCounter::count(std::string_view text) const { return count(text, hash_(text)); }

std::uint64_t StringCounter::add(std::string_view text, std::uint64_t hash) {
  // At most half full, so that probes stay short.
  if (2 * (used_ + 1) > slots_.size()) {
    // With 16 slots and 8 used, the next add grows the table, even for a repeated text: 2 * 9 >
    // 16. The first add grows it from nothing.
    grow();
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.count == 0) {
      slot = {hash, text, 1};
      ++used_;
      return 1;
    }
    if (slot.hash == hash && slot.text == text) {
      return ++slot.count;
    }
  }
}

std::uint64_t StringCounter::count(std::string_view text, std::uint64_t hash) const {
  // Without slots the mask would wrap and index past the end.
  if (slots_.empty()) {
    return 0;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.count == 0 || (slot.hash == hash && slot.text == text)) {
      return slot.count;
    }
  }
}

void StringCounter::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : 2 * old.size(), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.count == 0) {
      continue;
    }
    // Old entries are distinct, so finding a free slot needs no text comparison.
    std::size_t at = slot.hash & mask;
    while (slots_[at].count != 0) {
      at = (at + 1) & mask;
    }
    slots_[at] = slot;
  }
}

std::vector<std::pair<std::string_view, std::uint64_t>> StringCounter::entries() const {
  std::vector<std::pair<std::string_view, std::uint64_t>> listed;
  listed.reserve(used_);
  for (const Slot& slot : slots_) {
    if (slot.count != 0) {
      listed.emplace_back(slot.text, slot.count);
    }
  }
  return listed;
}

}  // namespace kavrel::query
