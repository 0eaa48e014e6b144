#pragma once
// How much alias text one lowering may expand in all. Aliases may name
// aliases more than once (`#a1 = [#a0, #a0]`, `!t1 = tuple<!t0, !t0>`), so
// a chain of short definitions doubles the value at each step: bounding
// only the depth of the chain leaves the expanded value exponential in the
// text. Every expansion spends the length of the alias's value text, and
// the budget grows with the input, so that lowering time and memory stay
// linear in the input whatever its aliases.

#include <algorithm>
#include <cstdint>

namespace kavrel::semantic::values {

// The bytes of alias value text a lowering may expand per byte of its
// input. Files written by hand or by MLIR's own printer expand far less
// (little more than one byte per byte in the corpus): the lowering caches
// answer repeated uses of a spelling without expanding it again. Each byte
// expanded costs about ten bytes of values, so this bounds the memory of
// hostile input to some ten times what an ordinary file of its size takes.
inline constexpr std::uint64_t ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE = 8;
// What even the smallest input may expand, and what a reading with no
// lowering around it (a document-free reading, an edit) may expand alone.
inline constexpr std::uint64_t MIN_ALIAS_EXPANSION_BYTES = std::uint64_t{1} << 20;

class AliasExpansionBudget {
 public:
  explicit AliasExpansionBudget(std::uint64_t bytes = MIN_ALIAS_EXPANSION_BYTES)
      : limit_(bytes), left_(bytes) {}

  // The budget of a lowering whose input has `input_bytes` bytes.
  static AliasExpansionBudget for_input(std::uint64_t input_bytes) {
    const std::uint64_t most = UINT64_MAX / ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE;
    return AliasExpansionBudget(
        std::max(MIN_ALIAS_EXPANSION_BYTES,
                 std::min(input_bytes, most) * ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE));
  }

  // Takes `bytes` from what is left; false, taking nothing, when less is left.
  bool spend(std::uint64_t bytes) {
    if (bytes > left_) {
      return false;
    }
    left_ -= bytes;
    return true;
  }

  std::uint64_t limit() const { return limit_; }
  std::uint64_t spent() const { return limit_ - left_; }

 private:
  std::uint64_t limit_;
  std::uint64_t left_;
};

}  // namespace kavrel::semantic::values
