// Predicates over one operation: each leaf on names, dialects, recorded
// result type spellings and attributes (never properties), the connectives
// with their short cuts, the unit charged per node, and handles that no
// longer answer.

#include "query/eval/predicate_evaluation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "query/builder/predicate.hpp"
#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::always;
using builder::dialect;
using builder::has_attr;
using builder::op;
using builder::result_type;
using builder::string_attr_eq;
using model::Predicate;
namespace m = model::fixtures;

// Operations named to probe the leaves; each is a root, in this order.
struct ProbeIds {
  OperationId addi, bare_arith, arithx, dot_first, func, capital_func, two_results, no_results,
      escaped, properties_only, first_entry_integer, undecodable;
};

struct Probes {
  semantic::Document document;
  ProbeIds id;
};

Probes probes() {
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  const semantic::TypeId f32 = b.float_type("f32");
  const semantic::AttributeId quote = b.string_attribute("a\"b");
  const semantic::AttributeId text = b.string_attribute("text");
  const semantic::AttributeId number = b.integer_attribute(7, i32);
  const semantic::AttributeId bad =
      b.attribute(semantic::AttributeValue::String{"\"\\q\""}, "\"\\q\"");
  // Braced initializers run in order, so the arena follows the fields.
  const ProbeIds id{
      .addi = b.root("arith.addi", OpParts().results({i32})),
      .bare_arith = b.root("arith"),
      .arithx = b.root("arithx.addi"),
      .dot_first = b.root(".x"),
      .func = b.root("func.func", OpParts().attribute("sym_name", text)),
      .capital_func = b.root("Func"),
      .two_results = b.root("test.pair", OpParts().results({f32, i32})),
      .no_results = b.root("test.none"),
      .escaped = b.root("test.escaped", OpParts().attribute("label", quote)),
      .properties_only =
          b.root("test.props", OpParts().property("sym_name", text).property("flag", text)),
      .first_entry_integer =
          b.root("test.twice", OpParts().attribute("sym_name", number).attribute("sym_name", text)),
      .undecodable = b.root("test.bad", OpParts().attribute("sym_name", bad)),
  };
  return {std::move(b).finish(), id};
}

struct Verdict {
  builder::Predicate predicate;
  // The operations for which it holds; it fails for every other probe.
  std::vector<OperationId ProbeIds::*> holds;
  // The operations whose string it decodes holding one escape, which costs
  // one unit more.
  std::vector<OperationId ProbeIds::*> decodes_an_escape = {};
};

TEST(PredicateEvaluationTest, LeavesHoldExactlyWhereTheyShould) {
  const Probes p = probes();
  const Verdict cases[] = {
      {always(true),
       {&ProbeIds::addi, &ProbeIds::bare_arith, &ProbeIds::arithx, &ProbeIds::dot_first,
        &ProbeIds::func, &ProbeIds::capital_func, &ProbeIds::two_results, &ProbeIds::no_results,
        &ProbeIds::escaped, &ProbeIds::properties_only, &ProbeIds::first_entry_integer,
        &ProbeIds::undecodable}},
      {always(false), {}},
      {op("func.func"), {&ProbeIds::func}},
      {op("func"), {}},
      {op("Func"), {&ProbeIds::capital_func}},
      {dialect("arith"), {&ProbeIds::addi}},
      {dialect(""), {&ProbeIds::dot_first}},
      {dialect("func"), {&ProbeIds::func}},
      {result_type("i32"), {&ProbeIds::addi, &ProbeIds::two_results}},
      {result_type("f32"), {&ProbeIds::two_results}},
      {result_type(" i32"), {}},
      {has_attr("sym_name"),
       {&ProbeIds::func, &ProbeIds::first_entry_integer, &ProbeIds::undecodable}},
      {has_attr("flag"), {}},
      {string_attr_eq("sym_name", "text"), {&ProbeIds::func}},
      {string_attr_eq("label", "a\"b"), {&ProbeIds::escaped}, {&ProbeIds::escaped}},
      {string_attr_eq("label", "a\\\"b"), {}, {&ProbeIds::escaped}},
      {string_attr_eq("sym_name", "\\q"), {}},
  };
  const std::vector<OperationId ProbeIds::*> every = cases[0].holds;
  for (const Verdict& c : cases) {
    for (const auto member : every) {
      const OperationId& operation = p.id.*member;
      SCOPED_TRACE(std::string(*p.document.operation_name(operation)));
      EvaluationState state{.remaining_work = 10, .max_items = 0, .strict = false};
      const auto held = evaluate_predicate(c.predicate.predicate, p.document, operation, state);
      ASSERT_TRUE(held);
      EXPECT_EQ(*held, std::ranges::find(c.holds, member) != c.holds.end());
      const bool escape =
          std::ranges::find(c.decodes_an_escape, member) != c.decodes_an_escape.end();
      EXPECT_EQ(state.remaining_work, escape ? 8U : 9U)
          << "a leaf costs one unit, and an escape it decodes one more";
    }
  }
}

// A handle that no longer answers makes every leaf false, at the usual
// cost; only its negation holds.
TEST(PredicateEvaluationTest, LeavesAreFalseForAStaleHandle) {
  Probes p = probes();
  const OperationId func = p.id.func;
  p.document.operation_generations[func.index.index()] += 1;
  for (builder::Predicate leaf : {op("func.func"), dialect("func"), has_attr("sym_name"),
                                  string_attr_eq("sym_name", "text")}) {
    EvaluationState state{.remaining_work = 10, .max_items = 0, .strict = false};
    EXPECT_EQ(evaluate_predicate(leaf.predicate, p.document, func, state), false);
    EXPECT_EQ(evaluate_predicate((~std::move(leaf)).predicate, p.document, func, state), true);
    EXPECT_EQ(state.remaining_work, 7U);
  }
  const OperationId foreign = probes().id.func;
  EvaluationState state{.remaining_work = 10, .max_items = 0, .strict = false};
  EXPECT_EQ(evaluate_predicate(op("func.func").predicate, p.document, foreign, state), false);
}

struct CostCase {
  const char* name;
  Predicate predicate;
  bool held;
  std::size_t cost;
};

// Every node visited costs one unit, before it is looked at; All and Any
// stop at the first member that decides them.
TEST(PredicateEvaluationTest, EveryVisitedNodeCostsOneUnit) {
  const Probes p = probes();
  const Predicate no = Predicate::Always{false};
  const Predicate yes = Predicate::Always{true};
  const CostCase cases[] = {
      {"~(a & b) with a false", m::negation(Predicate::All{m::members(no, yes)}), true, 3},
      {"a & b with both true", Predicate::All{m::members(yes, yes)}, true, 3},
      {"a | b with a true", Predicate::Any{m::members(yes, no)}, true, 2},
      {"a | b | c none true", Predicate::Any{m::members(no, no, no)}, false, 4},
      {"empty All", Predicate::All{}, true, 1},
      {"empty Any", Predicate::Any{}, false, 1},
      {"~~a", m::negation(m::negation(yes)), true, 3},
      {"All(Any(false, true), false, true)",
       Predicate::All{m::members(Predicate::Any{m::members(no, yes)}, no, yes)}, false, 5},
  };
  for (const CostCase& c : cases) {
    SCOPED_TRACE(c.name);
    EvaluationState state{.remaining_work = 100, .max_items = 0, .strict = false};
    EXPECT_EQ(evaluate_predicate(c.predicate, p.document, p.id.func, state), c.held);
    EXPECT_EQ(100 - state.remaining_work, c.cost);

    // With one unit less the test fails, wherever the last unit was due.
    EvaluationState short_state{.remaining_work = c.cost - 1, .max_items = 0, .strict = false};
    const auto refused = evaluate_predicate(c.predicate, p.document, p.id.func, short_state);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, WORK_LIMIT);
  }
}

TEST(PredicateEvaluationTest, WithNoWorkLeftEvenAlwaysTrueFails) {
  const Probes p = probes();
  EvaluationState state{.remaining_work = 0, .max_items = 0, .strict = false};
  const auto refused = evaluate_predicate(always(true).predicate, p.document, p.id.func, state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, WORK_LIMIT);
}

// Sixty-two negations of a leaf are the deepest predicate the builder makes;
// it evaluates. A model made by hand deeper than that is refused.
TEST(PredicateEvaluationTest, NestingBeyondTheBuiltLimitIsRefused) {
  const Probes p = probes();
  builder::Predicate deepest = always(true);
  for (int i = 0; i < 62; ++i) {
    deepest = ~std::move(deepest);
  }
  ASSERT_FALSE(deepest.error);
  EvaluationState state{.remaining_work = 100, .max_items = 0, .strict = false};
  EXPECT_EQ(evaluate_predicate(deepest.predicate, p.document, p.id.func, state), true);
  EXPECT_EQ(state.remaining_work, 37U);

  Predicate deeper = m::negation(deepest.predicate);
  for (int i = 0; i < 10000; ++i) {
    deeper = m::negation(std::move(deeper));
  }
  EvaluationState fresh{.remaining_work = 100, .max_items = 0, .strict = false};
  const auto refused = evaluate_predicate(deeper, p.document, p.id.func, fresh);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "predicate nesting limit exceeded");
  EXPECT_EQ(fresh.remaining_work, 100U - 63);
}

// Through a filter, over the whole document, under both hash keys.
TEST(PredicateEvaluationTest, FilterKeepsTheOperationsThatSatisfyIt) {
  const Probes p = probes();
  const builder::OpQuery query =
      builder::ops().filter((dialect("test") & ~result_type("i32")) | op("arith.addi"));
  const Outcome run = evaluate(query, p.document);
  EXPECT_EQ(run.output(),
            operations({p.id.addi, p.id.no_results, p.id.escaped, p.id.properties_only,
                        p.id.first_entry_integer, p.id.undecodable}));
}

}  // namespace
}  // namespace kavrel::query
