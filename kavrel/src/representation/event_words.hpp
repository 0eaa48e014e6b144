#pragma once
// Encoding of the packed 32-bit parse events, shared by the event builder
// and the tree builder.

#include <cstdint>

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

}  // namespace kavrel::representation::events
