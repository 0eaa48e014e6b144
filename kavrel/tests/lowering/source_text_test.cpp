// The source text that spellings are cut from: ranges of the source read
// without their comments, and only as whole UTF-8 characters.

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

TEST(SourceText, UncheckedSlicesKeepBytesThatAreNotUtf8) {
  const Lexed lexed("#a = \"\xff\" // c\n");
  const source::TextRange all{0, lexed.at("\n") + 1};
  EXPECT_EQ(lexed.text().slice(all), "");
  EXPECT_EQ(lexed.text().unchecked_slice(all), "#a = \"\xff\" \n");
}

TEST(SourceText, SlicesAroundBytesThatAreNotUtf8) {
  // Each slice is checked on its own once the text is not UTF-8 as a whole,
  // with or without a comment inside it.
  const std::string input = "\xff a // c\n b \xfe";
  const Lexed lexed(input);
  EXPECT_EQ(lexed.text().slice(lexed.at("a"), lexed.at("b") + 1), "a \n b");
  EXPECT_EQ(lexed.text().slice(lexed.at("b"), lexed.at("b") + 1), "b");
  EXPECT_EQ(lexed.text().slice(0, lexed.at("a") + 1), "");
  EXPECT_EQ(lexed.text().slice(lexed.at("a"), static_cast<std::uint32_t>(input.size())), "");
  EXPECT_EQ(lexed.text().unchecked_slice({lexed.at("a"), static_cast<std::uint32_t>(input.size())}),
            "a \n b \xfe");
}

TEST(SourceText, SlicesOfValidText) {
  const std::string text = "a\xc3\xa9z";
  const SourceText source(bytes_of(text));
  EXPECT_FALSE(source.removes_comments());
  EXPECT_EQ(source.slice(0, 4), text);
  EXPECT_EQ(source.slice(1, 3), "\xc3\xa9");
  EXPECT_EQ(source.slice(2, 4), "");
  EXPECT_EQ(source.slice(0, 2), "");
  EXPECT_EQ(source.slice(4, 4), "");
  EXPECT_EQ(source.slice(3, 5), "");
  EXPECT_EQ(source.slice(3, 2), "");
  const std::string invalid =
      "a\xff"
      "bc";
  const SourceText bad(bytes_of(invalid));
  EXPECT_EQ(bad.slice(0, 4), "");
  EXPECT_EQ(bad.slice(2, 4), "bc");
}

TEST(SourceText, ACommentBetweenTheHalvesOfACharacterDoesNotJoinThem) {
  // The lexer cuts a letter outside a string into one token per byte; a
  // range that ends between them ends inside a character.
  const std::string input = "\xc3\xa9 // c\n";
  const Lexed lexed(input);
  EXPECT_EQ(lexed.text().slice(0, 1), "");
  EXPECT_EQ(lexed.text().slice(0, static_cast<std::uint32_t>(input.size())), "\xc3\xa9 \n");
}

}  // namespace
}  // namespace kavrel::semantic::values
