// Predicates built with and, or and not: the flattened member lists, the
// depth and size arithmetic, the nesting limit and the first error winning.

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "query/builder/predicate.hpp"
#include "query/model_fixtures.hpp"

namespace kavrel::query::builder {
namespace {

namespace m = model::fixtures;
using MP = model::Predicate;

// Wraps `inner` in `count` negations. Each adds one to depth and size, so a leaf at depth 1 with
// 62 negations ends at depth 63. The operand is moved in each round, which spares copying the
// growing chain.
Predicate negations(Predicate inner, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    inner = ~std::move(inner);
  }
  return inner;
}

// Leaves start at one, not zero, and the expected depths and sizes in the tests below build on
// that.
TEST(BuilderPredicateTest, LeavesAreTheirModelVariantAtDepthAndSizeOne) {
  struct Case {
    Predicate built;
    MP expected;
  };
  const Case cases[] = {
      {.built = always(true), .expected = MP::Always{true}},
      {.built = always(false), .expected = MP::Always{false}},
      {.built = op("func.func"), .expected = MP::Op{"func.func"}},
      {.built = dialect("arith"), .expected = MP::Dialect{"arith"}},
      {.built = result_type("i32"), .expected = MP::ResultType{"i32"}},
      {.built = has_attr("sym_name"), .expected = MP::HasAttr{"sym_name"}},
      {.built = string_attr_eq("sym_name", "main"),
       .expected = MP::StringAttrEq{"sym_name", "main"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.built.predicate, c.expected);
    EXPECT_EQ(c.built.depth, 1U);
    EXPECT_EQ(c.built.size, 1U);
    EXPECT_FALSE(c.built.error);
  }
}

TEST(BuilderPredicateTest, CombinationsFlattenAndCountDepthAndSize) {
  // Each call makes a new leaf, so the cases share no operand.
  const auto a = [] { return op("a"); };
  const auto b = [] { return op("b"); };
  const auto c3 = [] { return op("c"); };
  const auto d = [] { return op("d"); };
  struct Case {
    const char* name;
    Predicate built;
    MP expected;
    std::size_t depth;
    std::size_t size;
  };
  // Depth follows the flattened shape, but size counts the operators as they were written. In `(a
  // & b) & c` the three leaves share one list, so depth stays 2, while size is 3 + 1 + 1 = 5
  // although the model holds four nodes. Only a list of the same operator is merged: in `(a | b) &
  // c` the disjunction stays a single member, and depth becomes 3.
  const Case cases[] = {
      {.name = "a & b",
       .built = a() & b(),
       .expected = MP::All{m::members(m::op("a"), m::op("b"))},
       .depth = 2,
       .size = 3},
      {.name = "(a & b) & c",
       .built = (a() & b()) & c3(),
       .expected = MP::All{m::members(m::op("a"), m::op("b"), m::op("c"))},
       .depth = 2,
       .size = 5},
      {.name = "a & (b & c)",
       .built = a() & (b() & c3()),
       .expected = MP::All{m::members(m::op("a"), m::op("b"), m::op("c"))},
       .depth = 2,
       .size = 5},
      {.name = "(a & b) & (c & d)",
       .built = (a() & b()) & (c3() & d()),
       .expected = MP::All{m::members(m::op("a"), m::op("b"), m::op("c"), m::op("d"))},
       .depth = 2,
       .size = 7},
      {.name = "(a | b) & c",
       .built = (a() | b()) & c3(),
       .expected = MP::All{m::members(MP::Any{m::members(m::op("a"), m::op("b"))}, m::op("c"))},
       .depth = 3,
       .size = 5},
      {.name = "(a | b) | (c & d)",
       .built = (a() | b()) | (c3() & d()),
       .expected =
           MP::Any{m::members(m::op("a"), m::op("b"), MP::All{m::members(m::op("c"), m::op("d"))})},
       .depth = 3,
       .size = 7},
      {.name = "~a", .built = ~a(), .expected = m::negation(m::op("a")), .depth = 2, .size = 2},
      {.name = "~~a: two negations",
       .built = ~~a(),
       .expected = m::negation(m::negation(m::op("a"))),
       .depth = 3,
       .size = 3},
      {.name = "~(a & b)",
       .built = ~(a() & b()),
       .expected = m::negation(MP::All{m::members(m::op("a"), m::op("b"))}),
       .depth = 3,
       .size = 4},
      {.name = "~(a & b) & c: a negated conjunction is not flattened",
       .built = ~(a() & b()) & c3(),
       .expected = MP::All{m::members(m::negation(MP::All{m::members(m::op("a"), m::op("b"))}),
                                      m::op("c"))},
       .depth = 4,
       .size = 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built.predicate, c.expected);
    EXPECT_EQ(c.built.depth, c.depth);
    EXPECT_EQ(c.built.size, c.size);
    EXPECT_FALSE(c.built.error);
  }
}

TEST(BuilderPredicateTest, SixtyTwoNegationsFitAndTheSixtyThirdExceedsTheLimit) {
  const Predicate fits = negations(op("a"), 62);
  EXPECT_EQ(fits.depth, 63U);
  EXPECT_EQ(fits.size, 63U);
  EXPECT_FALSE(fits.error);
  EXPECT_EQ(fits.predicate.kind(), MP::Kind::Not);

  // `fits` is a named constant, so it is copied, not consumed, and serves again below. Past the
  // limit the model becomes `Always{false}`, but depth and size go on counting as if the negation
  // had been built.
  const Predicate exceeds = ~fits;
  EXPECT_EQ(exceeds.depth, 64U);
  EXPECT_EQ(exceeds.size, 64U);
  EXPECT_EQ(exceeds.error, PREDICATE_NESTING_LIMIT_EXCEEDED);
  EXPECT_EQ(exceeds.predicate, MP(MP::Always{false}));

  // A new conjunction sits above its deepest operand: the larger of 63 and 1, plus one, is 64.
  // Thus combining can cross the limit just as negating can.
  const Predicate combined = fits & op("b");
  EXPECT_EQ(combined.depth, 64U);
  EXPECT_EQ(combined.error, PREDICATE_NESTING_LIMIT_EXCEEDED);
  EXPECT_EQ(combined.predicate, MP(MP::Always{false}));

  // A conjunction at the limit absorbs further members without deepening.
  Predicate wide = negations(op("a"), 61) & op("b");
  // 61 negations put the leaf at depth 62, and the conjunction on top brings it to exactly 63, the
  // last depth allowed.
  ASSERT_EQ(wide.depth, 63U);
  wide = std::move(wide) & op("c") & op("d");
  EXPECT_EQ(wide.depth, 63U);
  EXPECT_FALSE(wide.error);
}

TEST(BuilderPredicateTest, AnErrorTravelsAndTheFirstOneWins) {
  // 63 negations on a leaf give depth and size 64, the starting point for the sums below.
  const Predicate bad = negations(op("a"), 63);
  ASSERT_EQ(bad.error, PREDICATE_NESTING_LIMIT_EXCEEDED);

  Predicate left_error = bad & op("b");
  EXPECT_EQ(left_error.error, PREDICATE_NESTING_LIMIT_EXCEEDED);
  // The counts continue from the failed operand: depth is 64 + 1, and size is 64 + 1 + 1 = 66.
  // They do not restart from the `Always{false}` that replaced the model.
  EXPECT_EQ(left_error.depth, 65U);
  EXPECT_EQ(left_error.size, 66U);
  EXPECT_EQ(left_error.predicate, MP(MP::Always{false}));

  // A single error wins from either side, so the left operand counts first only when both have
  // one.
  const Predicate right_error = op("b") | bad;
  EXPECT_EQ(right_error.error, PREDICATE_NESTING_LIMIT_EXCEEDED);
  EXPECT_EQ(right_error.predicate, MP(MP::Always{false}));

  // The error is a value like any other: later operations keep it.
  const Predicate negated = ~left_error;
  EXPECT_EQ(negated.error, PREDICATE_NESTING_LIMIT_EXCEEDED);
  EXPECT_EQ(negated.depth, 66U);

  // The text travels unchanged, whichever text it is: the left operand's
  // error wins over the right one's.
  Predicate first = op("x");
  // Set by hand, because predicates that really exceeded the limit would carry the same text and
  // could not show which operand's error was kept.
  first.error = "first";
  first.predicate = MP::Always{false};
  Predicate second = op("y");
  second.error = "second";
  second.predicate = MP::Always{false};
  EXPECT_EQ((first & second).error, "first");
  // The operands are swapped, which shows that position decides and not the text or the order of
  // construction.
  EXPECT_EQ((second | first).error, "second");
  EXPECT_EQ((op("z") & second).error, "second");
}

TEST(BuilderPredicateTest, SizesSaturate) {
  Predicate huge = op("a");
  // One below the maximum separates the two cases. The conjunction needs this size + 1 + 1, which
  // would wrap around to 0 without saturation. The negation needs only one more and reaches the
  // maximum exactly.
  huge.size = std::numeric_limits<std::size_t>::max() - 1;
  EXPECT_EQ((huge & op("b")).size, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ((~huge).size, std::numeric_limits<std::size_t>::max());
}

}  // namespace
}  // namespace kavrel::query::builder
