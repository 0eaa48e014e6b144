// The text cuts of the registered lowerings.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/lowering/registered/text_splitting.hpp"

namespace kavrel::semantic::lowering {
namespace {

TEST(RegisteredTextSplitting, MatchingDelimiter) {
  struct Case {
    std::string_view text;
    // The scan may start before the opener: from the blank at 5 in `x (a) (b)` it finds the second
    // pair. A start past the end of the text finds nothing.
    std::size_t start;
    char opener;
    char closer;
    // The offset counts from the start of the text, not from `start`, so the second pair of `x (a)
    // (b)` gives 8 and not 3.
    std::optional<std::size_t> found;
  };
  // The match is the closer that brings the depth from one back to zero: in `(a, (b), c) d` the
  // one at 6 only returns to one, and the one at 10 is found. Quoted delimiters do not count, and
  // an escaped quote does not end its string.
  const Case cases[] = {
      {.text = "(a, (b), c) d", .start = 0, .opener = '(', .closer = ')', .found = 10},
      {.text = "x (a) (b)", .start = 5, .opener = '(', .closer = ')', .found = 8},
      {.text = "(a \")\" b)", .start = 0, .opener = '(', .closer = ')', .found = 8},
      {.text = "(a \"\\\")\" b)", .start = 0, .opener = '(', .closer = ')', .found = 10},
      {.text = "{a = {b}}", .start = 0, .opener = '{', .closer = '}', .found = 8},
      {.text = "(a, (b)", .start = 0, .opener = '(', .closer = ')', .found = std::nullopt},
      // A closer before any opener drops below zero, so the later pair no
      // longer balances at level one.
      {.text = ") (a)", .start = 0, .opener = '(', .closer = ')', .found = std::nullopt},
      {.text = "", .start = 0, .opener = '(', .closer = ')', .found = std::nullopt},
      {.text = "(a)", .start = 7, .opener = '(', .closer = ')', .found = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(matching_delimiter(c.text, c.start, c.opener, c.closer), c.found);
  }
}

TEST(RegisteredTextSplitting, SplitTopLevel) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> pieces;
  };
  // Pieces are trimmed. An empty piece before a comma is kept, so `a,, b` gives three pieces and a
  // lone comma gives one empty piece. What follows the last comma is dropped when blank, so `a,`
  // gives just `a`. Callers that count pieces depend on this difference.
  const Case cases[] = {
      {.text = "a, b", .pieces = {"a", "b"}},
      {.text = "a,, b", .pieces = {"a", "", "b"}},
      {.text = "a,", .pieces = {"a"}},
      {.text = " a , ", .pieces = {"a"}},
      {.text = "", .pieces = {}},
      {.text = "   ", .pieces = {}},
      {.text = ",", .pieces = {""}},
      {.text = "tensor<2x3xf32>, memref<4xi8, 1>", .pieces = {"tensor<2x3xf32>", "memref<4xi8, 1>"}},
      {.text = "(i32, i32) -> i32, f32", .pieces = {"(i32, i32) -> i32", "f32"}},
      {.text = "i32 {a = [1, 2]}, f32 {b = \"x,y\"}",
       .pieces = {"i32 {a = [1, 2]}", "f32 {b = \"x,y\"}"}},
      // `>` never takes the depth below zero, so a stray one splits on.
      {.text = "a > b, c", .pieces = {"a > b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split_top_level(c.text), c.pieces);
  }
}

TEST(RegisteredTextSplitting, SplitTopLevelTo) {
  using Pair = std::pair<std::string_view, std::string_view>;
  struct Case {
    std::string_view text;
    // The two sides are not trimmed: the blanks around the word stay with them, as in `i32 ` and `
    // i64`. A caller that wants bare types has to trim them.
    std::optional<Pair> found;
  };
  // The word needs white space on both sides, which may be a tab or a line break. At the very
  // start or end of the text it is refused, as are `tox` and `xto`. Inside brackets or strings it
  // is skipped, so `!a<b to c> to i64` is cut at the second one.
  const Case cases[] = {
      {.text = "i32 to i64", .found = Pair{"i32 ", " i64"}},
      {.text = "vector<4xi32>\tto\nvector<4xi64>", .found = Pair{"vector<4xi32>\t", "\nvector<4xi64>"}},
      {.text = "to i64", .found = std::nullopt},
      {.text = "i32 to", .found = std::nullopt},
      {.text = "i32 tox i64", .found = std::nullopt},
      {.text = "i32 xto i64", .found = std::nullopt},
      {.text = "!a<b to c> to i64", .found = Pair{"!a<b to c> ", " i64"}},
      {.text = "!a<\" to \"> to i64", .found = Pair{"!a<\" to \"> ", " i64"}},
      // The `>` of an arrow closes nothing.
      {.text = "(i32) -> i32 to i64", .found = Pair{"(i32) -> i32 ", " i64"}},
      {.text = "(i32 to i64)", .found = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(split_top_level_to(c.text), c.found);
  }
}

TEST(RegisteredTextSplitting, TopLevelAttribute) {
  using Found = std::pair<std::size_t, std::string_view>;
  struct Case {
    std::string_view text;
    // The offset of the opening brace comes with the text, braces included, so a caller can also
    // cut off what stands before it: for `42 {a = 1}` that is the three characters before offset
    // 3.
    std::optional<Found> found;
  };
  // Braces inside angle brackets, parentheses, square brackets or strings are passed over: in
  // `tensor<{x}> {y}` the one at 7 is nested and the one at 12 is found. Unlike
  // matching_delimiter(), this scan recovers from stray closers.
  const Case cases[] = {
      {.text = "42 {a = 1}", .found = Found{3, "{a = 1}"}},
      {.text = "i32 {a = {b}} x", .found = Found{4, "{a = {b}}"}},
      {.text = "tensor<{x}> {y}", .found = Found{12, "{y}"}},
      {.text = "(a {b}) {c}", .found = Found{8, "{c}"}},
      {.text = "\"{s}\" {t}", .found = Found{6, "{t}"}},
      {.text = "[{a}]", .found = std::nullopt},
      {.text = "i32 {a", .found = std::nullopt},
      {.text = "i32", .found = std::nullopt},
      // Closers never take the depth below zero.
      {.text = ")) {a}", .found = Found{3, "{a}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(top_level_attribute(c.text), c.found);
  }
}

TEST(RegisteredTextSplitting, TopLevelClause) {
  struct Case {
    std::string_view text;
    std::string_view word;
    // This is the text between the parentheses, with its white space kept. An empty clause gives
    // an empty text, while a missing or unclosed one gives no value, so the two must not be mixed
    // up.
    std::optional<std::string_view> found;
  };
  // White space may stand between the word and its parenthesis, as in `outs (`, but the
  // parenthesis itself is required. Those nested inside the clause are balanced, so `#e<(d0) ->
  // (d0)>` does not end it early.
  const Case cases[] = {
      {.text = " ins(%a : T) outs(%b, %c : U, V) dimensions = [1]",
       .word = "outs",
       .found = "%b, %c : U, V"},
      {.text = " ins(%a : T) outs (%b : tensor<4xf32, #e<(d0) -> (d0)>>)",
       .word = "outs",
       .found = "%b : tensor<4xf32, #e<(d0) -> (d0)>>"},
      {.text = " ins(%a : T) outs(%b : T)", .word = "ins", .found = "%a : T"},
      {.text = "\n  outs(\n    %b : T)\n", .word = "outs", .found = "\n    %b : T"},
      {.text = " outs() x", .word = "outs", .found = ""},
      // Only a clause of its own, outside every bracket and string: not a
      // longer word, a value, a key inside a dictionary or a region.
      {.text = " my_outs(%a : T) %outs(%b) outs(%c : U)", .word = "outs", .found = "%c : U"},
      {.text = " {tag = outs(%a)} \"outs(%b)\" (%x: f32) { outs(%c : U) }",
       .word = "outs",
       .found = std::nullopt},
      {.text = " outs %b : T", .word = "outs", .found = std::nullopt},
      {.text = " outs(%b : T", .word = "outs", .found = std::nullopt},
      {.text = "", .word = "outs", .found = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(top_level_clause(c.text, c.word), c.found);
  }
}

TEST(RegisteredTextSplitting, LastTopLevelColon) {
  struct Case {
    std::string_view text;
    // This chooses whether the `>` of an arrow counts as a closing bracket when it stands outside
    // every group. The two rows with `(i32) -> i32 : x` differ only in this and give 13 and no
    // value.
    ArrowBracket arrow;
    std::optional<std::size_t> found;
  };
  // Colons inside brackets, dictionaries and strings do not count. In `%a {b = 1 : i8} : i32` the
  // one at 10 is nested and the one at 16 is found; without the outer one there is no value at
  // all.
  const Case cases[] = {
      {.text = "%a : i32", .arrow = ArrowBracket::Ignored, .found = 3},
      {.text = "%a {b = 1 : i8} : i32", .arrow = ArrowBracket::Ignored, .found = 16},
      {.text = "%a : memref<4xf32, strided<[1], offset: ?>>", .arrow = ArrowBracket::Ignored,
       .found = 3},
      {.text = "%a : !t<\":\">", .arrow = ArrowBracket::Ignored, .found = 3},
      {.text = "%a {b = 1 : i8}", .arrow = ArrowBracket::Ignored, .found = std::nullopt},
      {.text = "(i32) -> i32 : x", .arrow = ArrowBracket::Ignored, .found = 13},
      // Counting the arrow's `>` leaves the rest of the text below depth 0.
      {.text = "(i32) -> i32 : x", .arrow = ArrowBracket::ClosesOutsideGroups,
       .found = std::nullopt},
      // An arrow inside a dictionary, a type's brackets or a list is no
      // trailer's: the colon after the group still stands at depth 0.
      {.text = "%a {t.x = (i32) -> i32} : i32", .arrow = ArrowBracket::ClosesOutsideGroups,
       .found = 24},
      {.text = "%a {t.x = affine_map<(d0) -> (d0)>} : i32",
       .arrow = ArrowBracket::ClosesOutsideGroups, .found = 36},
      {.text = "%a {t.x = [(i32) -> i32]} : i32", .arrow = ArrowBracket::ClosesOutsideGroups,
       .found = 26},
      {.text = "%a : memref<4xf32, affine_map<(d0) -> (d0)>>",
       .arrow = ArrowBracket::ClosesOutsideGroups, .found = 3},
      {.text = "", .arrow = ArrowBracket::Ignored, .found = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(last_top_level_colon(c.text, c.arrow), c.found);
  }
}

TEST(RegisteredTextSplitting, ArgumentType) {
  struct Case {
    std::string_view argument;
    // The dictionary is handed in, and its place in the argument decides whether it ends the type.
    // In `{q}%a: f32` it stands at 0, before the colon at 5, so the type runs on to the end.
    std::optional<std::string_view> dictionary;
    std::optional<std::string_view> type;
  };
  const Case cases[] = {
      {.argument = "%a: i32", .dictionary = std::nullopt, .type = "i32"},
      {.argument = "%a : memref<4xf32, 1> {x = 1}", .dictionary = "{x = 1}",
       .type = "memref<4xf32, 1>"},
      {.argument = "%a: i32 loc(\"f\":1:2)", .dictionary = std::nullopt, .type = "i32"},
      {.argument = "%a: i32 {b} loc(unknown)", .dictionary = "{b}", .type = "i32"},
      {.argument = "%a", .dictionary = std::nullopt, .type = std::nullopt},
      // A dictionary text that comes before the colon does not end the type.
      {.argument = "{q}%a: f32", .dictionary = "{q}", .type = "f32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.argument));
    EXPECT_EQ(argument_type(c.argument, c.dictionary), c.type);
  }
}

TEST(RegisteredTextSplitting, TypeListText) {
  // No types still need `()` so that a signature has something on that side of its arrow. One type
  // stands bare, and two or more need parentheses to stay one list.
  EXPECT_EQ(type_list_text(std::vector<std::string>{}), "()");
  EXPECT_EQ(type_list_text(std::vector<std::string>{"i32"}), "i32");
  EXPECT_EQ(type_list_text(std::vector<std::string>{"i32", "f32"}), "(i32, f32)");
  // A single entry that already has parentheses gets no second pair. The list may hold views as
  // well as strings.
  EXPECT_EQ(type_list_text(std::vector<std::string_view>{"(i1)"}), "(i1)");
}

TEST(RegisteredTextSplitting, RepetitionIsBoundedByTheText) {
  // Room for 4096 + 64 bytes per text byte, two bytes of separator a copy.
  EXPECT_TRUE(repetition_fits(0, 1'000'000, 0));
  // Two copies of 100 bytes need 2 * (100 + 2) = 204 bytes, and the limit is 4096 + 64 * 10 =
  // 4736.
  EXPECT_TRUE(repetition_fits(2, 100, 10));
  // The exact edge without any text: 1024 * (2 + 2) = 4096 still fits, and one more copy needs
  // 4100.
  EXPECT_TRUE(repetition_fits(1024, 2, 0));
  EXPECT_FALSE(repetition_fits(1025, 2, 0));
  // The same edge with text: 8448 * 2 = 16896 equals 4096 + 64 * 200. The separators count even
  // when the type itself is empty.
  EXPECT_TRUE(repetition_fits(8448, 0, 200));
  EXPECT_FALSE(repetition_fits(8449, 0, 200));
  EXPECT_FALSE(repetition_fits(4'000'000'000, 18, 30));
  // Both the size needed and the limit are too large for std::size_t here, so a wrapped product
  // must not turn this into a fit.
  EXPECT_FALSE(repetition_fits(SIZE_MAX, 0, SIZE_MAX));
  // One copy needs two bytes, so an enormous text must not make the limit come out too small.
  EXPECT_TRUE(repetition_fits(1, 0, SIZE_MAX));
}

}  // namespace
}  // namespace kavrel::semantic::lowering
