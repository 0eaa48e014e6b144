// The evaluation entry: the order of its steps (deferred error, node count,
// live operations, evaluation), the exact work it charges, the expression's
// set tail starting from the expression's own input, the nesting guard of
// hand-made models.

#include "query/eval/evaluate.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::input;
using builder::ops;
namespace m = model::fixtures;

builder::OpQuery nested_where_exists(std::size_t depth) {
  builder::OpQuery query = input();
  for (std::size_t level = 1; level < depth; ++level) {
    query = input().where_exists(query);
  }
  return query;
}

builder::Predicate negations(std::size_t count) {
  builder::Predicate predicate = builder::op("a");
  for (std::size_t i = 0; i < count; ++i) {
    predicate = ~std::move(predicate);
  }
  return predicate;
}

struct EntryCase {
  const char* name;
  builder::UntypedQuery query;
  Limits limits;
  // The error expected, or none for success.
  const char* error;
  std::size_t spent;
};

// Five live operations; `input().names().one()` would fail in evaluation
// with "one requires exactly one string, got 5", which shows which step
// stopped each case.
TEST(EvaluationEntryTest, StepsRunInOrder) {
  const semantic::Document document = flat_document(5);
  const builder::UntypedQuery one = input().names().one();  // size 2
  const EntryCase cases[] = {
      {.name = "a deferred error wins over zero budgets",
       .query = ops().filter(negations(63)),
       .limits = {.max_work = 0, .max_items = 0},
       .error = "predicate nesting limit exceeded",
       .spent = 0},
      {.name = "a query nested too deep",
       .query = ops().where_exists(nested_where_exists(64)),
       .limits = {.max_work = 0, .max_items = 0},
       .error = "query nesting limit exceeded",
       .spent = 0},
      {.name = "the node count before the live operations",
       .query = one,
       .limits = {.max_work = 1, .max_items = 0},
       .error = WORK_LIMIT,
       .spent = 0},
      {.name = "the live operations before evaluation",
       .query = one,
       .limits = {.max_work = 100, .max_items = 4},
       .error = ITEM_LIMIT,
       .spent = 2},
      {.name = "then evaluation",
       .query = one,
       .limits = {.max_work = 100, .max_items = 5},
       .error = "one requires exactly one string, got 5",
       .spent = 2 + 5 + 5},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = evaluate(c.query, document, c.limits);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.error(), c.error);
    EXPECT_EQ(run.spent, c.spent);
  }
}

TEST(EvaluationEntryTest, CountOfFiveOperationsCostsTwelve) {
  const semantic::Document document = flat_document(5);
  const Outcome run = evaluate(ops().count(), document);
  EXPECT_EQ(run.output(), QueryOutput(QueryOutput::Count{5}));
  EXPECT_EQ(run.spent, 12U);

  EXPECT_TRUE(evaluate(ops().count(), document, {.max_work = 12}).result);
  EXPECT_EQ(evaluate(ops().count(), document, {.max_work = 11}).error(), WORK_LIMIT);
}

TEST(EvaluationEntryTest, OpsCostsOnePlusTheOperationCount) {
  for (const std::size_t count : {1U, 2U, 7U}) {
    SCOPED_TRACE(count);
    const semantic::Document document = flat_document(count);
    const Outcome run = evaluate(ops(), document, {.max_work = count + 1});
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.spent, count + 1);
    EXPECT_EQ(std::get<QueryOutput::Operations>(run.output().value).items.size(), count);
    EXPECT_EQ(evaluate(ops(), document, {.max_work = count}).error(), WORK_LIMIT);
    EXPECT_EQ(evaluate(ops(), document, {.max_work = 0}).error(), WORK_LIMIT);
  }
}

TEST(EvaluationEntryTest, OpsOverAnEmptyDocumentCostsTwo) {
  const semantic::Document document = flat_document(0);
  const Outcome run = evaluate(ops(), document);
  EXPECT_EQ(run.output(), operations({}));
  EXPECT_EQ(run.spent, 2U);
}

TEST(EvaluationEntryTest, InputAloneChargesNothingAndYieldsTheLiveOperations) {
  const SampleModule sample = sample_module();
  const Outcome run = evaluate(input(), sample.document, {.max_work = 0});
  EXPECT_EQ(run.output(), operations(sample.all()));
  EXPECT_EQ(run.spent, 0U);

  const std::size_t live = sample.all().size();
  EXPECT_TRUE(evaluate(input(), sample.document, {.max_items = live}).result);
  EXPECT_EQ(evaluate(input(), sample.document, {.max_items = live - 1}).error(), ITEM_LIMIT);
}

TEST(EvaluationEntryTest, ErasedOperationsAreNotCollected) {
  SampleModule sample = sample_module();
  sample.document.operation_live[sample.call.index.index()] = 0;
  sample.document.operation_live[sample.module.index.index()] = 0;
  std::vector<semantic::OperationId> expected;
  for (const semantic::OperationId& id : sample.all()) {
    if (id != sample.call && id != sample.module) {
      expected.push_back(id);
    }
  }
  EXPECT_EQ(evaluate(input(), sample.document).output(), operations(expected));
  EXPECT_EQ(evaluate(ops(), sample.document).output(), operations(expected));
}

TEST(EvaluationEntryTest, TheEntryWithOptionsAppliesBothLimits) {
  const SampleModule sample = sample_module();
  const builder::QueryExpr<builder::output::Any> tally(ops().names().tally());
  const auto& registry = dialect::DialectRegistry::baseline();
  const auto output =
      evaluate_output_with_options(tally, sample.document, registry, false, 1000, 1000);
  ASSERT_TRUE(output);
  const auto& counts = std::get<QueryOutput::Tally>(output->value).counts;
  EXPECT_EQ(counts.at("func.func"), 2U);
  EXPECT_EQ(counts.at("scf.yield"), 2U);
  EXPECT_EQ(counts.begin()->first, "arith.addi");

  EXPECT_EQ(evaluate_output_with_options(tally, sample.document, registry, true, 10, 1000)
                .error()
                .message,
            WORK_LIMIT);
  EXPECT_EQ(evaluate_output_with_options(tally, sample.document, registry, false, 1000, 12)
                .error()
                .message,
            ITEM_LIMIT);
}

// `ops().head(1).union(input().filter(always(true)))` over five operations:
// the right-hand side filters all five operations the expression was given,
// not the one the left-hand side kept. Node count 7, then the outer group
// (5), the left group, ops and head (5 each), the right group and filter
// (5 each) and five predicates; the union reads the one operation on its
// left and the five on its right (6) and yields all five.
TEST(EvaluationEntryTest, SetTailEntriesStartFromTheExpressionsInput) {
  const semantic::Document document = flat_document(5);
  const builder::OpQuery query = ops().head(1).union_with(input().filter(builder::always(true)));
  ASSERT_EQ(query.size, 7U);
  const Outcome run = evaluate(query, document);
  EXPECT_EQ(run.output(), evaluate(ops(), document).output());
  EXPECT_EQ(run.spent, 7U + 7 * 5 + 6);
}

// A set-tail entry that fails ends the evaluation before its operator.
TEST(EvaluationEntryTest, AFailingSetTailEntryEndsTheEvaluation) {
  const semantic::Document document = flat_document(3);
  model::Expression expression =
      m::with_tail(m::pipeline(model::Stage::Names{}), model::SetOperator::Union,
                   m::stages(model::Stage::Tally{}));
  const Outcome run = evaluate_on(expression, document, operations({}));
  EXPECT_EQ(run.error(), "tally requires a value stream; use names or attr first");
}

// Hand-made models may nest groups without limit; evaluation refuses past
// the depth a built query may have instead of running the stack out.
TEST(EvaluationEntryTest, HandMadeNestingIsRefusedAtTheQueryDepthLimit) {
  const semantic::Document document = flat_document(2);
  const auto groups = [](std::size_t count) {
    model::Expression expression = m::pipeline(model::Stage::Reverse{});
    for (std::size_t i = 0; i < count; ++i) {
      expression = m::pipeline(m::group(std::move(expression)));
    }
    return builder::UntypedQuery{
        .expression = std::move(expression), .depth = 1, .size = 0, .error = std::nullopt};
  };
  const Outcome deepest = evaluate(groups(63), document);
  ASSERT_TRUE(deepest.result);
  EXPECT_EQ(deepest.spent, 64U * 2);
  EXPECT_EQ(evaluate(groups(64), document).error(), "query nesting limit exceeded");
  EXPECT_EQ(evaluate(groups(10000), document).error(), "query nesting limit exceeded");
}

// A built query of the greatest depth evaluates: the nesting of its
// evaluation never exceeds its depth.
TEST(EvaluationEntryTest, BuiltQueriesOfTheLimitDepthEvaluate) {
  const semantic::Document document = flat_document(2, {"a.x", "b.y"});
  const builder::OpQuery deepest = nested_where_exists(64);
  ASSERT_FALSE(deepest.error);
  ASSERT_EQ(deepest.depth, 64U);
  EXPECT_EQ(evaluate(deepest, document).output(), evaluate(input(), document).output());

  builder::MapQuery maps = ops().map_by(input().names().one(), input());
  while (maps.depth < builder::MAX_QUERY_DEPTH) {
    maps = input().head(1).map_by(input().names().one(), maps);
  }
  ASSERT_FALSE(maps.error);
  EXPECT_TRUE(evaluate(maps, document).result);
}

// Evaluation recurses once per level of nesting, which the builder bounds:
// the deepest built queries and predicates fit a small stack.
TEST(EvaluationEntryTest, TheDeepestBuiltQueriesFitASmallStack) {
  const std::size_t stack = KAVREL_TEST_SANITIZED ? 4 * 1024 * 1024 : 256 * 1024;
  kavrel::testing::run_on_small_stack(stack, [] {
    const semantic::Document document = flat_document(2, {"a.x", "b.y"});
    builder::MapQuery maps = ops().map_by(input().names().one(), input().filter(negations(58)));
    while (maps.depth < builder::MAX_QUERY_DEPTH) {
      maps = input().head(1).where_exists(input()).map_by(input().names().one(), maps);
    }
    ASSERT_FALSE(maps.error);
    EXPECT_TRUE(evaluate(maps, document).result);
    EXPECT_TRUE(evaluate(ops().filter(negations(62)), document).result);
  });
}

// On any stack a thread may have, down to 32 KiB, the deepest built
// queries and predicates either evaluate or stop with their nesting error
// where the stack has no room for another level; they never overflow it.
TEST(EvaluationEntryTest, SmallThreadStacksEndDeepQueriesWithTheNestingError) {
  const semantic::Document document = flat_document(2, {"a.x", "b.y"});
  builder::MapQuery maps = ops().map_by(input().names().one(), input());
  while (maps.depth < builder::MAX_QUERY_DEPTH) {
    maps = input().head(1).map_by(input().names().one(), maps);
  }
  struct Deep {
    const char* name;
    builder::UntypedQuery query;
    const char* nesting_error;
  };
  const Deep cases[] = {
      {"where_exists", nested_where_exists(64), "query nesting limit exceeded"},
      {"map_by", maps, "query nesting limit exceeded"},
      {"negations", ops().filter(negations(62)), "predicate nesting limit exceeded"},
  };
  constexpr std::size_t STACKS[] = {32 * 1024, 48 * 1024, 64 * 1024};
  for (const std::size_t stack : STACKS) {
    for (const Deep& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(stack) + " bytes");
      std::optional<Outcome> small;
      kavrel::testing::run_on_small_stack(stack, [&] { small = evaluate(c.query, document); });
      ASSERT_TRUE(small.has_value());
      if (!small->result) {
        // Frames of the sanitizer builds are several times larger: the
        // evaluator's own stack check may stop a deep predicate first.
        if (KAVREL_TEST_SANITIZED && small->error() == "query nesting limit exceeded") {
          continue;
        }
        EXPECT_EQ(small->error(), c.nesting_error);
      } else {
        EXPECT_EQ(small->result, evaluate(c.query, document).result);
      }
    }
  }
  // 32 KiB holds the reserve and less than the deepest query needs.
  std::optional<Outcome> smallest;
  kavrel::testing::run_on_small_stack(32 * 1024, [&] { smallest = evaluate(maps, document); });
  ASSERT_TRUE(smallest.has_value());
  EXPECT_EQ(smallest->error(), "query nesting limit exceeded");
}

}  // namespace
}  // namespace kavrel::query
