#pragma once
// Reading UTF-8 text a word at a time: runs of ASCII 32 and 8 bytes at a
// step, runs of two-byte characters four at a step, every other character
// on its own. One scanner validates text (strictly: no overlong forms,
// surrogates or code points past U+10FFFF) and, given a writer, decodes it
// into fixed-width code units as it goes, so that long texts are checked
// and converted at the speed of memory where they are ASCII and at a few
// cycles per character elsewhere.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kavrel::support {

namespace utf8_words {

inline constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;

// Eight bytes, the first in the lowest bits whatever the host byte order.
inline std::uint64_t load(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = std::byteswap(word);
  }
  return word;
}

// Whether a word holds four two-byte sequences: a lead byte C2 to DF in
// each even byte and a continuation byte in each odd one.
inline bool four_pairs(std::uint64_t word) {
  constexpr std::uint64_t TOP_BITS = 0xC0E0C0E0C0E0C0E0ull;
  constexpr std::uint64_t PAIRS = 0x80C080C080C080C0ull;
  if ((word & TOP_BITS) != PAIRS) {
    return false;
  }
  // C0 and C1 would start overlong forms: bits 1 to 4 of each lead must not
  // all be clear. Adding 0x7FFF to each 16-bit lane sets its top bit
  // exactly when those bits are not (a lane never carries into the next).
  constexpr std::uint64_t LEAD_BITS = 0x001E001E001E001Eull;
  constexpr std::uint64_t LANE_TOPS = 0x8000800080008000ull;
  return (((word & LEAD_BITS) + 0x7FFF7FFF7FFF7FFFull) & LANE_TOPS) == LANE_TOPS;
}

// The four code points of a word of four_pairs(), one per 16-bit lane,
// first in the lowest.
inline std::uint64_t pair_code_points(std::uint64_t word) {
  return ((word & 0x001F001F001F001Full) << 6) | ((word >> 8) & 0x003F003F003F003Full);
}

// The end of the run of ASCII bytes that starts at `at`.
inline std::size_t ascii_run_end(const char* bytes, std::size_t at, std::size_t size) {
  for (; at + 32 <= size; at += 32) {
    if (((load(bytes + at) | load(bytes + at + 8) | load(bytes + at + 16) | load(bytes + at + 24)) &
         HIGH_BITS) != 0) {
      break;
    }
  }
  for (; at + 8 <= size; at += 8) {
    const std::uint64_t high = load(bytes + at) & HIGH_BITS;
    if (high != 0) {
      return at + static_cast<std::size_t>(std::countr_zero(high)) / 8;
    }
  }
  while (at < size && static_cast<unsigned char>(bytes[at]) < 0x80) {
    ++at;
  }
  return at;
}

// The length of the well-formed sequence of two to four bytes that starts
// with the byte `lead` (0x80 or above) at `bytes`, `available` bytes long
// with it, or 0 when none starts there.
inline std::size_t multibyte_length(const unsigned char* bytes, std::size_t available) {
  const unsigned char lead = bytes[0];
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;
    high = lead == 0xED ? 0x9F : high;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;
    high = lead == 0xF4 ? 0x8F : high;
  } else {
    return 0;
  }
  if (available < length || bytes[1] < low || bytes[1] > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// The code point of a well-formed sequence of `length` (2 to 4) bytes.
inline char32_t multibyte_code_point(const unsigned char* bytes, std::size_t length) {
  const auto tail = [&](std::size_t i) { return static_cast<char32_t>(bytes[i] & 0x3F); };
  if (length == 2) {
    return (static_cast<char32_t>(bytes[0] & 0x1F) << 6) | tail(1);
  }
  if (length == 3) {
    return (static_cast<char32_t>(bytes[0] & 0x0F) << 12) | (tail(1) << 6) | tail(2);
  }
  return (static_cast<char32_t>(bytes[0] & 0x07) << 18) | (tail(1) << 12) | (tail(2) << 6) |
         tail(3);
}

// Four bytes, the first in the lowest bits.
inline std::uint32_t load4(const unsigned char* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = std::byteswap(word);
  }
  return word;
}

// The character of two, three or four bytes read from a word of four
// bytes (so at least four must remain), and whether the bytes form one.
// The tests look at whole words: the fixed bits of the lead and the
// continuation bytes at once, then the bits that tell overlong forms,
// surrogates and values past U+10FFFF.
inline bool two_bytes_in_word(std::uint32_t word, char32_t& code_point) {
  code_point = ((word & 0x1F) << 6) | ((word >> 8) & 0x3F);
  // C0 and C1 start overlong forms.
  return (word & 0xC0E0) == 0x80C0 && (word & 0x1E) != 0;
}

inline bool three_bytes_in_word(std::uint32_t word, char32_t& code_point) {
  code_point = ((word & 0x0F) << 12) | ((word >> 2) & 0x0FC0) | ((word >> 16) & 0x3F);
  // The lead's low bits and bit 5 of the second byte: E0 needs A0 or more
  // (else overlong), ED less than A0 (else a surrogate).
  const std::uint32_t range = word & 0x200F;
  return (word & 0xC0C0F0) == 0x8080E0 && range != 0 && range != 0x200D;
}

// A scan that only validates tests the bits that tell the forms that are
// not characters (F0 needs a second byte of 90 or more, else it is
// overlong; F1 to F3 take any; F4 needs less than 90, else it is past
// U+10FFFF; F5 to F7 never lead), which costs fewer operations than
// assembling the code point; a scan that decodes assembles it anyway and
// tests its range.
template <bool DECODES>
bool four_bytes_in_word(std::uint32_t word, char32_t& code_point) {
  const bool framed = (word & 0xC0C0C0F8) == 0x808080F0;
  if constexpr (DECODES) {
    code_point = ((word & 0x07) << 18) | ((word & 0x3F00) << 4) | ((word >> 10) & 0x0FC0) |
                 ((word >> 24) & 0x3F);
    return framed && code_point >= 0x10000 && code_point <= 0x10FFFF;
  } else {
    // The lead's low three bits and bits 4 and 5 of the second byte, as
    // one index, which only 1 to 16 leave valid.
    const std::uint32_t range = ((word & 0x07) << 2) | ((word >> 12) & 0x03);
    return framed && range - 1 < 16;
  }
}

}  // namespace utf8_words

// A writer that keeps nothing: a scan with it only validates.
struct Utf8Discard {
  static constexpr bool DECODES = false;
  void ascii(const char* /*bytes*/, std::size_t /*count*/) {}
  void pairs(std::uint64_t /*code_points*/) {}
  void one(char32_t /*code_point*/) {}
};

// A writer of code units of `Unit` (one, two or four bytes) from `out` on,
// which must have room for every character scanned. Code points are
// narrowed to `Unit`: the caller chooses a unit wide enough for the text.
template <typename Unit>
struct Utf8UnitWriter {
  static constexpr bool DECODES = true;

  Unit* out;

  void ascii(const char* bytes, std::size_t count) {
    if constexpr (sizeof(Unit) == 1) {
      std::memcpy(out, bytes, count);
    } else {
      widen(reinterpret_cast<const unsigned char*>(bytes), out, count);
    }
    out += count;
  }
  void pairs(std::uint64_t code_points) {
    for (int lane = 0; lane < 4; ++lane) {
      out[lane] = static_cast<Unit>((code_points >> (16 * lane)) & 0xFFFF);
    }
    out += 4;
  }
  void one(char32_t code_point) { *out++ = static_cast<Unit>(code_point); }

 private:
  // Blocks of a fixed size, which compilers widen with vector code once
  // they know that the source and the target do not overlap.
  static void widen(const unsigned char* __restrict source, Unit* __restrict target,
                    std::size_t count) {
    std::size_t at = 0;
    for (; at + 32 <= count; at += 32) {
      for (std::size_t i = 0; i < 32; ++i) {
        target[at + i] = static_cast<Unit>(source[at + i]);
      }
    }
    for (; at < count; ++at) {
      target[at] = static_cast<Unit>(source[at]);
    }
  }
};

// Where a scan ended: the offset of the first byte that starts no
// well-formed sequence, or the text's size when it is all UTF-8; and the
// writer, which has seen every character before that offset.
template <typename Writer>
struct Utf8Scan {
  std::size_t end = 0;
  Writer writer;
};

// Scans `text`, handing each run of ASCII bytes, each four two-byte
// characters and each other character to `writer` in order. The writer is
// taken and given back by value, so that its output position stays in a
// register while the scan runs.
template <typename Writer>
Utf8Scan<Writer> scan_utf8(std::string_view text, Writer writer) {
  const char* const bytes = text.data();
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    const std::size_t run_end = utf8_words::ascii_run_end(bytes, at, size);
    if (run_end != at) {
      writer.ascii(bytes + at, run_end - at);
      at = run_end;
    }
    // Characters of two to four bytes until the next ASCII byte: the word
    // tests of ASCII runs would fail at every one of them.
    while (at < size) {
      const auto* sequence = reinterpret_cast<const unsigned char*>(bytes + at);
      if (*sequence < 0x80) {
        break;
      }
      if (*sequence < 0xE0 && at + 8 <= size) {
        const std::uint64_t word = utf8_words::load(bytes + at);
        if (utf8_words::four_pairs(word)) {
          writer.pairs(utf8_words::pair_code_points(word));
          at += 8;
          continue;
        }
      }
      // Two characters of three or of four bytes from one word of eight,
      // as East Asian text and emoji run.
      if (*sequence >= 0xE0 && at + 8 <= size) {
        const std::uint64_t word = utf8_words::load(bytes + at);
        char32_t first = 0;
        char32_t second = 0;
        if (*sequence < 0xF0) {
          if (utf8_words::three_bytes_in_word(static_cast<std::uint32_t>(word), first) &&
              utf8_words::three_bytes_in_word(static_cast<std::uint32_t>(word >> 24), second)) {
            writer.one(first);
            writer.one(second);
            at += 6;
            continue;
          }
        } else if (utf8_words::four_bytes_in_word<Writer::DECODES>(static_cast<std::uint32_t>(word),
                                                                   first) &&
                   utf8_words::four_bytes_in_word<Writer::DECODES>(
                       static_cast<std::uint32_t>(word >> 32), second)) {
          writer.one(first);
          writer.one(second);
          at += 8;
          continue;
        }
      }
      // Each length advances by a constant in its own branch, so that the
      // next read waits for no check of this character.
      char32_t code_point = 0;
      if (at + 4 <= size) {
        const std::uint32_t word = utf8_words::load4(sequence);
        if (*sequence < 0xE0) {
          if (!utf8_words::two_bytes_in_word(word, code_point)) {
            return {at, writer};
          }
          writer.one(code_point);
          at += 2;
        } else if (*sequence < 0xF0) {
          if (!utf8_words::three_bytes_in_word(word, code_point)) {
            return {at, writer};
          }
          writer.one(code_point);
          at += 3;
        } else {
          if (!utf8_words::four_bytes_in_word<Writer::DECODES>(word, code_point)) {
            return {at, writer};
          }
          writer.one(code_point);
          at += 4;
        }
        continue;
      }
      const std::size_t length = utf8_words::multibyte_length(sequence, size - at);
      if (length == 0) {
        return {at, writer};
      }
      writer.one(utf8_words::multibyte_code_point(sequence, length));
      at += length;
    }
  }
  return {size, writer};
}

// What a conversion to fixed-width code units must know before it starts:
// the number of characters and the widest unit any of them needs, both
// read from the bytes alone. They are right for UTF-8 text; for other text
// scan_utf8 finds the first bad byte before it writes past them.
struct Utf8Extent {
  std::size_t characters = 0;
  // 1: every character below U+0100; 2: below U+10000; 4: others.
  std::size_t unit_bytes = 1;
};

// The extent of `text`: every byte that is not a continuation byte starts
// a character, and the greatest lead byte tells the widest character (C4
// starts U+0100, F0 starts U+10000). Blocks of 32 bytes, which compilers
// turn into vector code.
inline Utf8Extent utf8_extent(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t continuations = 0;
  unsigned char greatest = 0;
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    unsigned char block_greatest = 0;
    unsigned char block_continuations = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned char byte = bytes[at + i];
      block_greatest = std::max(block_greatest, byte);
      block_continuations =
          static_cast<unsigned char>(block_continuations + ((byte & 0xC0) == 0x80));
    }
    greatest = std::max(greatest, block_greatest);
    continuations += block_continuations;
  }
  for (; at < size; ++at) {
    greatest = std::max(greatest, bytes[at]);
    continuations += (bytes[at] & 0xC0) == 0x80 ? 1 : 0;
  }
  const std::size_t unit_bytes = greatest >= 0xF0 ? 4 : greatest >= 0xC4 ? 2 : 1;
  return {.characters = size - continuations, .unit_bytes = unit_bytes};
}

// Whether every byte of `text` is ASCII.
inline bool is_ascii(std::string_view text) {
  return utf8_words::ascii_run_end(text.data(), 0, text.size()) == text.size();
}

}  // namespace kavrel::support
