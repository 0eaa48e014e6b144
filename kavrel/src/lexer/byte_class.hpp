#pragma once
// Byte classes of the lexer, one 256-entry table so that every class test is
// a single load and mask.

#include <array>
#include <cstdint>
#include <string_view>

namespace kavrel::lexer::bytes {

inline constexpr std::uint8_t WHITESPACE = 1 << 0;   // 0x09 0x0A 0x0C 0x0D 0x20
inline constexpr std::uint8_t LETTER = 1 << 1;       // A-Z a-z
inline constexpr std::uint8_t DIGIT = 1 << 2;        // 0-9
inline constexpr std::uint8_t HEX = 1 << 3;          // 0-9 A-F a-f
inline constexpr std::uint8_t IDENTIFIER = 1 << 4;   // letters, digits, $ . _
inline constexpr std::uint8_t SUFFIX = 1 << 5;       // letters, digits, $ . _ -
inline constexpr std::uint8_t SUFFIX_START = 1 << 6; // letters, $ . _ -
// Bytes that may follow a dimension separator `x`: digits, ! * ? [ and the
// first letters of element and shaped types.
inline constexpr std::uint8_t AFTER_X = 1 << 7;

inline constexpr std::array<std::uint8_t, 256> CLASS = [] {
  std::array<std::uint8_t, 256> table{};
  for (std::size_t c : {0x09u, 0x0Au, 0x0Cu, 0x0Du, 0x20u}) {
    table[c] |= WHITESPACE;
  }
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    const bool hex = digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    const bool punct = c == '$' || c == '.' || c == '_';
    std::uint8_t bits = 0;
    if (letter) {
      bits |= LETTER;
    }
    if (digit) {
      bits |= DIGIT;
    }
    if (hex) {
      bits |= HEX;
    }
    if (letter || digit || punct) {
      bits |= IDENTIFIER | SUFFIX;
    }
    if (c == '-') {
      bits |= SUFFIX;
    }
    if (letter || punct || c == '-') {
      bits |= SUFFIX_START;
    }
    table[static_cast<std::size_t>(c)] |= bits;
  }
  for (const char c : std::string_view("0123456789!*?[bcfimstuv")) {
    table[static_cast<unsigned char>(c)] |= AFTER_X;
  }
  return table;
}();

// Bytes that end the plain run of a string body: the closing quote, a
// backslash, the line breaks 0x0A-0x0C, and 0 (possibly the end of input).
inline constexpr std::array<bool, 256> STRING_STOP = [] {
  std::array<bool, 256> table{};
  for (std::size_t c : {0x00u, 0x0Au, 0x0Bu, 0x0Cu, 0x22u, 0x5Cu}) {
    table[c] = true;
  }
  return table;
}();

inline constexpr bool is(std::uint8_t byte, std::uint8_t klass) {
  return (CLASS[byte] & klass) != 0;
}

}  // namespace kavrel::lexer::bytes
