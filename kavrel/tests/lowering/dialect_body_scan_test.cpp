// The scanners that cut value spellings pass over the body of a dialect
// attribute or type whole, as the lexer reads it: a comment marker, a
// bracket, a comma, a quote or `loc(` inside one cuts nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/text_scan.hpp"

namespace kavrel::semantic::values {
namespace {

using Pieces = std::vector<std::string_view>;

// `text` with every byte the tracker skips written as `.`.
std::string skipped(std::string_view text, bool strings) {
  // One tracker serves one text and is asked about its indices in ascending order from 0, so what
  // it remembers of an open string or body cannot carry over into the next case.
  LiteralTracker literals(strings);
  std::string shown(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (literals.skips(text, i)) {
      shown[i] = '.';
    }
  }
  return shown;
}

TEST(LiteralTracker, SkipsStringsAndDialectBodies) {
  struct Case {
    std::string_view text;
    // When false, a string outside a body stays in view, while one inside a body is still hidden
    // with it: `"a" #e<"b">` gives `"a" #e` and five dots for `<"b">`.
    bool strings;
    std::string_view shown;
  };
  // A body opens where `<` directly follows the name: `#a.b <x>` has none because of the space,
  // nor has `%x#0<1>`, where a digit follows the `#`. A closer of the wrong kind ends the
  // skipping, so `#a.b<(>)>` hides just `<(`, whereas a body that runs out of text stays hidden to
  // the end.
  const Case cases[] = {
      {.text = "#a.b<x//y>, z", .strings = true, .shown = "#a.b......, z"},
      {.text = "!a<\"x>\">y", .strings = true, .shown = "!a......y"},
      {.text = "\"#a<\" b", .strings = true, .shown = "..... b"},
      {.text = "#a.b<(>)>", .strings = true, .shown = "#a.b..>)>"},
      {.text = "#a.b<x", .strings = true, .shown = "#a.b.."},
      {.text = "#a.b <x>", .strings = true, .shown = "#a.b <x>"},
      {.text = "%x#0<1>", .strings = true, .shown = "%x#0<1>"},
      {.text = "x#y<1>", .strings = true, .shown = "x#y..."},
      {.text = "tensor<4xf32, #e.x<a>>", .strings = true, .shown = "tensor<4xf32, #e.x...>"},
      {.text = "\"a\" #e<\"b\">", .strings = false, .shown = "\"a\" #e....."},
      // A string ends at its quote, an escaped one excepted, and a body may
      // follow it at once.
      {.text = "\"a\\\"b\"#e<1>,", .strings = true, .shown = "......#e...,"},
      {.text = "\"a\"!e<1>", .strings = false, .shown = "\"a\"!e..."},
      // A second sigil starts a name of its own; a sigil or a name at the end
      // of the text starts no body.
      {.text = "#a#b<1>", .strings = true, .shown = "#a#b..."},
      {.text = "x, #", .strings = true, .shown = "x, #"},
      {.text = "!a.b", .strings = true, .shown = "!a.b"},
      {.text = "\"open", .strings = true, .shown = "....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(skipped(c.text, c.strings), c.shown);
  }
}

TEST(DialectBodyScan, Splitting) {
  struct Case {
    const char* what;
    Pieces (*split)(std::string_view);
    std::string_view input;
    Pieces pieces;
  };
  const auto types = [](std::string_view text) { return split_types(text); };
  const auto commas = [](std::string_view text) { return split_top_level_commas(text); };
  const auto entries = [](std::string_view text) { return split_dictionary_entries(text); };
  // The outer parentheses of a type list are dropped and the pieces come back trimmed. In
  // `(!a.b<"x>y", z>, i1)` the quoted `>` does not close the body, so the comma after the string
  // cuts nothing and two types come out, not three.
  const Case cases[] = {
      {"a closer in a string", types, "(!a.b<\"x>y\", z>, i1)", {"!a.b<\"x>y\", z>", "i1"}},
      {"a comparison in a body", types, "!a.b<x<=y>>, i1", {"!a.b<x<=y>>", "i1"}},
      {"a quote in an encoding", commas, "4xf32, #e.x<\"a>b\", c>", {"4xf32", "#e.x<\"a>b\", c>"}},
      {"a comment marker in a body", entries, "p = #foo.x<a//b>, q = 1",
       {"p = #foo.x<a//b>", "q = 1"}},
      {"a line break after the marker", entries, "p = #foo.x<a//b\n>, q = 1",
       {"p = #foo.x<a//b\n>", "q = 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.split(c.input), c.pieces);
  }
}

TEST(DialectBodyScan, Positions) {
  // The text starts just past its opening parenthesis, and the answer is an index into it:
  // `#a.b<a<=b>>` fills 0 to 10, so the closer is at 11.
  EXPECT_EQ(matching_delimiter("#a.b<a<=b>>) x", '(', ')'), std::optional<std::size_t>(11));
  EXPECT_EQ(argument_type("%a : tensor<4xf32, #x.y<inloc(#l)b>> loc(#m)"),
            "tensor<4xf32, #x.y<inloc(#l)b>>");
  EXPECT_EQ(argument_type("%a : !x.y<loc(\"f\":1:2)>"), "!x.y<loc(\"f\":1:2)>");
  // The halves are not trimmed: the space on either side of the arrow stays with its half.
  const std::pair<std::string_view, std::string_view> arrow{"(!a.b<\"->\", c->d>) ", " i32"};
  EXPECT_EQ(split_arrow("(!a.b<\"->\", c->d>) -> i32"), std::optional(arrow));

  struct End {
    std::string_view spelling;
    // One past the last byte of the value. Empty when the body is not closed, either because the
    // text ends or because, as in `#a.b<x)>`, a closer of another kind comes first.
    std::optional<std::size_t> end;
  };
  const End ends[] = {
      {.spelling = "#a.b<x>", .end = 7},
      {.spelling = "#a.b", .end = 4},
      {.spelling = "#a.b<x", .end = std::nullopt},
      {.spelling = "#a.b<a<=b>> : i32", .end = 11},
      {.spelling = "!a.b<\"x>\"> y", .end = 10},
      {.spelling = "#a.b<x)>", .end = std::nullopt},
  };
  for (const End& c : ends) {
    SCOPED_TRACE(std::string(c.spelling));
    EXPECT_EQ(dialect_value_end(c.spelling), c.end);
  }

  struct Find {
    std::string_view text;
    std::string_view needle;
    // Offset of the first match outside strings and bodies, or npos: in `#a.b<//> // c` the match
    // at 5 is passed over for the one at 9.
    std::size_t at;
  };
  const Find finds[] = {
      {.text = "#a.b<//> // c", .needle = "//", .at = 9},
      {.text = "\"//\" //", .needle = "//", .at = 5},
      {.text = "#a.b<//>", .needle = "//", .at = std::string_view::npos},
      {.text = "i32 loc(#l)", .needle = "loc(", .at = 4},
  };
  for (const Find& c : finds) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(find_outside_literals(c.text, c.needle), c.at);
  }
}

TEST(DialectBodyScan, RegisteredTextCuts) {
  using lowering::argument_type;
  EXPECT_EQ(argument_type("%a: !x.y<a loc(b)> loc(#m)", std::nullopt),
            std::optional<std::string_view>("!x.y<a loc(b)>"));
  EXPECT_EQ(lowering::split_top_level("!x.y<\"a,b\", c>, i32"),
            (Pieces{"!x.y<\"a,b\", c>", "i32"}));
  // Unlike the function of that name tested above, this one is given the index of the opener, here
  // 0. The brace at 11 is in a string inside a body, so the answer is 14.
  EXPECT_EQ(lowering::matching_delimiter("{a = #x.y<\"}\">} x", 0, '{', '}'),
            std::optional<std::size_t>(14));
}

}  // namespace
}  // namespace kavrel::semantic::values
