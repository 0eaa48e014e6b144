/*
 * Checks the byte offset reported for the first malformed sequence, with the fault placed before,
 * inside and after eight-byte runs of ASCII, and no offset for valid text.
 */
#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::support {
namespace {

TEST(Utf8, FirstInvalidByteBeforeAndAfterAsciiRuns) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::size_t> first_invalid;
  };
  // Some literals are split because a hex escape takes in each hex digit that follows: "\xAC"
  // joined to "abc" would be read as one escape.
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"eight ASCII bytes", "abcdefgh", std::nullopt},
      {"two-byte sequence after a word of ASCII", "abcdefgh\xC3\xA9", std::nullopt},
      {"three-byte sequence first",
       "\xE2\x82\xAC"
       "abcdefghij",
       std::nullopt},
      {"bad byte right after a word", "abcdefgh\xFF", 8},
      {"bad byte inside the first word",
       "abcdefg\xFF"
       "12345678",
       7},
      {"truncated sequence after two words", "abcdefghijklmnop\xC3", 16},
      {"overlong form", "\xC0\x80", 0},
      {"surrogate after two words", "abcdefgh12345678\xED\xA0\x80", 16},
      {"valid text, then a bad byte far on", "x\xC3\xA9yyyyyyyyyyyyyyyyyyyy\x80", 23},
      {"bad byte in a word after a sequence and two words",
       "\xC3\xA9"
       "abcdefgh12345678"
       "abc\xFE"
       "defgh",
       21},
      {"sequences between words of ASCII",
       "abcdefgh\xE2\x82\xAC"
       "12345678\xF0\x9F\x98\x80"
       "abcdefgh",
       std::nullopt},
      {"lone continuation byte after a sequence and a word",
       "\xC3\xA9"
       "abcdefgh\x80",
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offset counts bytes from the start of the text: one ASCII byte, a two-byte character and
    // twenty more ASCII bytes put the bad byte at 23.
    EXPECT_EQ(first_invalid_utf8(c.text), c.first_invalid);
  }
}

}  // namespace
}  // namespace kavrel::support
