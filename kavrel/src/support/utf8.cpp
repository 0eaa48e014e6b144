#include "support/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace kavrel::support {

// The ranges of the second byte exclude overlong forms, surrogates and
// values past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) {
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;
    } else if (lead == 0xED) {
      high = 0x9F;
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;
    }
  } else {
    return 0;
  }
  if (text.size() - at < length) {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  // Nearly all MLIR text is ASCII: skip it eight bytes at a time, and go
  // back to that after each multi-byte sequence, so that one accented
  // letter early in a large file does not slow down the rest of it.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  std::size_t at = 0;
  while (at < text.size()) {
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof word);
      if ((word & HIGH_BITS) != 0) {
        break;
      }
    }
    if (at == text.size()) {
      break;
    }
    const std::size_t length = utf8_sequence_length(text, at);
    if (length == 0) {
      return at;
    }
    at += length;
  }
  return std::nullopt;
}

}  // namespace kavrel::support
