// The source cut into texts for lowering: UTF-8 wherever the bytes are not.

#include "semantic/lowering/values/source_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavrel::semantic::values {
namespace {

// Slices are UTF-8 text: bytes that form no character, and the pieces of
// a character that a slice cuts, are written as `\XX` escapes.
TEST(SourceTextTest, SlicesAreUtf8Text) {
  struct Case {
    std::string_view source;
    std::uint32_t start;
    std::uint32_t end;
    std::string_view text;
  };
  const Case cases[] = {
      {.source = "a\xc3\xa9z", .start = 0, .end = 4, .text = "a\xc3\xa9z"},
      {.source = "a\xc3\xa9z", .start = 1, .end = 3, .text = "\xc3\xa9"},
      {.source = "a\xc3\xa9z", .start = 2, .end = 4, .text = "\\A9z"},
      {.source = "a\xc3\xa9z", .start = 0, .end = 2, .text = "a\\C3"},
      {.source = "a\xc3\xa9z", .start = 4, .end = 4, .text = ""},
      {.source = "a\xc3\xa9z", .start = 3, .end = 5, .text = ""},
      {.source = "a\xc3\xa9z", .start = 3, .end = 2, .text = ""},
      {.source = "a\xff"
                 "bc",
       .start = 0,
       .end = 4,
       .text = "a\\FFbc"},
      {.source = "a\xff"
                 "bc",
       .start = 2,
       .end = 4,
       .text = "bc"},
      {.source = "a\xff"
                 "bc",
       .start = 1,
       .end = 2,
       .text = "\\FF"},
      {.source = "\xe9\xc3\xa9\xff\x80", .start = 0, .end = 5, .text = "\\E9\xc3\xa9\\FF\\80"},
      {.source = "\xe9\xc3\xa9\xff\x80", .start = 1, .end = 3, .text = "\xc3\xa9"},
      {.source = "\xe9\xc3\xa9\xff\x80", .start = 2, .end = 5, .text = "\\A9\\FF\\80"},
      {.source = "\xe9\xc3\xa9\xff\x80", .start = 4, .end = 5, .text = "\\80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.source) + " " + std::to_string(c.start) + ".." +
                 std::to_string(c.end));
    const SourceText source(
        std::span(reinterpret_cast<const std::uint8_t*>(c.source.data()), c.source.size()));
    EXPECT_EQ(source.slice(c.start, c.end), c.text);
    // A second slice of the same source is cut alike.
    EXPECT_EQ(source.slice(c.start, c.end), c.text);
  }
}

}  // namespace
}  // namespace kavrel::semantic::values
