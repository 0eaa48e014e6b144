// The source text that spellings are cut from: ranges of the source read
// without their comments, as UTF-8 text wherever the bytes are not.

#include "semantic/lowering/values/source_text.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The slices of `input` lexed and read without comments.
class Lexed {
 public:
  explicit Lexed(std::string_view input)
      : source_(*source::Source::create(input)),
        lexed_(lexer::lex(source_)),
        text_(source_.bytes(), lexed_.tokens) {}

  const SourceText& text() const { return text_; }
  // The source offset of the `nth` occurrence of `needle`.
  std::uint32_t at(std::string_view needle, std::size_t nth = 0) const {
    std::size_t found = source_.text().find(needle);
    for (; nth > 0; --nth) {
      found = source_.text().find(needle, found + 1);
    }
    EXPECT_NE(found, std::string_view::npos) << needle;
    return static_cast<std::uint32_t>(found);
  }

 private:
  source::Source source_;
  lexer::Lexed lexed_;
  SourceText text_;
};

TEST(SourceText, SlicesLeaveCommentsOut) {
  struct Case {
    const char* name;
    std::string_view input;
    // The slice from the start of `from` to the end of `to` (each the first
    // occurrence), or to the end of input when `to` is empty.
    std::string_view from;
    std::string_view to;
    std::string_view slice;
  };
  const Case cases[] = {
      {.name = "a trailing comment",
       .input = "a = 5 // note\n}",
       .from = "5",
       .to = "note",
       .slice = "5 "},
      {.name = "a comment on the next line keeps the line breaks",
       .input = "a = \"foo\"\n // note\n}",
       .from = "\"foo\"",
       .to = "note",
       .slice = "\"foo\"\n "},
      {.name = "comments between elements",
       .input = "[1, // one\n 2 // two\n , 3]",
       .from = "[",
       .to = "]",
       .slice = "[1, \n 2 \n , 3]"},
      {.name = "a comment without a line break at the end of input",
       .input = "x : i32 // tail",
       .from = "i32",
       .to = "",
       .slice = "i32 "},
      {.name = "slashes in strings are no comment",
       .input = "\"a // b\" // c\n",
       .from = "\"",
       .to = "c",
       .slice = "\"a // b\" "},
      {.name = "a range that starts inside a comment",
       .input = "1 // c\n2",
       .from = "c",
       .to = "2",
       .slice = "\n2"},
      {.name = "a range inside one comment is empty",
       .input = "1 // abc\n2",
       .from = "a",
       .to = "b",
       .slice = ""},
      {.name = "no comment at all",
       .input = "tensor<4xf32>",
       .from = "4",
       .to = "f32",
       .slice = "4xf32"},
      {.name = "bytes that are not UTF-8 only in a comment",
       .input = "i32 // \xff\n",
       .from = "i32",
       .to = "",
       .slice = "i32 \n"},
      {.name = "text after a removed comment keeps its place",
       .input = "// head\n// more\n%a = 1 // c\n%b = 2",
       .from = "%b",
       .to = "2",
       .slice = "%b = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Lexed lexed(c.input);
    const std::uint32_t start = lexed.at(c.from);
    const auto end = c.to.empty() ? static_cast<std::uint32_t>(c.input.size())
                                  : static_cast<std::uint32_t>(lexed.at(c.to) + c.to.size());
    EXPECT_EQ(lexed.text().slice(start, end), c.slice);
    EXPECT_EQ(lexed.text().slice(source::TextRange{start, end}), c.slice);
    EXPECT_TRUE(lexed.text().removes_comments() || c.input.find("//") == std::string_view::npos);
  }
}

TEST(SourceText, SlicesKeepBytesThatAreNotUtf8AsEscapes) {
  const Lexed lexed("#a = \"\xff\" // c\n");
  const source::TextRange all{0, lexed.at("\n") + 1};
  EXPECT_EQ(lexed.text().slice(all), "#a = \"\\FF\" \n");
}

TEST(SourceText, SlicesAroundBytesThatAreNotUtf8) {
  // Slices of a text that is not UTF-8 as a whole, with or without a
  // comment inside them.
  const std::string input = "\xff a // c\n b \xfe";
  const Lexed lexed(input);
  EXPECT_EQ(lexed.text().slice(lexed.at("a"), lexed.at("b") + 1), "a \n b");
  EXPECT_EQ(lexed.text().slice(lexed.at("b"), lexed.at("b") + 1), "b");
  EXPECT_EQ(lexed.text().slice(0, lexed.at("a") + 1), "\\FF a");
  EXPECT_EQ(lexed.text().slice(lexed.at("a"), static_cast<std::uint32_t>(input.size())),
            "a \n b \\FE");
}

TEST(SourceText, ACommentBetweenTheHalvesOfACharacterDoesNotJoinThem) {
  // The lexer cuts a letter outside a string into one token per byte; a
  // range that ends between them ends inside a character.
  const std::string input = "\xc3\xa9 // c\n";
  const Lexed lexed(input);
  EXPECT_EQ(lexed.text().slice(0, 1), "\\C3");
  EXPECT_EQ(lexed.text().slice(0, static_cast<std::uint32_t>(input.size())), "\xc3\xa9 \n");
}

// Slices are UTF-8 text: bytes that form no character, and the pieces of
// a character that a slice cuts, are written as `\XX` escapes.
TEST(SourceText, SlicesAreUtf8Text) {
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
    const SourceText source(bytes_of(c.source));
    EXPECT_EQ(source.slice(c.start, c.end), c.text);
    // A second slice of the same source is cut alike.
    EXPECT_EQ(source.slice(c.start, c.end), c.text);
  }
}

}  // namespace
}  // namespace kavrel::semantic::values
