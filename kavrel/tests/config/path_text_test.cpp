/*
 * Checks how arbitrary bytes become readable text: finding the first ill-formed UTF-8 byte,
 * replacing ill-formed parts with U+FFFD, and quoting text with escapes. One table drives the
 * finder, the replacer and the path conversion, so all three must agree on the same bytes. A
 * second table covers quoting on its own.
 */
#include "dialect/config/path_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavrel::dialect::config {
namespace {

// One byte string with the offset of its first ill-formed sequence, or nullopt when it is well
// formed, and the text expected after replacement.
struct Utf8Case {
  std::string name{};
  std::string bytes{};
  std::optional<std::size_t> first_invalid{};
  std::string lossy{};
};

TEST(PathText, FindsAndReplacesIllFormedUtf8) {
  // The number of replacements depends on how far a sequence was still possible. E2 82 is a proper
  // start of a three-byte character, so it becomes one U+FFFD, reported at offset 1 where it
  // begins. ED cannot be followed by A0, so ED, A0 and 80 are replaced one by one, giving three.
  const Utf8Case cases[] = {
      {.name = "ascii", .bytes = "a/b.json", .first_invalid = std::nullopt, .lossy = "a/b.json"},
      {.name = "two-byte", .bytes = "\xC3\xA9", .first_invalid = std::nullopt, .lossy = "\xC3\xA9"},
      {.name = "four-byte",
       .bytes = "\xF0\x9F\x98\x80",
       .first_invalid = std::nullopt,
       .lossy = "\xF0\x9F\x98\x80"},
      {.name = "lone continuation",
       .bytes = "a\x80z",
       .first_invalid = 1,
       .lossy = "a\xEF\xBF\xBDz"},
      {.name = "truncated three-byte",
       .bytes = "x\xE2\x82",
       .first_invalid = 1,
       .lossy = "x\xEF\xBF\xBD"},
      {.name = "overlong",
       .bytes = "\xC0\xAF",
       .first_invalid = 0,
       .lossy = "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {.name = "surrogate",
       .bytes = "\xED\xA0\x80",
       .first_invalid = 0,
       .lossy = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {.name = "above U+10FFFF",
       .bytes = "\xF4\x90\x80\x80",
       .first_invalid = 0,
       .lossy = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {.name = "NUL is valid",
       .bytes = std::string("a\0b", 3),
       .first_invalid = std::nullopt,
       .lossy = std::string("a\0b", 3)},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_invalid_utf8(c.bytes), c.first_invalid);
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy);
    EXPECT_EQ(path_text(std::filesystem::path(c.bytes)), c.lossy);
  }
}

TEST(PathText, QuotesImportTexts) {
  const struct {
    std::string text{};
    std::string quoted{};
  } cases[] = {
      {.text = "c.json", .quoted = "\"c.json\""},
      {.text = "./c.json", .quoted = "\"./c.json\""},
      {.text = "a\"b", .quoted = "\"a\\\"b\""},
      {.text = "a\\b", .quoted = "\"a\\\\b\""},
      {.text = "\t\r\n", .quoted = "\"\\t\\r\\n\""},
      {.text = std::string("\0", 1), .quoted = "\"\\0\""},
      {.text = "\x1b[1m", .quoted = "\"\\u{1b}[1m\""},
      {.text = "\x7f", .quoted = "\"\\u{7f}\""},
      {.text = "\xE2\x80\xA8", .quoted = "\"\\u{2028}\""},
      {.text = "caf\xC3\xA9'", .quoted = "\"caf\xC3\xA9'\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote_text(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace kavrel::dialect::config
