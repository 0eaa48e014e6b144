// The scanners that cut value spellings.

#include "semantic/lowering/values/spelling_scan.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::semantic::values {
namespace {

using Pieces = std::vector<std::string_view>;

// One input and the pieces a splitter must give for it, in order. No pieces at all (`{}`) and one
// empty piece (`{""}`) are different expectations, and the splitters differ on exactly that point.
struct SplitCase {
  std::string_view input;
  Pieces pieces;
};

// The outer pair goes only when it encloses the whole text: `(i32), (f32)` begins and ends with a
// parenthesis, but the first one closes early, so both pieces keep theirs. A blank text or `()`
// gives no piece, while the comma in `i32,` leaves an empty last piece. The `>` of `->` closes
// nothing, so `(i32) -> i32, f32` is still cut at its comma.
TEST(SplitTypesTest, StripsOneParenthesisPairAndCutsAtTopLevelCommas) {
  const SplitCase cases[] = {
      {"()", {}},
      {"  ", {}},
      {"( )", {}},
      {"(i32, f32)", {"i32", "f32"}},
      {"(i32), (f32)", {"(i32)", "(f32)"}},
      {"i32,", {"i32", ""}},
      {"(", {"("}},
      {"tensor<4x?xf32>, memref<2x2xf32, strided<[2, 1]>>",
       {"tensor<4x?xf32>", "memref<2x2xf32, strided<[2, 1]>>"}},
      {"(i32) -> i32, f32", {"(i32) -> i32", "f32"}},
      {"!a<\"x, y\">, i1", {"!a<\"x, y\">", "i1"}},
      {"\"x, y\", i1", {"\"x, y\"", "i1"}},
      {"!a<\"\\\", y\">, i1", {"!a<\"\\\", y\">", "i1"}},
      {") a, b", {") a, b"}},
      // The comparisons of integer sets are no brackets.
      {"affine_set<(d0) : (d0 >= 0, d0 <= 4)>, affine_set<(d0) : (d0 == 0)>",
       {"affine_set<(d0) : (d0 >= 0, d0 <= 4)>", "affine_set<(d0) : (d0 == 0)>"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.input);
    // Comparing whole vectors checks number, order and trimming together; a lost empty piece at
    // the end fails here too.
    EXPECT_EQ(split_types(c.input), c.pieces);
  }
}

// Unlike `split_types`, empty input gives one empty piece here.
TEST(SplitTopLevelCommasTest, PassesOverStringsAndNeverGivesNothing) {
  const SplitCase cases[] = {
      {"", {""}},
      {"4xf32, #enc", {"4xf32", "#enc"}},
      {"(i32) -> i32, f32", {"(i32) -> i32", "f32"}},
      // A comma or a bracket inside a literal cuts nothing.
      {"\"x, y\", i1", {"\"x, y\"", "i1"}},
      {"\"a(\", \"b\\\", ]\"", {"\"a(\"", "\"b\\\", ]\""}},
      {"a, (b, c), [d, e], {f, g}, <h, i>", {"a", "(b, c)", "[d, e]", "{f, g}", "<h, i>"}},
      // A stray closer keeps the rest below the top level.
      {"a), b, c", {"a), b, c"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(split_top_level_commas(c.input), c.pieces);
  }
}

// An `x` cuts only when a size stands before it: digits, `?`, `*` or a bracketed size such as
// `[8]`. That keeps the `x` inside `index` and `complex` whole, and `4xindex` is cut once, into
// `4` and `index`. In ` x4` no size comes first, so the text is only trimmed.
TEST(SplitTopLevelXTest, CutsOnlyAfterSizes) {
  const SplitCase cases[] = {
      {"4x?x[8]xf32", {"4", "?", "[8]", "f32"}},
      {"?x4xvector<2xf32>", {"?", "4", "vector<2xf32>"}},
      {"index", {"index"}},
      {"complex<f32>", {"complex<f32>"}},
      {"4 x f32", {"4", "f32"}},
      {" x4", {"x4"}},
      {"*xf32", {"*", "f32"}},
      {"4xindex", {"4", "index"}},
      {"2x3xcomplex<f64>", {"2", "3", "complex<f64>"}},
      {"f32", {"f32"}},
      {"", {""}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(split_top_level_x(c.input), c.pieces);
  }
}

// The comma in `// x, y` cuts nothing, and the comment stays at the head of the piece that follows
// it. Whoever reads such a piece must therefore skip leading comments, as `split_dictionary_entry`
// does. Blank input has no entries, but a trailing comma gives an empty one.
TEST(SplitDictionaryEntriesTest, PassesOverStringsAndComments) {
  const SplitCase cases[] = {
      {"", {}},
      {" \n ", {}},
      {"a = 1, b", {"a = 1", "b"}},
      {"a = 1, // x, y\nb = 2", {"a = 1", "// x, y\nb = 2"}},
      {"s = \"p, q\", t = [1, 2]", {"s = \"p, q\"", "t = [1, 2]"}},
      {"a = 1,", {"a = 1", ""}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(split_dictionary_entries(c.input), c.pieces);
  }
}

// `key` is the decoded name, so the quoted `"x y"` is expected as `x y`. `value` is unset when the
// entry has no `=`.
struct EntryCase {
  std::string_view input;
  std::string key;
  std::optional<std::string_view> value;
};

// The value begins right after the `=` and keeps its blanks on both sides: `  b =  [1, 2] ` gives
// `  [1, 2] `. A comment between key and `=` belongs to neither. The entry `// x, y\nb = 2` is the
// very piece `split_dictionary_entries` leaves in its own test.
TEST(SplitDictionaryEntryTest, ReadsTheKeyAndTheUntrimmedValue) {
  const EntryCase cases[] = {
      {"flag", "flag", std::nullopt},
      {"\"x y\" = 3", "x y", " 3"},
      {"k // note\n= 1", "k", " 1"},
      {"a=1", "a", "1"},
      {"  b =  [1, 2] ", "b", "  [1, 2] "},
      // A literal that does not decode is kept as written.
      {"\"a\\q\" = 1", "\"a\\q\"", " 1"},
      {"k // no line feed", "k", std::nullopt},
      // Comments before the key are passed over, so an entry after a
      // commented line keeps its key.
      {"// x, y\nb = 2", "b", " 2"},
      {"// only a comment", "", std::nullopt},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.input);
    const DictionaryEntryText entry = split_dictionary_entry(c.input);
    EXPECT_EQ(entry.key, c.key);
    EXPECT_EQ(entry.value, c.value);
  }
}

// The text starts just after the opener, and the result is the offset of the closer that balances
// it. In `(i32) -> i32>x` the arrow's `>` at 7 is passed over and 12 is found; in `a<b>>` the
// inner pair uses up the `>` at 3, which leaves 4. A closer of another kind with no opener, as in
// `a)>`, ends the search without a result.
TEST(MatchingDelimiterTest, FindsTheBalancingCloser) {
  struct Case {
    std::string_view text;
    char close;
    std::optional<std::size_t> offset;
  } cases[] = {
      {"i32>", '>', 3},
      {"(i32) -> i32>x", '>', 12},
      {"a<b>>", '>', 4},
      {"\">\">", '>', 3},
      {"a)>", '>', std::nullopt},
      {"[1, 2", ']', std::nullopt},
      {"", ')', std::nullopt},
      {"x]", ']', 1},
      {"(d0) : (d0 >= 0, d0 <= 1)>, b", '>', 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(matching_delimiter(c.text, '(', c.close), c.offset);
  }
}

// Only the outside is trimmed; blanks within the brackets are kept. Empty brackets give an empty
// text, which is not the same as no result.
TEST(BracketInnerTest, NeedsBothBracketsAfterTrimming) {
  EXPECT_EQ(bracket_inner("  [ 1, 2 ] ", '[', ']'), " 1, 2 ");
  EXPECT_EQ(bracket_inner("[]", '[', ']'), "");
  EXPECT_EQ(bracket_inner("[", '[', ']'), std::nullopt);
  EXPECT_EQ(bracket_inner("[1", '[', ']'), std::nullopt);
  EXPECT_EQ(bracket_inner("(1)", '[', ']'), std::nullopt);
}

// A missing sigil gives no result, whereas a sigil with no name after it gives an empty name;
// callers can tell the two apart. After a leading digit only digits continue the name, so `%12abc`
// gives `12`. Bytes outside ASCII end a name.
TEST(FirstIdentifierTest, TakesTheNameAsTheLexerReadsIt) {
  struct Case {
    std::string_view text;
    char sigil;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {
      {.text = "%arg0 : i32", .sigil = '%', .name = "arg0"},
      {.text = "%x#1", .sigil = '%', .name = "x"},
      {.text = "^bb1(%a: i32)", .sigil = '^', .name = "bb1"},
      {.text = "%", .sigil = '%', .name = ""},
      {.text = "x", .sigil = '%', .name = std::nullopt},
      // A comment right after the name is not part of it.
      {.text = "%a// c\n", .sigil = '%', .name = "a"},
      {.text = "%a//", .sigil = '%', .name = "a"},
      {.text = "^bb1// c\n(%x: i32)", .sigil = '^', .name = "bb1"},
      {.text = "%b:2// two", .sigil = '%', .name = "b"},
      // Suffix-identifier bytes, `-` included; digits alone after a digit.
      {.text = "%x.y$z-1_", .sigil = '%', .name = "x.y$z-1_"},
      {.text = "%12abc", .sigil = '%', .name = "12"},
      {.text = "%-", .sigil = '%', .name = "-"},
      {.text = "%/a", .sigil = '%', .name = ""},
      {.text = "%\xc3\xa9", .sigil = '%', .name = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_identifier(c.text, c.sigil), c.name);
  }
}

TEST(ArgumentTypeTest, TakesTheTextAfterTheColonWithoutTheLocation) {
  EXPECT_EQ(argument_type("%a : i32 loc(#l)"), "i32");
  EXPECT_EQ(argument_type("%a: tensor<4xf32>"), "tensor<4xf32>");
  // Without a colon a placeholder is returned rather than an empty text.
  EXPECT_EQ(argument_type("%a"), "<invalid>");
}

// White space is judged by character, not by byte: U+00A0 and U+3000 take several bytes in UTF-8
// and vanish whole, while both bytes of `é` stay.
TEST(CompactTest, RemovesEveryWhiteSpaceCharacter) {
  EXPECT_EQ(compact(" 42 : i32 "), "42:i32");
  EXPECT_EQ(compact("a\t\n\v\f\rb"), "ab");
  EXPECT_EQ(compact("a\u00A0b\u3000c"), "abc");
  EXPECT_EQ(compact("é x"), "éx");
}

}  // namespace
}  // namespace kavrel::semantic::values
