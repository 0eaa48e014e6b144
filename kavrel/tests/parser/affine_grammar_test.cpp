// Affine maps, integer sets and affine expressions.

#include <gtest/gtest.h>

#include <string>

#include "grammar_case_support.hpp"

namespace kavrel::parser::testing {
namespace {

// Maps and sets are read through the type grammar, the same entry for both tables. The wrapper
// gives it the plain function form that the case helpers call.
grammar::Result<bool> parse_type(grammar::Parser& parser) { return parser.type_syntax(0); }

// In a tree, parentheses hold the children and `!` marks a faulty node. A name or number is an
// expression without children, so `d0 + s0 * 2` has two children and the second, the product, has
// two of its own. Parentheses in the source add a node, while the sign in `- d0` adds none.
// `consumed` shows how far reading went: `(d0 d1)` stops before `d1`.
const DirectCase MAP_CASES[] = {
    {.name = "dimensions, symbols and two results",
     .text = "affine_map<(d0, d1)[s0] -> (d0 + s0, d1 * 2)>",
     .tree = "AffineMap(AffineExpression(AffineExpression AffineExpression) "
             "AffineExpression(AffineExpression AffineExpression))",
     .consumed = "affine_map<(d0, d1)[s0] -> (d0 + s0, d1 * 2)>"},
    {.name = "no results",
     .text = "affine_map<(d0) -> ()>",
     .tree = "AffineMap",
     .consumed = "affine_map<(d0) -> ()>"},
    {.name = "only a symbol list",
     .text = "affine_map<[s0] -> (s0)>",
     .tree = "AffineMap(AffineExpression)",
     .consumed = "affine_map<[s0] -> (s0)>"},
    {.name = "multiplication binds tighter",
     .text = "affine_map<(d0)[s0] -> (d0 + s0 * 2)>",
     .tree = "AffineMap(AffineExpression(AffineExpression AffineExpression(AffineExpression "
             "AffineExpression)))",
     .consumed = "affine_map<(d0)[s0] -> (d0 + s0 * 2)>"},
    {.name = "equal precedence associates to the left",
     .text = "affine_map<(d0) -> (d0 floordiv 2 mod 3)>",
     .tree = "AffineMap(AffineExpression(AffineExpression(AffineExpression AffineExpression) "
             "AffineExpression))",
     .consumed = "affine_map<(d0) -> (d0 floordiv 2 mod 3)>"},
    {.name = "parentheses group",
     .text = "affine_map<(d0, d1) -> ((d0 + d1) ceildiv 4)>",
     .tree = "AffineMap(AffineExpression(AffineExpression(AffineExpression(AffineExpression "
             "AffineExpression)) AffineExpression))",
     .consumed = "affine_map<(d0, d1) -> ((d0 + d1) ceildiv 4)>"},
    {.name = "negated group",
     .text = "affine_map<(d0) -> (-(d0))>",
     .tree = "AffineMap(AffineExpression(AffineExpression(AffineExpression)))",
     .consumed = "affine_map<(d0) -> (-(d0))>"},
    {.name = "negated operand",
     .text = "affine_map<(d0) -> (- d0, d0 - 1)>",
     .tree = "AffineMap(AffineExpression AffineExpression(AffineExpression AffineExpression))",
     .consumed = "affine_map<(d0) -> (- d0, d0 - 1)>"},
    {.name = "keywords as names",
     .text = "affine_map<(mod, i32) -> (mod mod i32)>",
     .tree = "AffineMap(AffineExpression(AffineExpression AffineExpression))",
     .consumed = "affine_map<(mod, i32) -> (mod mod i32)>"},
    {.name = "operator without right operand",
     .text = "affine_map<(d0) -> (d0 +)>",
     .tree = "AffineMap(AffineExpression!(AffineExpression))",
     .diagnostics = "Syntax')' Syntax')'",
     .consumed = "affine_map<(d0) -> (d0 +)>"},
    {.name = "group left open",
     .text = "affine_map<(d0) -> ((d0>",
     .tree = "AffineMap!(AffineExpression!(AffineExpression))",
     .diagnostics = "Syntax'>'",
     .clean = false,
     .consumed = "affine_map<(d0) -> ((d0>"},
    {.name = "two operands in a row",
     .text = "affine_map<(d0) -> (d0 d1)>",
     .tree = "AffineMap!(AffineExpression)",
     .diagnostics = "Syntax'd1' Syntax'd1'",
     .clean = false,
     .consumed = "affine_map<(d0) -> (d0 "},
    {.name = "minus without operand",
     .text = "affine_map<(d0) -> (-)>",
     .tree = "AffineMap(AffineExpression!(AffineExpression!))",
     .diagnostics = "Syntax')'",
     .consumed = "affine_map<(d0) -> (-)>"},
    {.name = "missing arrow",
     .text = "affine_map<(d0) (d0)>",
     .tree = "AffineMap!(AffineExpression)",
     .diagnostics = "Syntax'('",
     .clean = false,
     .consumed = "affine_map<(d0) (d0)>"},
    {.name = "dimension list without parentheses",
     .text = "affine_map<d0 -> (d0)>",
     .tree = "AffineMap!(AffineExpression)",
     .diagnostics = "Syntax'd0' Syntax'->'",
     .clean = false,
     .consumed = "affine_map<d0 -> (d0)>"},
};

TEST(AffineGrammar, Maps) {
  for (const auto& c : MAP_CASES) {
    // Tree, diagnostics and consumed text are checked together, since a faulty map can still be
    // read to its end.
    check_direct_case(c, parse_type);
  }
}

// The two characters of a comparison must touch: `> =` ends the reading there, while a single `=`
// is reported but its right operand is still read. A fault also marks what follows it, so in `d0 =
// 0, d0 >= 1` the second constraint is flagged although it is well formed, and a broken header
// flags the constraint behind it.
const DirectCase SET_CASES[] = {
    {.name = "two constraints",
     .text = "affine_set<(d0) : (d0 >= 0, d0 == 1)>",
     .tree = "IntegerSet(AffineConstraint(AffineExpression AffineExpression) "
             "AffineConstraint(AffineExpression AffineExpression))",
     .consumed = "affine_set<(d0) : (d0 >= 0, d0 == 1)>"},
    {.name = "less or equal with symbols",
     .text = "affine_set<(d0)[s0] : (d0 - s0 <= 0)>",
     .tree = "IntegerSet(AffineConstraint(AffineExpression(AffineExpression AffineExpression) "
             "AffineExpression))",
     .consumed = "affine_set<(d0)[s0] : (d0 - s0 <= 0)>"},
    {.name = "blank inside the comparison",
     .text = "affine_set<(d0) : (d0 > = 0)>",
     .tree = "IntegerSet!(AffineConstraint!(AffineExpression))",
     .diagnostics = "Syntax' ' Syntax'=' Syntax'=' Syntax'='",
     .clean = false,
     .consumed = "affine_set<(d0) : (d0 > "},
    {.name = "single equal sign",
     .text = "affine_set<(d0) : (d0 = 0)>",
     .tree = "IntegerSet!(AffineConstraint!(AffineExpression AffineExpression))",
     .diagnostics = "Syntax' '",
     .clean = false,
     .consumed = "affine_set<(d0) : (d0 = 0)>"},
    {.name = "later constraints inherit the fault",
     .text = "affine_set<(d0) : (d0 = 0, d0 >= 1)>",
     .tree = "IntegerSet!(AffineConstraint!(AffineExpression AffineExpression) "
             "AffineConstraint!(AffineExpression AffineExpression))",
     .diagnostics = "Syntax' '",
     .clean = false,
     .consumed = "affine_set<(d0) : (d0 = 0, d0 >= 1)>"},
    {.name = "malformed header flags every constraint",
     .text = "affine_set<(d0) (d0 >= 0)>",
     .tree = "IntegerSet!(AffineConstraint!(AffineExpression AffineExpression))",
     .diagnostics = "Syntax'('",
     .clean = false,
     .consumed = "affine_set<(d0) (d0 >= 0)>"},
    {.name = "missing comparison",
     .text = "affine_set<(d0) : (d0)>",
     .tree = "IntegerSet!(AffineConstraint!(AffineExpression))",
     .diagnostics = "Syntax')'",
     .clean = false,
     .consumed = "affine_set<(d0) : (d0)>"},
    {.name = "empty set",
     .text = "affine_set<() : ()>",
     .tree = "IntegerSet",
     .consumed = "affine_set<() : ()>"},
};

TEST(AffineGrammar, Sets) {
  for (const auto& c : SET_CASES) {
    // Sets use the same entry as maps, so it is the leading keyword that has to select the integer
    // set grammar.
    check_direct_case(c, parse_type);
  }
}

// The groups go inside the parentheses of the result list, which are not counted in `depth`: a
// depth of 1 gives `affine_map<(d0) -> ((d0))>`.
std::string grouped(std::size_t depth) {
  return "affine_map<(d0) -> (" + std::string(depth, '(') + "d0" + std::string(depth, ')') + ")>";
}

// An expression may hold 64 open parentheses; the 65th ends it.
TEST(AffineGrammar, GroupLimit) {
  // The largest nesting allowed must pass without any trace of the limit: clean, no diagnostics,
  // and consumed to the last character.
  const DirectRun fits = run_direct(grouped(64), parse_type);
  EXPECT_TRUE(fits.clean);
  EXPECT_TRUE(fits.diagnostics.empty());
  EXPECT_EQ(fits.consumed, grouped(64));

  const DirectRun refused = run_direct(grouped(65), parse_type);
  // The next check reads the first diagnostic, so an empty list has to stop the test here.
  ASSERT_FALSE(refused.diagnostics.empty());
  // The text before the groups is 20 characters long, so the 64 accepted parentheses lie at
  // offsets 20 to 83 and the refused one at 84.
  const auto first_refused =
      static_cast<std::uint32_t>(std::string("affine_map<(d0) -> (").size() + 64);
  // Only the first diagnostic is pinned to a place. Further ones may follow from the closing
  // parentheses left over, and their number is not part of the rule.
  EXPECT_EQ(refused.diagnostics[0].range.start, first_refused);
  ASSERT_NE(refused.tree, nullptr);
  // Refusing the group must still leave a tree that passes its own verification, so that users of
  // a faulty parse can walk it.
  EXPECT_TRUE(refused.tree->verify().has_value());
}

// Affine values reached through attributes and memref layouts.
const GrammarCase FILE_CASES[] = {
    {.name = "map alias",
     .text = "affine_map<(d0, d1) -> (d1, d0)>",
     .tree = "TypeAttribute(AffineMap(AffineExpression AffineExpression))"},
    {.name = "set alias",
     .text = "affine_set<(d0) : (d0 - 10 >= 0)>",
     .tree = "TypeAttribute(IntegerSet(AffineConstraint(AffineExpression(AffineExpression "
             "AffineExpression) AffineExpression)))"},
    {.name = "faulty map flags the type attribute",
     .text = "affine_map<(d0) -> (d0)",
     .tree = "TypeAttribute!(AffineMap!(AffineExpression))",
     .diagnostics = "Syntax''"},
};

// Here the values are reached from a whole file, which puts a type attribute around each map or
// set. A map without its closing `>` flags itself and that attribute, but not the expression
// inside, which was complete.
TEST(AffineGrammar, ThroughTheFileGrammar) {
  for (const auto& c : FILE_CASES) {
    // These cases need the file grammar's checker, because `parse_type` would start at the map
    // itself and never build the attribute around it.
    check_grammar_case(c);
  }
}

}  // namespace
}  // namespace kavrel::parser::testing
