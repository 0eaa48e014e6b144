#pragma once
// Encoding of the packed 32-bit parse events, shared by the event builder
// and the tree builder.

#include <cstdint>

#include "support/hot_inline.hpp"

namespace kavrel::representation::events {

inline constexpr std::uint32_t FORM_MASK = 0xC000'0000u;
inline constexpr std::uint32_t OPEN_START = 0x0000'0000u;
inline constexpr std::uint32_t TOKEN = 0x4000'0000u;
inline constexpr std::uint32_t FINISH = 0x8000'0000u;
inline constexpr std::uint32_t COMPLETED_START = 0xC000'0000u;

inline constexpr std::uint32_t PAYLOAD_MASK = 0x3FFF'FFFFu;  // token index
inline constexpr std::uint32_t TOKEN_INDEX_LIMIT = 1u << 30;
inline constexpr std::uint32_t KIND_MASK = 0x7Fu;
inline constexpr std::uint32_t PARENT_SHIFT = 7;
inline constexpr std::uint32_t PARENT_LIMIT = 1u << 23;
inline constexpr std::uint32_t ERROR_BIT = 1u;

inline constexpr std::uint32_t form(std::uint32_t word) { return word & FORM_MASK; }
inline constexpr std::uint32_t kind_bits(std::uint32_t word) { return word & KIND_MASK; }
inline constexpr std::uint32_t forward_parent(std::uint32_t word) {
  return (word & PAYLOAD_MASK) >> PARENT_SHIFT;
}

// Consumes the token words from `word` on that continue the token sequence
// at `counter`, the index the next token word must hold; possibly none.
// `word` ends on the first word not taken and `counter` after the last
// index taken.
//
// A token word in sequence is exactly TOKEN + counter, so one comparison per
// word checks its form and its index. Counting the expected word up past
// index 2^30 - 1 runs into the form bits, where finish words would match:
// this form is for token arrays of fewer than 2^30 tokens, where a run that
// gets that far has passed the last token and fails in any case.
KAVREL_HOT_INLINE void consume_token_run(const std::uint32_t*& word, std::uint64_t& counter) {
  auto expected = static_cast<std::uint32_t>(TOKEN + counter);
  const std::uint32_t* at = word;
  while (*at == expected) {
    ++at;
    ++expected;
  }
  word = at;
  counter = std::uint64_t{expected} - TOKEN;
}

// consume_token_run() for token arrays of any size: the form and the index
// of each word are checked apart.
inline void consume_token_run_checked(const std::uint32_t*& word, std::uint64_t& counter) {
  while (form(*word) == TOKEN && (*word & PAYLOAD_MASK) == counter) {
    ++counter;
    ++word;
  }
}

}  // namespace kavrel::representation::events
