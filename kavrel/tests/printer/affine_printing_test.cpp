// Affine expressions, maps and integer sets in their canonical text.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "printer/value_print_support.hpp"
#include "printer/values/value_printer.hpp"
#include "support/document_builder.hpp"
#include "support/small_stack.hpp"

namespace kavrel::testing {
namespace {

using semantic::AffineExprId;
using semantic::ConstraintRelation;

// Builds affine expressions, maps and integer sets through a document builder, prints them by id
// with a ValuePrinter, and compares each result with the exact text wanted. An expected value is
// either a success with its text or a failure with the text already written when printing stopped,
// so the failing cases also fix how far the printer gets. Every test starts from a fresh fixture
// with its own builder, and ids are only meaningful together with the document that builder holds.
// Besides ordinary output, the tests cover brackets, ids that don't resolve, table entries
// rewritten to refer upwards, and very deep chains on a small stack.
class AffinePrintingTest : public ::testing::Test {
 protected:
  // Prints with parent precedence 0 and as a left operand, the outermost position, so no brackets
  // are put around the whole expression.
  Printed print(const AffineExprId& expression) {
    return print_both(builder.document(), [&](printer::ValuePrinter& p) {
      return p.affine_expr_prec(expression, 0, false);
    });
  }

  DocumentBuilder builder;
  // Must stay declared after builder: members are initialised in declaration order, and this one
  // takes the builder's document.
  AffineEntries a{builder.document()};
};

struct ExpressionCase {
  const char* name;
  AffineExprId expression;
  Printed expected;
};

TEST_F(AffinePrintingTest, PrecedenceAndNegation) {
  const auto d0 = a.d(0);
  const auto d1 = a.d(1);
  const auto d2 = a.d(2);
  const auto s0 = a.s(0);
  // Brackets appear where the text would otherwise read as another tree. Equal levels group to the
  // left, so (d0 + d1) + d2 needs none while d0 + (d1 + d2) keeps them. A negation encloses a
  // binary operand, which separates "- (d0 * 2)" from "- d0 * 2", where just d0 is negated.
  // Subtracting from 1 stays a difference. The smallest 64-bit constant has no positive
  // counterpart in its type, so it can't be printed as a minus sign followed by its negated value.
  const std::vector<ExpressionCase> cases = {
      {.name = "dimension", .expression = d0, .expected = ok("d0")},
      {.name = "symbol", .expression = a.s(1), .expected = ok("s1")},
      {.name = "constant", .expression = a.c(5), .expected = ok("5")},
      {.name = "negative constant", .expression = a.c(-3), .expected = ok("-3")},
      {.name = "smallest constant",
       .expression = a.c(std::numeric_limits<std::int64_t>::min()),
       .expected = ok("-9223372036854775808")},
      {.name = "left-nested sum",
       .expression = a.add(a.add(d0, d1), d2),
       .expected = ok("d0 + d1 + d2")},
      {.name = "right-nested difference",
       .expression = a.sub(d0, a.sub(d1, d2)),
       .expected = ok("d0 - (d1 - d2)")},
      {.name = "right-nested sum",
       .expression = a.add(d0, a.add(d1, d2)),
       .expected = ok("d0 + (d1 + d2)")},
      {.name = "sum under a product",
       .expression = a.mul(a.add(d0, d1), a.c(2)),
       .expected = ok("(d0 + d1) * 2")},
      {.name = "product in a sum",
       .expression = a.add(a.mul(d0, a.c(2)), s0),
       .expected = ok("d0 * 2 + s0")},
      {.name = "floordiv by a product",
       .expression = a.floordiv(d0, a.mul(s0, a.c(2))),
       .expected = ok("d0 floordiv (s0 * 2)")},
      {.name = "mod then product",
       .expression = a.mul(a.mod(d0, a.c(4)), a.c(8)),
       .expected = ok("d0 mod 4 * 8")},
      {.name = "mod of a product",
       .expression = a.mod(d0, a.mul(a.c(4), a.c(8))),
       .expected = ok("d0 mod (4 * 8)")},
      {.name = "ceildiv", .expression = a.ceildiv(d0, a.c(3)), .expected = ok("d0 ceildiv 3")},
      {.name = "negative constant added",
       .expression = a.add(d0, a.c(-5)),
       .expected = ok("d0 + -5")},
      {.name = "negation", .expression = a.neg(d0), .expected = ok("- d0")},
      {.name = "negation chain", .expression = a.neg(a.neg(d0)), .expected = ok("- - d0")},
      {.name = "negation times a constant",
       .expression = a.mul(a.neg(d0), a.c(2)),
       .expected = ok("- d0 * 2")},
      {.name = "product with a negation",
       .expression = a.mul(d0, a.neg(d1)),
       .expected = ok("d0 * - d1")},
      {.name = "negation of a sum",
       .expression = a.neg(a.add(d0, d1)),
       .expected = ok("- (d0 + d1)")},
      {.name = "negation of a product is enclosed",
       .expression = a.neg(a.mul(d0, a.c(2))),
       .expected = ok("- (d0 * 2)")},
      {.name = "negations of a difference",
       .expression = a.neg(a.neg(a.sub(d0, d1))),
       .expected = ok("- - (d0 - d1)")},
      {.name = "inside the enclosed operand",
       .expression = a.neg(a.add(a.mul(d0, a.add(d1, d2)), s0)),
       .expected = ok("- (d0 * (d1 + d2) + s0)")},
      {.name = "negation on the right of a difference",
       .expression = a.sub(d0, a.neg(d1)),
       .expected = ok("d0 - - d1")},
      {.name = "subtraction from another constant",
       .expression = a.sub(a.c(1), d0),
       .expected = ok("1 - d0")},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print(c.expression), c.expected);
  }
}

// Passes the parent's precedence and the operand side directly, without building a parent. Sums
// sit at level 1 and products at level 2; an expression is enclosed when its level is below the
// parent's, or equal to it on the right side.
TEST_F(AffinePrintingTest, ParentPrecedenceAndSide) {
  const auto sum = a.add(a.d(0), a.d(1));
  const auto product = a.mul(a.d(0), a.d(1));
  auto print_in = [&](AffineExprId e, std::uint8_t parent, bool right) {
    return print_both(builder.document(), [&](printer::ValuePrinter& p) {
      return p.affine_expr_prec(e, parent, right);
    });
  };
  EXPECT_EQ(print_in(sum, 1, false), ok("d0 + d1"));
  // Equal level on the right: without brackets, a - (d0 + d1) would read as (a - d0) + d1.
  EXPECT_EQ(print_in(sum, 1, true), ok("(d0 + d1)"));
  EXPECT_EQ(print_in(sum, 2, false), ok("(d0 + d1)"));
  EXPECT_EQ(print_in(product, 1, true), ok("d0 * d1"));
  EXPECT_EQ(print_in(product, 2, true), ok("(d0 * d1)"));
  // With parent level 0 the side makes no difference, since a product's level is higher.
  EXPECT_EQ(print_in(product, 0, true), ok("d0 * d1"));
}

// The two leading numbers are the dimension and symbol counts. With no symbols the square brackets
// are left out, whereas the round ones stay even around an empty list.
TEST_F(AffinePrintingTest, MapsAndSets) {
  const auto d0 = a.d(0);
  const auto s0 = a.s(0);
  auto print_map = [&](semantic::AffineMapId map) {
    return print_both(builder.document(),
                      [&](printer::ValuePrinter& p) { return p.affine_map(map); });
  };
  auto print_set = [&](semantic::IntegerSetId set) {
    return print_both(builder.document(),
                      [&](printer::ValuePrinter& p) { return p.integer_set(set); });
  };
  EXPECT_EQ(print_map(a.map(0, 0, {a.c(0)})), ok("affine_map<() -> (0)>"));
  EXPECT_EQ(print_map(a.map(2, 1, {a.add(d0, s0), a.d(1)})),
            ok("affine_map<(d0, d1)[s0] -> (d0 + s0, d1)>"));
  EXPECT_EQ(print_map(a.map(1, 2, {})), ok("affine_map<(d0)[s0, s1] -> ()>"));
  EXPECT_EQ(print_set(a.set(1, 1,
                            {{ConstraintRelation::greater_equal(), a.sub(d0, s0), a.c(0)},
                             {ConstraintRelation::equal(), d0, a.c(0)}})),
            ok("affine_set<(d0)[s0] : (d0 - s0 >= 0, d0 == 0)>"));
  EXPECT_EQ(print_set(a.set(2, 0, {{ConstraintRelation::less_equal(), a.d(1), d0}})),
            ok("affine_set<(d0, d1) : (d1 <= d0)>"));
  EXPECT_EQ(print_set(a.set(0, 0, {})), ok("affine_set<() : ()>"));
}

TEST_F(AffinePrintingTest, VariableLists) {
  for (const auto& [prefix, count, expected] :
       std::vector<std::tuple<char, std::uint32_t, std::string>>{
           {'d', 0, ""}, {'d', 1, "d0"}, {'s', 3, "s0, s1, s2"}}) {
    std::string text;
    {
      // The inner scope ends the sink's life before text is compared.
      printer::StringSink sink(text);
      ASSERT_TRUE(printer::ValuePrinter::affine_vars(sink, prefix, count));
    }
    EXPECT_EQ(text, expected);
  }
}

TEST_F(AffinePrintingTest, UnresolvedPartsFail) {
  const auto diagnostic = builder.diagnostic("bad expression");
  const auto d0 = a.d(0);
  const auto invalid = a.invalid(diagnostic);
  // Keeps the index of d0, which is valid in this document, and changes just the owner. A lookup
  // by index alone would print "d0", so the failure shows that the owner is checked too.
  AffineExprId foreign = d0;
  foreign.owner = semantic::U128::from_words(5, 6);
  // The opposite case: the owner is right, but the index lies past the end of the expression
  // table.
  AffineExprId beyond = d0;
  beyond.index = semantic::AffineExprIndex(100000);
  const std::vector<ExpressionCase> cases = {
      {.name = "invalid", .expression = invalid, .expected = failed()},
      {.name = "invalid right operand",
       .expression = a.add(d0, invalid),
       .expected = failed("d0 + ")},
      {.name = "invalid under enclosure",
       .expression = a.mul(d0, a.add(a.d(1), invalid)),
       .expected = failed("d0 * (d1 + ")},
      {.name = "invalid negated", .expression = a.neg(invalid), .expected = failed("- ")},
      {.name = "foreign", .expression = foreign, .expected = failed()},
      {.name = "foreign operand", .expression = a.add(d0, foreign), .expected = failed("d0 + ")},
      {.name = "beyond the table", .expression = beyond, .expected = failed()},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(print(c.expression), c.expected);
  }

  const auto map = a.map(1, 0, {d0, invalid});
  EXPECT_EQ(
      print_both(builder.document(), [&](printer::ValuePrinter& p) { return p.affine_map(map); }),
      failed("affine_map<(d0) -> (d0, "));
  // The second constraint's relation is invalid though its operands are fine. The output stops
  // right after the comma, without the left operand d0, so the relation is resolved before that
  // operand is written.
  const auto set = a.set(1, 0,
                         {{ConstraintRelation::equal(), d0, a.c(0)},
                          {ConstraintRelation::invalid(diagnostic), d0, a.c(1)}});
  EXPECT_EQ(
      print_both(builder.document(), [&](printer::ValuePrinter& p) { return p.integer_set(set); }),
      failed("affine_set<(d0) : (d0 == 0, "));
  semantic::IntegerSetId foreign_set = set;
  foreign_set.owner = semantic::U128::from_words(1, 1);
  EXPECT_EQ(print_both(builder.document(),
                       [&](printer::ValuePrinter& p) { return p.integer_set(foreign_set); }),
            failed());
}

// A table whose entry refers to itself or to a later entry (which
// interning never makes) fails instead of printing forever.
TEST_F(AffinePrintingTest, ReferencesUpwardsInTheTableFail) {
  semantic::Document& document = builder.document();
  const auto zero = a.c(0);
  const auto sum = a.add(zero, zero);
  // The rewrites below address entry 1 directly, so the test stops here if the sum was stored
  // elsewhere. Zero takes entry 0 and the sum entry 1.
  ASSERT_EQ(sum.index.value(), 1u);
  // Created after the sum, so its index is higher and a reference to it from entry 1 points
  // upwards.
  const auto later = a.d(7);
  // Rewrite the sum in place to refer to itself, then to a later entry.
  auto& entries =
      const_cast<std::vector<semantic::AffineExprValue>&>(document.affine_expressions.values());
  entries[1] = semantic::AffineExprValue::Arithmetic{semantic::AffineOperator::Add, zero, sum};
  EXPECT_EQ(print(sum), failed("0 + "));
  // Zero minus an operand is the form printed as a negation, so the text before the failure is "-
  // " and not "0 - ".
  entries[1] = semantic::AffineExprValue::Arithmetic{semantic::AffineOperator::Subtract, zero, sum};
  EXPECT_EQ(print(sum), failed("- "));
  // Here the left operand is the bad reference, so printing fails before writing anything.
  entries[1] =
      semantic::AffineExprValue::Arithmetic{semantic::AffineOperator::Multiply, later, zero};
  EXPECT_EQ(print(sum), failed());
}

// A sum of many terms is a chain as deep as it is long; printing it needs
// no stack in proportion.
TEST_F(AffinePrintingTest, LongChainsPrintWithoutRecursion) {
  // Gives 99,999 nested operators in each chain. On the 64 KiB stack below that is less than one
  // byte per level, so a printer that recursed per level would overflow.
  constexpr std::uint32_t TERMS = 100000;
  AffineExprId sum = a.d(0);
  AffineExprId negations = a.d(0);
  for (std::uint32_t i = 1; i < TERMS; ++i) {
    // The symbols repeat in a cycle of seven, but each sum has the previous one as its left
    // operand, so the chain still grows by one level per step.
    sum = a.add(sum, a.s(i % 7));
    negations = a.neg(negations);
  }
  std::string expected = "d0";
  for (std::uint32_t i = 1; i < TERMS; ++i) {
    expected += " + s" + std::to_string(i % 7);
  }
  std::string negated;
  for (std::uint32_t i = 1; i < TERMS; ++i) {
    negated += "- ";
  }
  negated += "d0";
  Printed sum_text;
  Printed negation_text;
  // Just the printing runs on the small stack; the results are stored outside and compared
  // afterwards on the normal one.
  run_on_small_stack(64 * 1024, [&] {
    sum_text = print(sum);
    negation_text = print(negations);
  });
  EXPECT_EQ(sum_text, ok(expected));
  EXPECT_EQ(negation_text, ok(negated));
}

}  // namespace
}  // namespace kavrel::testing
