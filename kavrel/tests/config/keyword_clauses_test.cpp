// The table of keyword clauses against the presets: each operation it names
// is one the presets describe, by a shape that reads its clauses.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/config/presets.hpp"
#include "dialect/config/registry_builder.hpp"
#include "dialect/keyword_clauses.hpp"

namespace kavrel::dialect::config {
namespace {

// Builds one registry from a configuration that names every preset, on the first call only; the
// function-local static then serves the same object to each later caller, so returned references
// and shape pointers stay valid for the whole run.
const DialectRegistry& all_presets() {
  static const DialectRegistry registry = [] {
    RegistryConfig config;
    for (const Preset& preset : PRESETS) {
      config.presets.emplace_back(preset.name);
    }
    // The builder takes a span of configurations, so the single local one is passed as a span of
    // length 1.
    auto built = build_many(std::span<const RegistryConfig>(&config, 1));
    // An ASSERT cannot be used here because it returns void from a lambda that must return a
    // registry. A failed build is therefore recorded as a failure, and the next line hands out a
    // default registry.
    EXPECT_TRUE(built.has_value());
    return built ? *std::move(built) : DialectRegistry{};
  }();
  return registry;
}

TEST(KeywordClauses, NameOperationsThatShapesReadThemFor) {
  for (const OperationClauses& entry : keyword_clause_table()) {
    SCOPED_TRACE(std::string(entry.name));
    // The lookup needs the full operation name. The assertion below ends the whole test at the
    // first table entry without a shape, since the checks in the clause loop dereference the
    // pointer.
    const RegisteredShape* shape = all_presets().find_shape(entry.name);
    ASSERT_NE(shape, nullptr);
    for (const KeywordClause& clause : entry.clauses) {
      // Clauses before the operands are read by the shapes that take them;
      // the operand clauses pass the ones after the operands as tokens;
      // the variadic shape reads those after its dictionary.
      std::set<OperationShape> readers;
      // The place of a clause decides which shapes may carry it. BinaryOperands and UnaryOperand
      // appear for both operand places, while AfterDictionary leaves only VariadicOperands. A
      // place outside these three would leave the set empty and fail the check below.
      switch (clause.place) {
        case ClausePlace::BeforeOperands:
          readers = {OperationShape::BinaryOperands, OperationShape::UnaryOperand,
                     OperationShape::VariadicOperands};
          break;
        case ClausePlace::AfterOperands:
          readers = {OperationShape::BinaryOperands, OperationShape::UnaryOperand,
                     OperationShape::OperandClauses};
          break;
        case ClausePlace::AfterDictionary:
          readers = {OperationShape::VariadicOperands};
          break;
      }
      EXPECT_TRUE(readers.contains(shape->shape)) << operation_shape_name(shape->shape);
      EXPECT_FALSE(clause.name.empty());
      // These three forms must have a keyword and all others must have none; the comparison checks
      // both directions.
      const bool keyword = clause.form == ClauseForm::Unit ||
                           clause.form == ClauseForm::DialectFlags ||
                           clause.form == ClauseForm::FlagCodes;
      EXPECT_EQ(clause.keyword.empty(), !keyword);
      // Words are absent exactly for these three forms. Together with the keyword rule, Unit has a
      // keyword but no words, StringValue has neither, and DialectFlags and FlagCodes have both.
      EXPECT_EQ(clause.words.empty(), clause.form == ClauseForm::Unit ||
                                          clause.form == ClauseForm::StringValue ||
                                          clause.form == ClauseForm::BracketedAttribute);
    }
  }
}

TEST(KeywordClauses, LookUpByName) {
  struct Case {
    std::string_view operation;
    std::vector<std::string_view> clauses;  // the names the clauses set
  };
  const Case cases[] = {
      {.operation = "arith.addi", .clauses = {"overflowFlags"}},
      {.operation = "arith.addf", .clauses = {"roundingmode", "fastmath"}},
      {.operation = "arith.truncf", .clauses = {"roundingmode", "fastmath"}},
      {.operation = "arith.negf", .clauses = {"fastmath"}},
      {.operation = "arith.shrui", .clauses = {"isExact"}},
      {.operation = "arith.index_castui", .clauses = {"nonNeg"}},
      {.operation = "llvm.mul", .clauses = {"overflowFlags"}},
      {.operation = "llvm.or", .clauses = {"isDisjoint"}},
      {.operation = "math.fma", .clauses = {"fastmath"}},
      {.operation = "complex.conj", .clauses = {"fastmath"}},
      {.operation = "stablehlo.composite", .clauses = {"name"}},
      {.operation = "ub.poison", .clauses = {"value"}},
      // Operations of the same dialects without clauses.
      {.operation = "arith.andi", .clauses = {}},
      {.operation = "arith.index_cast", .clauses = {}},
      {.operation = "math.absi", .clauses = {}},
      {.operation = "complex.bitcast", .clauses = {}},
      {.operation = "llvm.xor", .clauses = {}},
      {.operation = "arith", .clauses = {}},
      {.operation = "", .clauses = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation));
    std::vector<std::string_view> names;
    for (const KeywordClause& clause : keyword_clauses(c.operation)) {
      names.push_back(clause.name);
    }
    // Vector equality also checks order and count: arith.addf must give roundingmode before
    // fastmath, and an operation without clauses must give an empty list.
    EXPECT_EQ(names, c.clauses);
  }
}

TEST(KeywordClauses, WordsAndCodes) {
  const auto overflow = keyword_clauses("llvm.add");
  // The sizes are asserted first because the table below takes the addresses of overflow[0],
  // rounding[0] and rounding[1].
  ASSERT_EQ(overflow.size(), 1u);
  const auto rounding = keyword_clauses("arith.truncf");
  ASSERT_EQ(rounding.size(), 2u);
  struct Case {
    const KeywordClause* clause;
    std::string_view word;
    int code;  // -1: not a word of the clause
  };
  // Rounding codes simply count from 0 to 4, so toward_zero is 3 and not a mix of downward and
  // upward. Fast-math codes combine: seven bits from 1 to 64 add up to 127. Words belong to their
  // clause, so "fast" is unknown to the overflow clause, and case matters, so "Fast" is unknown
  // too.
  const Case cases[] = {
      {&overflow[0], "none", 0},          {&overflow[0], "nsw", 1},
      {&overflow[0], "nuw", 2},           {&overflow[0], "fast", -1},
      {&rounding[0], "to_nearest_even", 0}, {&rounding[0], "downward", 1},
      {&rounding[0], "upward", 2},        {&rounding[0], "toward_zero", 3},
      {&rounding[0], "to_nearest_away", 4}, {&rounding[0], "nearest", -1},
      // The fast-math flags are bits, and `fast` all of them.
      {&rounding[1], "none", 0},          {&rounding[1], "reassoc", 1},
      {&rounding[1], "contract", 32},     {&rounding[1], "afn", 64},
      {&rounding[1], "fast", 127},        {&rounding[1], "Fast", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    const ClauseWord* word = find_clause_word(*c.clause, c.word);
    // A null result becomes -1, which keeps an unknown word apart from "none", whose code is 0.
    EXPECT_EQ(word == nullptr ? -1 : static_cast<int>(word->code), c.code);
  }
}

}  // namespace
}  // namespace kavrel::dialect::config
