/*
 * Tests the scanner that finds the first malformed byte of a UTF-8 text and writes the characters
 * before it as code units of a chosen width. Fixed tables cover valid and broken texts, and random
 * texts are compared with a plain reader that serves as the reference. In each test the offset
 * where the scan ends and the writer's final pointer together show how much was read and written.
 * The writer gets only a pointer, so the buffer must be large enough before the scan starts.
 */
#include "support/utf8_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/utf8.hpp"

namespace kavrel::support {
namespace {

// The characters of `text` as code units of `Unit`, decoded by a scan.
template <typename Unit>
std::vector<Unit> decode_as(std::string_view text) {
  // The extent is measured first because the writer is given no length; a count that is too small
  // would let the scan write past the buffer.
  std::vector<Unit> units(utf8_extent(text).characters, Unit{});
  const auto scan = scan_utf8(text, Utf8UnitWriter<Unit>{units.data()});
  EXPECT_EQ(scan.end, text.size());
  // The writer must stop exactly at the end of the buffer, which ties the number of characters
  // written to the number counted beforehand.
  EXPECT_EQ(scan.writer.out, units.data() + units.size());
  return units;
}

// Runs the word-at-a-time paths at every alignment and length: ASCII runs
// of 32 and 8 bytes, four two-byte characters a word, and the characters
// of three and four bytes read as a word, or one by one near the end.
TEST(Utf8Scan, DecodesTextAtEveryWidth) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string characters;
    // Bytes of the narrowest unit that holds the widest character: 1 up to U+00FF, 2 up to U+FFFF,
    // 4 beyond.
    std::size_t unit_bytes;
  };
  const std::string ascii40(40, 'a');
  const Case cases[] = {
      {.name = "empty", .text = "", .characters = U"", .unit_bytes = 1},
      {.name = "ASCII past a block",
       .text = ascii40,
       .characters = std::u32string(40, U'a'),
       .unit_bytes = 1},
      {.name = "U+00E9 and U+00FF stay one byte wide",
       .text = "caf\u00e9 \u00ff",
       .characters = U"caf\u00e9 \u00ff",
       .unit_bytes = 1},
      {.name = "nine two-byte characters: two words and one alone",
       .text = "\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00f4\u00f6",
       .characters = U"\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00f4\u00f6",
       .unit_bytes = 1},
      {.name = "two-byte characters after an odd ASCII prefix",
       .text = "abc\u0100\u07ff\u0100\u07ff\u0100\u07ff\u0100\u07ffz",
       .characters = U"abc\u0100\u07ff\u0100\u07ff\u0100\u07ff\u0100\u07ffz",
       .unit_bytes = 2},
      {.name = "the first and last three-byte characters",
       .text = "\u0800\u20ac\ud7ff\ue000\uffff",
       .characters = U"\u0800\u20ac\ud7ff\ue000\uffff",
       .unit_bytes = 2},
      {.name = "a three-byte character ends the text",
       .text = "x\u4e2d\u6587",
       .characters = U"x\u4e2d\u6587",
       .unit_bytes = 2},
      {.name = "four-byte characters, the last at the end",
       .text = "\U00010000 \U0001F600\U0010FFFF",
       .characters = U"\U00010000 \U0001F600\U0010FFFF",
       .unit_bytes = 4},
      {.name = "every width mixed, ASCII runs between",
       .text = ascii40 + "\u00e9" + ascii40 + "\u20ac\U0001F600\u0101" + ascii40,
       .characters = std::u32string(40, U'a') + U"\u00e9" + std::u32string(40, U'a') +
                     U"\u20ac\U0001F600\u0101" + std::u32string(40, U'a'),
       .unit_bytes = 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Extent extent = utf8_extent(c.text);
    EXPECT_EQ(extent.characters, c.characters.size());
    EXPECT_EQ(extent.unit_bytes, c.unit_bytes);
    EXPECT_EQ(is_ascii(c.text), c.unit_bytes == 1 && c.text.size() == c.characters.size());
    EXPECT_FALSE(first_invalid_utf8(c.text).has_value());
    EXPECT_EQ(decode_as<char32_t>(c.text),
              std::vector<char32_t>(c.characters.begin(), c.characters.end()));
    // Narrower units are tried only where each character fits, so the casts below lose no bits.
    if (c.unit_bytes <= 2) {
      std::vector<char16_t> narrow;
      for (const char32_t character : c.characters) {
        narrow.push_back(static_cast<char16_t>(character));
      }
      EXPECT_EQ(decode_as<char16_t>(c.text), narrow);
    }
    if (c.unit_bytes == 1) {
      std::vector<unsigned char> narrow;
      for (const char32_t character : c.characters) {
        narrow.push_back(static_cast<unsigned char>(character));
      }
      EXPECT_EQ(decode_as<unsigned char>(c.text), narrow);
    }
  }
}

// Text that is not UTF-8 stops the scan at its first bad byte, with every
// character before it written, whichever path reads it.
TEST(Utf8Scan, StopsAtTheFirstByteThatStartsNoCharacter) {
  struct Case {
    const char* name;
    std::string text;
    // A byte offset, while the next field counts characters: after one two-byte character they are
    // 2 and 1.
    std::size_t first_invalid;
    std::size_t characters_before;
  };
  // Eight bytes holding four characters, so a bad byte placed right after them is at offset 8.
  const std::string pairs = "\u00e9\u00e9\u00e9\u00e9";
  const Case cases[] = {
      {.name = "a lone continuation byte",
       .text = "ab\x80",
       .first_invalid = 2,
       .characters_before = 2},
      {.name = "C0 in a word of pairs",
       .text = "\xC3\xA9\xC0\xA9\xC3\xA9\xC3\xA9",
       .first_invalid = 2,
       .characters_before = 1},
      {.name = "C1 after a word of pairs",
       .text = pairs + "\xC1\xBF" + pairs,
       .first_invalid = 8,
       .characters_before = 4},
      {.name = "a pair whose second byte is ASCII",
       .text = pairs + "\xC3(abcdefgh",
       .first_invalid = 8,
       .characters_before = 4},
      {.name = "overlong three bytes",
       .text = "\xE0\x9F\xBF tail",
       .first_invalid = 0,
       .characters_before = 0},
      {.name = "a surrogate",
       .text = "x\xED\xA0\x80 tail",
       .first_invalid = 1,
       .characters_before = 1},
      {.name = "the last character before surrogates",
       .text = "\xED\x9F\xBF\xED\xBF\xBF!",
       .first_invalid = 3,
       .characters_before = 1},
      {.name = "overlong four bytes",
       .text = "\xF0\x8F\xBF\xBF tail",
       .first_invalid = 0,
       .characters_before = 0},
      {.name = "past U+10FFFF",
       .text = "\xF4\x90\x80\x80 tail",
       .first_invalid = 0,
       .characters_before = 0},
      {.name = "F5 never leads",
       .text = "\xF5\x80\x80\x80",
       .first_invalid = 0,
       .characters_before = 0},
      {.name = "a three-byte character cut short at the end",
       .text = "ab\xE2\x82",
       .first_invalid = 2,
       .characters_before = 2},
      {.name = "a four-byte character cut short by ASCII",
       .text = "\xF0\x9F\x98z tail",
       .first_invalid = 0,
       .characters_before = 0},
      {.name = "a bad byte after a long ASCII run",
       .text = std::string(70, 'a') + "\xFF",
       .first_invalid = 70,
       .characters_before = 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_invalid_utf8(c.text), c.first_invalid);
    // One unit per byte is always enough, since a character takes at least one byte. The extent is
    // not used for sizing because these texts are malformed.
    std::u32string units(c.text.size(), U'\0');
    const auto scan = scan_utf8(c.text, Utf8UnitWriter<char32_t>{units.data()});
    EXPECT_EQ(scan.end, c.first_invalid);
    // The distance the writer moved is the number of characters written; the rest of the buffer is
    // spare.
    EXPECT_EQ(static_cast<std::size_t>(scan.writer.out - units.data()), c.characters_before);
  }
}

// The well-formed sequences as the Unicode standard lists them (its table
// of well-formed byte sequences), read one byte at a time: the reference
// the word-at-a-time scanner must agree with.
std::optional<std::size_t> reference_first_invalid(std::string_view text,
                                                   std::u32string* characters) {
  // Going through unsigned char keeps bytes from 0x80 up in the range 128 to 255 where char is
  // signed; a direct conversion would turn them into huge values.
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(text[i]));
  };
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned lead = byte(at);
    std::size_t length = 0;
    // Bounds for the second byte only; some lead bytes narrow them below, while later bytes may
    // use the full range 0x80 to 0xBF.
    unsigned low = 0x80;
    unsigned high = 0xBF;
    char32_t value = 0;
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After E0 a second byte under A0 would be overlong: E0 9F BF would give U+07FF, which fits
      // in two bytes.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      // After ED a second byte over 9F would reach the surrogates: ED A0 80 would give U+D800.
      high = lead == 0xED ? 0x9F : 0xBF;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // F0 8F BF BF would give U+FFFF, which fits in three bytes, so the second byte starts at 90.
      low = lead == 0xF0 ? 0x90 : 0x80;
      // F4 90 80 80 would give 0x110000, one past the last code point, so the second byte ends at
      // 8F.
      high = lead == 0xF4 ? 0x8F : 0xBF;
      value = lead & 0x07;
    } else {
      // Reached by continuation bytes, by C0 and C1, which could only start overlong forms, and by
      // F5 to FF.
      return at;
    }
    // Must come before the loop, which reads up to length - 1 bytes past the lead. A sequence cut
    // short is reported at its lead byte, not at the end of the text.
    if (text.size() - at < length) {
      return at;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const unsigned next = byte(at + i);
      const unsigned least = i == 1 ? low : 0x80;
      const unsigned most = i == 1 ? high : 0xBF;
      if (next < least || next > most) {
        return at;
      }
      // Each continuation byte adds six bits: for E2 82 AC the value goes from 0x2 to 0x82 to
      // 0x20AC.
      value = (value << 6) | (next & 0x3F);
    }
    // Appended only once the whole sequence has passed, so on failure the output holds just the
    // characters before the returned offset.
    characters->push_back(value);
    at += length;
  }
  return std::nullopt;
}

// Random texts built from pieces that meet every path and every boundary
// case of it: ASCII runs of many lengths, runs of two-byte characters,
// characters at the edges of each length's range, and bytes that start no
// character.
TEST(Utf8Scan, AgreesWithAByteByByteReaderOnRandomText) {
  // Order matters: the first 12 pieces are well-formed and the choice below relies on that count,
  // so a new valid piece needs the count changed too.
  const std::vector<std::string> pieces = {"a",
                                           "abcdefg",
                                           std::string(33, 'q'),
                                           "\xC2\x80",
                                           "\xDF\xBF",
                                           "\u00e9\u00e9\u00e9\u00e9",
                                           "\xE0\xA0\x80",
                                           "\xED\x9F\xBF",
                                           "\xEE\x80\x80",
                                           "\xEF\xBF\xBF",
                                           "\xF0\x90\x80\x80",
                                           "\xF4\x8F\xBF\xBF",
                                           "\xC0\x80",
                                           "\xC1\xBF",
                                           "\xE0\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xF0\x8F\xBF\xBF",
                                           "\xF4\x90\x80\x80",
                                           "\xF5",
                                           "\xFF",
                                           "\x80",
                                           "\xBF",
                                           "\xC3",
                                           "\xE2\x82",
                                           "\xF0\x9F\x98"};
  // The fixed seed makes each run build the same texts, so a failure can be repeated.
  std::mt19937 random(20261215);
  std::size_t valid = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t count = random() % 24;
    // Most texts take only well-formed pieces, so that long valid texts
    // (and their decoding) are covered as well as early failures.
    const bool well_formed = random() % 2 == 0;
    for (std::size_t i = 0; i < count; ++i) {
      // Drawing from the full list can still give valid text, as when a lone C3 is followed by a
      // lone 80.
      const std::size_t choice = random() % (well_formed ? 12 : pieces.size());
      text += pieces[choice];
    }
    SCOPED_TRACE(::testing::PrintToString(text));
    std::u32string expected;
    const std::optional<std::size_t> invalid = reference_first_invalid(text, &expected);
    ASSERT_EQ(first_invalid_utf8(text), invalid);
    std::u32string units(text.size(), U'\0');
    const auto scan = scan_utf8(text, Utf8UnitWriter<char32_t>{units.data()});
    ASSERT_EQ(scan.end, invalid.value_or(text.size()));
    // Drops the unused tail so that the comparison covers both the values and the number of
    // characters written.
    units.resize(static_cast<std::size_t>(scan.writer.out - units.data()));
    ASSERT_EQ(units, expected);
    if (!invalid) {
      ++valid;
      ASSERT_EQ(utf8_extent(text).characters, expected.size());
    }
  }
  // About half of the 3000 rounds use only well-formed pieces; this bound fails if a change to the
  // pieces or the choice leaves too few valid texts.
  EXPECT_GT(valid, 1000U);
}

}  // namespace
}  // namespace kavrel::support
