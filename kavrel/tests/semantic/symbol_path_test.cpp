// Printing and reading symbol paths, and splitting at the top-level arrow.

#include "semantic/values/symbol_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/values/string_literal.hpp"

namespace kavrel::semantic::values {
namespace {

// A bare component starts with a letter or an underscore and goes on with letters, digits, _, $ or
// a dot. Anything else is printed as a quoted literal.
TEST(FormatSymbolComponentTest, BareOnlyForBareIdentifiers) {
  struct Case {
    std::string_view component;
    std::string_view printed;
  };
  // Position matters: a.b and a$1 stay bare, but .a, $a and 1a are quoted. The empty name needs
  // quotes to be visible at all, and the bytes of é stay as they are inside the quotes.
  const Case cases[] = {
      {.component = "_x", .printed = "_x"},
      {.component = "a.b", .printed = "a.b"},
      {.component = "a$1", .printed = "a$1"},
      {.component = "a.b$c_1", .printed = "a.b$c_1"},
      {.component = "", .printed = R"("")"},
      {.component = "1a", .printed = R"("1a")"},
      {.component = ".a", .printed = R"(".a")"},
      {.component = "$a", .printed = R"("$a")"},
      {.component = "a-b", .printed = R"("a-b")"},
      {.component = "b c", .printed = R"("b c")"},
      {.component = "caf\xC3\xA9", .printed = "\"caf\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    EXPECT_EQ(format_symbol_component(c.component), c.printed);
  }
}

// The flag puts @ before each component, not just the first. An empty path prints as the empty
// string even with the flag set, and lists of strings and of views are both accepted.
TEST(FormatSymbolPathTest, JoinsComponentsWithOrWithoutAt) {
  const std::vector<std::string> path = {"a", "b c"};
  EXPECT_EQ(format_symbol_path(path, true), R"(@a::@"b c")");
  EXPECT_EQ(format_symbol_path(path, false), R"(a::"b c")");
  EXPECT_EQ(format_symbol_path(std::vector<std::string>{}, true), "");
  const std::vector<std::string_view> views = {"outer", "inner"};
  EXPECT_EQ(format_symbol_path(views, false), "outer::inner");
}

// The whole text has to be one path, so leftovers such as a trailing :: refuse it. White space and
// comments may stand between tokens, even between the two colons, but a single colon is no
// separator and each component needs its own @.
TEST(ParseSymbolPathTest, ReadsPathsAndRefusesEverythingElse) {
  using Path = std::vector<std::string>;
  struct Case {
    std::string_view text;
    std::optional<Path> components;
  };
  const Case cases[] = {
      {.text = "@a::@b", .components = Path{"a", "b"}},
      {.text = "@a : : @b", .components = Path{"a", "b"}},
      {.text = "  @a :: @b  ", .components = Path{"a", "b"}},
      {.text = "@a // note\n::@b", .components = Path{"a", "b"}},
      {.text = R"(@"x y"::@z)", .components = Path{"x y", "z"}},
      {.text = R"(@"\41")", .components = Path{"A"}},
      {.text = "@f", .components = Path{"f"}},
      {.text = "", .components = std::nullopt},
      {.text = "a", .components = std::nullopt},
      {.text = "@a::", .components = std::nullopt},
      {.text = "@a:@b", .components = std::nullopt},
      {.text = "@a::b", .components = std::nullopt},
      {.text = "@a @b", .components = std::nullopt},
      // Components are bytes, as MLIR's are.
      {.text = R"(@"\FF")", .components = Path{"\xFF"}},
      {.text = "@\"caf\xE9\"::@\"\\C3\\A9\"", .components = Path{"caf\xE9", "\xC3\xA9"}},
      {.text = R"(@"\q")", .components = std::nullopt},
      {.text = "@a::@b::", .components = std::nullopt},
      {.text = "\xFF", .components = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both sides are optionals, so refusals and the components read are checked alike.
    EXPECT_EQ(parse_symbol_path(c.text), c.components);
  }
}

TEST(ParseSymbolPathTest, ReadsBackEveryPrintedPath) {
  // Quotes, backslashes, @ and : are in the list so that a name can look like path syntax. Such
  // names have to be quoted, or the reader would split them in the wrong place.
  static constexpr std::string_view PIECES[] = {"a",    "_",        "Z",        "9",  ".",  "$",
                                                "-",    " ",        "\"",       "\\", "\n", "\t",
                                                "\x01", "\xC2\x85", "\xC3\xA9", "@",  ":",  "x"};
  std::mt19937 random(3108);
  // At least one component is drawn, since the empty path prints as "", which the parser refuses.
  // A component itself may be empty, because it prints as a pair of quotes.
  std::uniform_int_distribution<std::size_t> count(1, 4);
  std::uniform_int_distribution<std::size_t> length(0, 6);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::string> path(count(random));
    for (std::string& component : path) {
      for (std::size_t n = length(random); n > 0; --n) {
        component += PIECES[piece(random)];
      }
    }
    // The path is printed with @ because the parser refuses the form without it.
    const std::string printed = format_symbol_path(path, true);
    EXPECT_EQ(parse_symbol_path(printed), path) << printed;
  }
}

// An arrow counts only at bracket depth zero and outside string literals. In (i32 -> i32) -> i32
// the first arrow stands at depth 1 and is passed over; the closing bracket brings the depth back
// to 0, and the second arrow splits.
TEST(SplitArrowTest, SplitsAtTheFirstTopLevelArrow) {
  using Parts = std::pair<std::string_view, std::string_view>;
  struct Case {
    std::string_view text;
    // The two sides exclude the arrow but keep the spaces around it. Two empty sides, as for a
    // lone ->, differ from an empty optional, which means that no arrow was found.
    std::optional<Parts> parts;
  };
  // A closer without an opener takes the depth to -1, so a > b -> c has no arrow at depth zero.
  // The > of an arrow must not count as a closer. An escaped quote does not end a string, so the
  // arrow in "\"->" stays hidden.
  const Case cases[] = {
      {.text = "(i32) -> i32", .parts = Parts{"(i32) ", " i32"}},
      {.text = "(i32 -> i32) -> i32", .parts = Parts{"(i32 -> i32) ", " i32"}},
      {.text = R"(!t<"->"> -> i32)", .parts = Parts{R"(!t<"->"> )", " i32"}},
      {.text = R"(!t<"\"->"> -> i32)", .parts = Parts{R"(!t<"\"->"> )", " i32"}},
      {.text = "(i32) -> (i1) -> i1", .parts = Parts{"(i32) ", " (i1) -> i1"}},
      {.text = "tensor<4xf32> -> tensor<?xf32>",
       .parts = Parts{"tensor<4xf32> ", " tensor<?xf32>"}},
      {.text = "a > b -> c", .parts = std::nullopt},
      {.text = ") -> c", .parts = std::nullopt},
      {.text = "->", .parts = Parts{"", ""}},
      {.text = "-", .parts = std::nullopt},
      {.text = "", .parts = std::nullopt},
      {.text = "(i32)", .parts = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_arrow(c.text), c.parts);
  }
}

// The depth is a signed machine word: long runs of openers or closers never
// wrap it around to zero.
TEST(SplitArrowTest, LongRunsOfBracketsNeverBringAnArrowToTheTop) {
  // The arrow is reached at depth -3,000,000 here and at +3,000,000 in the next text. A narrow
  // counter could pass through zero again on the way; a 16-bit one would do so after 65,536
  // brackets.
  const std::string closers = std::string(3'000'000, ')') + " -> i32";
  EXPECT_EQ(split_arrow(closers), std::nullopt);
  const std::string openers = std::string(3'000'000, '(') + " -> i32";
  EXPECT_EQ(split_arrow(openers), std::nullopt);
  // The counterpart to the two refusals: the depth climbs to 100,000 and comes back to exactly
  // zero, so long nesting by itself does not prevent a split.
  const std::string balanced = std::string(100'000, '(') + std::string(100'000, ')') + "->x";
  const auto parts = split_arrow(balanced);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->second, "x");
}

}  // namespace
}  // namespace kavrel::semantic::values
