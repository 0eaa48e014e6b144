/*
 * Turns handles into the live operations they name, listed by slot and without repeats. Stale
 * handles are filtered out first, the remaining slot numbers are ordered in place, and full
 * handles are then rebuilt from the document's own identity and generations. The document must not
 * change between these steps, because the later ones index by slot without a check.
 */
#include "query/eval/arena_order.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace kavrel::query {
namespace {

// Below one slot in this many of the arena, sorting (n log n) costs less
// than clearing and reading a bitmap of the whole arena.
constexpr std::size_t SORT_BELOW_ONE_IN = 256;

constexpr std::size_t WORD_BITS = 64;

void order_through_bitmap(std::size_t arena, std::vector<std::uint32_t>& slots) {
  // Rounded up so that a partly used last word exists: an arena of 64 slots takes 1 word, one of
  // 65 takes 2.
  std::vector<std::uint64_t> marked((arena + WORD_BITS - 1) / WORD_BITS, 0);
  for (const std::uint32_t slot : slots) {
    marked[slot / WORD_BITS] |= std::uint64_t{1} << (slot % WORD_BITS);
  }
  slots.clear();
  for (std::size_t word = 0; word < marked.size(); ++word) {
    // Each round clears the lowest set bit, so slots come out ascending. Word 1 holding binary 101
    // yields slots 64 and 66; a repeated slot set the same bit and comes out once.
    for (std::uint64_t bits = marked[word]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(bits));
      slots.push_back(static_cast<std::uint32_t>((word * WORD_BITS) + bit));
    }
  }
}

}  // namespace

std::vector<std::uint32_t> current_slots(const semantic::Document& document,
                                         std::span<const semantic::OperationId> handles) {
  std::vector<std::uint32_t> slots;
  slots.reserve(handles.size());
  for (const semantic::OperationId& handle : handles) {
    if (document.is_current(handle)) {
      slots.push_back(handle.index.value());
    }
  }
  return slots;
}

// Every slot is below the arena's length: current_slots only keeps slots of
// live operations.
void order_slots(const semantic::Document& document, std::vector<std::uint32_t>& slots) {
  const std::size_t arena = document.operation_live.size();
  // The division rounds down, so an arena of fewer than 256 slots takes the bitmap path. With 2560
  // slots, 9 are sorted and 10 go through the bitmap.
  if (slots.size() < arena / SORT_BELOW_ONE_IN) {
    std::ranges::sort(slots);
    const auto repeats = std::ranges::unique(slots);
    slots.erase(repeats.begin(), repeats.end());
  } else {
    order_through_bitmap(arena, slots);
  }
}

OperationList operations_at(const semantic::Document& document,
                            std::span<const std::uint32_t> slots) {
  OperationList operations;
  operations.reserve(slots.size());
  const semantic::U128 owner = document.identity_value;
  for (const std::uint32_t slot : slots) {
    operations.push_back(
        {owner, semantic::OperationIndex(slot), document.operation_generations[slot]});
  }
  return operations;
}

OperationList live_in_arena_order(const semantic::Document& document,
                                  std::span<const semantic::OperationId> handles) {
  std::vector<std::uint32_t> slots = current_slots(document, handles);
  order_slots(document, slots);
  return operations_at(document, slots);
}

}  // namespace kavrel::query
