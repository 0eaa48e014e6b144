// The pipeline: the charge before and the item check after every stage,
// and the stages Ops, Filter, Names, Tally, Count, Reverse, Head, Tail,
// Group and Fixpoint, with the kinds of input each refuses.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "query/eval/pipeline.hpp"
#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::always;
using builder::input;
using builder::ops;
using model::Stage;
namespace m = model::fixtures;

// Every stream kind, for the stages that take any of them.
struct Streams {
  // The ids that all() hands out index into this document, so a test must evaluate those streams
  // against this same member and keep the struct alive while it does.
  SampleModule sample = sample_module();
  // Each output holds exactly three items. CountCountsStreamsMapsAndTallies expects the literal 3,
  // and ReverseHeadAndTailTakeEveryStreamKind drops one item to get two, so a stream added here
  // needs three items as well.
  std::vector<QueryOutput> all() const {
    const semantic::Document& d = sample.document;
    const semantic::TypeId i32 = d.result_types(sample.c1)->front();
    const semantic::TypeId i1 = d.result_types(sample.cmpi)->front();
    const semantic::AttributeId one = *d.attribute_id(sample.c1, "value");
    const semantic::AttributeId two = *d.attribute_id(sample.c2, "value");
    return {
        operations({sample.c1, sample.c2, sample.call}),
        values({"x", "y", "z"}),
        QueryOutput::Types{{i32, i1, i32}},
        QueryOutput::Attributes{{{"value", one}, {"value", two}, {"other", one}}},
    };
  }
};

TEST(PipelineTest, AnEmptyPipelinePassesItsInputAndChargesNothing) {
  const SampleModule sample = sample_module();
  // With both limits at zero, a single charged unit or an item check on the two input values would
  // turn the result into an error. With no stage to run, neither takes place.
  const Outcome run = evaluate_on(model::Expression(), sample.document, values({"a", "b"}),
                                  {.max_work = 0, .max_items = 0});
  EXPECT_EQ(run.output(), values({"a", "b"}));
  EXPECT_EQ(run.spent, 0U);
}

TEST(PipelineTest, FilterOverAnEmptyDocumentChargesOneAndTestsNothing) {
  const semantic::Document document = flat_document(0);
  // Node count 3, ops 1 (at least one unit), filter 1, no predicate.
  const Outcome run = evaluate(ops().filter(always(true)), document);
  // The expected output is an empty operation stream rather than a missing result: a filter with
  // nothing to keep still succeeds and keeps the stream's kind.
  EXPECT_EQ(run.output(), operations({}));
  EXPECT_EQ(run.spent, 5U);
}

TEST(PipelineTest, FilterKeepsOrderAndRepeats) {
  const SampleModule s = sample_module();
  const builder::OpQuery constants = input().filter(builder::op("arith.constant"));
  // The input is deliberately out of document order and names c2 twice, so a filter that sorted or
  // removed repeats would give a different answer. The test goes through evaluate_on, whose total
  // holds no charge for the query's node count: 5 + 5 makes the 10 below.
  const Outcome run = evaluate_on(constants.expression, s.document,
                                  operations({s.c2, s.call, s.c1, s.c2, s.module}));
  EXPECT_EQ(run.output(), operations({s.c2, s.c1, s.c2}));
  // The stage (5) and one predicate node per operation (5).
  EXPECT_EQ(run.spent, 10U);
}

TEST(PipelineTest, NamesKeepOrderAndDuplicatesAndTallyCountsThemByKey) {
  const semantic::Document document = flat_document(3, {"a.x", "b.y", "a.x"});
  EXPECT_EQ(evaluate(ops().names(), document).output(), values({"a.x", "b.y", "a.x"}));
  const Outcome run = evaluate(ops().names().tally(), document);
  EXPECT_EQ(run.output(), tally({{"a.x", 2}, {"b.y", 1}}));
  // The counts are read in iteration order here, so this pins "a.x" as the first key and not
  // merely as a present one.
  EXPECT_EQ(std::get<QueryOutput::Tally>(run.output().value).counts.begin()->first, "a.x");
  // Node count 3, then 3 for each stage.
  EXPECT_EQ(run.spent, 3U + 3 + 3 + 3);
}

TEST(PipelineTest, NamesSkipOperationsThatNoLongerAnswer) {
  SampleModule s = sample_module();
  // Clearing the liveness entry leaves the call's handle in the input stream but makes it stale.
  // Names then yields two strings for three operations and reports no error, so its output can be
  // shorter than its input.
  s.document.operation_live[s.call.index.index()] = 0;
  const Outcome run = evaluate_on(m::pipeline(Stage::Names{}), s.document,
                                  operations({s.c1, s.call, s.main_return}));
  EXPECT_EQ(run.output(), values({"arith.constant", "func.return"}));
}

// Keys come in the order of their bytes: upper case before lower case, a
// prefix before its extensions, multi-byte UTF-8 last.
TEST(PipelineTest, TallyKeysAreOrderedByTheirBytes) {
  const semantic::Document document = flat_document(0);
  // Eight values fall into six keys, since "a" and "b" each come twice. The empty string is a key
  // like the others and sorts first, being a prefix of all of them.
  const Outcome run = evaluate_on(m::pipeline(Stage::Tally{}), document,
                                  values({"b", "\xC3\xA9", "ab", "a", "B", "b", "", "a"}));
  std::vector<std::string> keys;
  for (const auto& [key, count] : std::get<QueryOutput::Tally>(run.output().value).counts) {
    keys.push_back(key);
  }
  // The bytes compare as unsigned: 0xC3 is above the letter b (0x62), so the two-byte key comes
  // last. A comparison of signed chars would make that byte negative and move the key ahead of
  // "B".
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(run.output(),
            tally({{"", 1}, {"B", 1}, {"a", 2}, {"ab", 1}, {"b", 2}, {"\xC3\xA9", 1}}));
}

TEST(PipelineTest, TheSizeOfEachStagesOutputIsChecked) {
  // Three distinct names: the tally's size is 6.
  const semantic::Document document = flat_document(3, {"a", "b", "c"});
  // A tally entry counts as two items, its key and its count, so three keys make 6. The streams
  // from ops and names hold 3 items each and pass under either limit, which leaves the tally as
  // the stage that trips the limit of 5.
  EXPECT_TRUE(evaluate(ops().names().tally(), document, {.max_items = 6}).result);
  EXPECT_EQ(evaluate(ops().names().tally(), document, {.max_items = 5}).error(), ITEM_LIMIT);
}

TEST(PipelineTest, CountCountsStreamsMapsAndTallies) {
  const Streams streams;
  for (const QueryOutput& stream : streams.all()) {
    // The kind is traced as a number so that a failure tells which of the streams in the loop
    // caused it.
    SCOPED_TRACE(static_cast<int>(stream.kind()));
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Count{}), streams.sample.document, stream).output(),
              QueryOutput(QueryOutput::Count{3}));
  }
  const semantic::Document document = flat_document(4, {"a", "b", "a", "c"});
  // Four names with "a" twice leave three keys. Count gives the number of keys, 3, and neither the
  // 4 names tallied nor the 6 items that the tally's size comes to.
  EXPECT_EQ(evaluate(ops().names().tally().count(), document).output(),
            QueryOutput(QueryOutput::Count{3}));
}

TEST(PipelineTest, CountRefusesAStringOrACount) {
  const semantic::Document document = flat_document(0);
  for (const QueryOutput& input_output :
       {QueryOutput(QueryOutput::String{"x"}), QueryOutput(QueryOutput::Count{2})}) {
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Count{}), document, input_output).error(),
              "count requires a stream, map, or array");
  }
}

// The count is the pipeline's result: the stage after it would refuse a
// count, and no item check follows.
TEST(PipelineTest, CountEndsThePipeline) {
  const semantic::Document document = flat_document(2);
  // Names would refuse a count, so a successful result shows that it never ran. The one unit spent
  // is the minimum for Count over an empty stream, and Names adds nothing to it.
  const Outcome run = evaluate_on(m::pipeline(Stage::Count{}, Stage::Names{}), document,
                                  operations({}), {.max_items = 0});
  EXPECT_EQ(run.output(), QueryOutput(QueryOutput::Count{0}));
  EXPECT_EQ(run.spent, 1U);
  // The same holds for a query from the builder run through evaluate: the limit of zero items does
  // not stop a lone count from being returned.
  EXPECT_EQ(evaluate(input().count(), flat_document(0), {.max_items = 0}).output(),
            QueryOutput(QueryOutput::Count{0}));
}

TEST(PipelineTest, ReverseHeadAndTailTakeEveryStreamKind) {
  const Streams streams;
  for (const QueryOutput& stream : streams.all()) {
    SCOPED_TRACE(static_cast<int>(stream.kind()));
    const semantic::Document& d = streams.sample.document;
    // The three expected outputs start as copies of the stream, so they keep its kind and only
    // their items are edited below.
    QueryOutput reversed = stream;
    QueryOutput first_two = stream;
    QueryOutput last_two = stream;
    // Visiting three variants instantiates the lambda for every combination of alternatives,
    // including those without an items field, such as a string or a count. The requires test
    // discards the body for them, as it would not compile. At run time all three hold the same
    // alternative, because they are copies of one stream.
    std::visit(
        [](auto& r, auto& h, auto& t) {
          if constexpr (requires {
                          r.items;
                          h.items;
                          t.items;
                        }) {
            std::ranges::reverse(r.items);
            h.items.pop_back();
            t.items.erase(t.items.begin());
          }
        },
        reversed.value, first_two.value, last_two.value);
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Reverse{}), d, stream).output(), reversed);
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Head{.count = 2}), d, stream).output(), first_two);
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Tail{.count = 2}), d, stream).output(), last_two);
    // A count larger than the stream, 10 against 3, is clamped to the whole stream and is no
    // error. The next check covers a count equal to the length.
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Tail{.count = 10}), d, stream).output(), stream);
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Head{.count = 3}), d, stream).output(), stream);
    // Only the size is compared for a cut of zero, since the expected empty stream would be of a
    // different type for each kind.
    EXPECT_EQ(output_size(evaluate_on(m::pipeline(Stage::Head{.count = 0}), d, stream).output()),
              0U);
    EXPECT_EQ(output_size(evaluate_on(m::pipeline(Stage::Tail{.count = 0}), d, stream).output()),
              0U);
  }
}

TEST(PipelineTest, ReverseHeadAndTailRefuseOtherOutputs) {
  const semantic::Document document = flat_document(0);
  // The message below allows a ranked map, but a plain map and a tally are separate kinds and are
  // refused, even when the map is empty.
  const QueryOutput others[] = {
      QueryOutput::String{"x"},
      QueryOutput::Count{1},
      QueryOutput::Map{},
      tally({{"a", 1}}),
  };
  for (const QueryOutput& other : others) {
    SCOPED_TRACE(static_cast<int>(other.kind()));
    EXPECT_EQ(evaluate_on(m::pipeline(Stage::Reverse{}), document, other).error(),
              "reverse requires an operation stream, value stream, or ranked map");
    // Both stages share one message. Wrapping each in Stage gives the braced list a single element
    // type, which the loop needs.
    for (const Stage& cut : {Stage(Stage::Head{.count = 1}), Stage(Stage::Tail{.count = 1})}) {
      EXPECT_EQ(evaluate_on(model::Expression({cut}), document, other).error(),
                "head and tail require an operation stream, value stream, or ranked map");
    }
  }
}

// The stage field is the name that opens the expected message. It need not match the builder
// method: result_types and operand_types both report as "types".
struct RequiresCase {
  const char* stage;
  model::Expression expression;
};

// Each stage that takes operations names itself when given anything else.
TEST(PipelineTest, OperationStagesRefuseOtherStreamsNamingThemselves) {
  const SampleModule s = sample_module();
  // In the last case fixpoint itself accepts a stream of values, so the refusal comes from the
  // closure in its body and passes out through the fixpoint unchanged.
  RequiresCase cases[] = {
      {"filter", input().filter(always(true)).expression},
      {"names", input().names().expression},
      {"map_by", input().map_by(input().names().one(), input()).expression},
      {"where_exists", input().where_exists(input()).expression},
      {"string_attr", input().string_attr("sym_name").expression},
      {"attributes", input().attributes("value").expression},
      {"types", input().result_types().expression},
      {"types", input().operand_types().expression},
      {"closure", input().fixpoint(input().closure()).expression},
  };
  for (const RequiresCase& c : cases) {
    SCOPED_TRACE(c.stage);
    EXPECT_EQ(
        evaluate_on(c.expression, s.document, values({"x"})).error(),
        std::string(c.stage) + " requires operations, but the current stream contains values");
  }
}

TEST(PipelineTest, AGroupRunsItsExpressionOnTheCurrentOutput) {
  const SampleModule s = sample_module();
  // The group sees what Head leaves and not the pipeline's original input. Head keeps the module,
  // the function and the addi, and Reverse then turns them round, which gives the order of names
  // expected below.
  const model::Expression grouped =
      m::pipeline(Stage::Head{.count = 3}, m::group(m::pipeline(Stage::Reverse{}, Stage::Names{})));
  // All 13 operations go in. Head is charged for the 13 it receives rather than the 3 it keeps,
  // and the later stages pay for 3 each, 22 units in total.
  const Outcome run = evaluate_on(grouped, s.document, operations(s.all()));
  EXPECT_EQ(run.output(), values({"arith.addi", "func.func", "builtin.module"}));
  // head (13), the group (3), reverse (3), names (3).
  EXPECT_EQ(run.spent, 13U + 3 + 3 + 3);
}

// `fixpoint(input())` stops after one iteration: the node count (2), ops
// (5), the fixpoint stage (5) and one unit for the iteration.
TEST(FixpointTest, AnUnchangedSelectionStopsAfterOneIteration) {
  const semantic::Document document = flat_document(5);
  const Outcome run = evaluate(ops().fixpoint(input()), document);
  // Evaluating input() alone starts from the document's operations, so it gives the same selection
  // that ops() feeds to the fixpoint.
  EXPECT_EQ(run.output(), evaluate(input(), document).output());
  EXPECT_EQ(run.spent, 2U + 5 + 5 + 1);
}

// `fixpoint(input().head(3))` over five operations shrinks once, then stays:
// node count 3, ops 5, the stage 5, then head over 5 and 3 plus one unit
// per iteration.
TEST(FixpointTest, ASelectionThatSettlesStopsOneIterationLater) {
  const semantic::Document document = flat_document(5);
  // The first iteration cuts five operations to three and the second returns the same three, which
  // is what ends the loop. A change is therefore always followed by one more paid iteration that
  // confirms the result.
  const Outcome run = evaluate(ops().fixpoint(input().head(3)), document);
  EXPECT_EQ(run.output(), evaluate(ops().head(3), document).output());
  EXPECT_EQ(run.spent, 3U + 5 + 5 + (5 + 1) + (3 + 1));
  // The full run costs 23 units. With 22 the final unit cannot be paid and the query fails,
  // although the selection has already settled: no partial result comes back.
  EXPECT_EQ(
      evaluate(ops().fixpoint(input().head(3)), document, {.max_work = run.spent - 1}).error(),
      WORK_LIMIT);
}

TEST(FixpointTest, CyclesAreReported) {
  const semantic::Document document = flat_document(5);
  // Selections are compared as ordered streams. In the first query both states hold the same two
  // operations and differ only in order, yet they count as different. In the second the starting
  // five operations never come back, so comparing with the first selection alone would not find
  // the cycle.
  const char* cycles = "fixpoint query cycles without reaching an unchanged selection";
  // Period 2 from the start: [a, b] and [b, a].
  EXPECT_EQ(evaluate(ops().head(2).fixpoint(input().reverse()), document).error(), cycles);
  // Period 2 after a run-up: [c, b, a], [a, b, c], [c, b, a], ...
  EXPECT_EQ(evaluate(ops().fixpoint(input().reverse().tail(3)), document).error(), cycles);
}

TEST(FixpointTest, AStreamOfValuesMayBeIterated) {
  const semantic::Document document = flat_document(0);
  // The stage is assembled by hand because the input is a stream of values. Tail(2) turns [a, b,
  // c] into [b, c], and the next iteration leaves [b, c] as it is and ends the loop.
  const model::Expression expression =
      m::pipeline(Stage::Fixpoint{m::box(m::pipeline(Stage::Tail{.count = 2}))});
  EXPECT_EQ(evaluate_on(expression, document, values({"a", "b", "c"})).output(),
            values({"b", "c"}));
}

TEST(FixpointTest, CountsAndTalliesAreRefused) {
  const semantic::Document document = flat_document(3);
  for (const Stage& last : {Stage(Stage::Count{}), Stage(Stage::Tally{})}) {
    // Names comes first so that Tally receives values. The input has no operations at all, which
    // shows that the refusal depends on the kind of the body's output and not on its contents.
    const model::Expression step = model::Expression({Stage::Names{}, last});
    const model::Expression expression = m::pipeline(Stage::Fixpoint{m::box(step)});
    EXPECT_EQ(evaluate_on(expression, document, operations({})).error(),
              "fixpoint requires an operation or value stream");
  }
}

// The iteration's own work and its unit both come from the shared budget,
// so a fixpoint that never settles is stopped by it.
TEST(FixpointTest, TheBudgetStopsEveryIteration) {
  const semantic::Document document = flat_document(5);
  const builder::OpQuery query = ops().fixpoint(input().head(3));
  const Outcome full = evaluate(query, document);
  // The loop below takes its upper bound from this run's total, so the run has to succeed for that
  // bound to be the full cost.
  ASSERT_TRUE(full.result);
  // Budgets from 0 to one below the full cost put the cut at each possible point: the node count,
  // ops, the fixpoint stage, head inside an iteration, or the unit of an iteration.
  for (std::size_t budget = 0; budget < full.spent; ++budget) {
    SCOPED_TRACE(budget);
    const Outcome cut = evaluate(query, document, {.max_work = budget});
    EXPECT_EQ(cut.error(), WORK_LIMIT);
    // A charge that does not fit is refused whole, so the amount spent never passes the budget.
    EXPECT_LE(cut.spent, budget);
  }
}

}  // namespace
}  // namespace kavrel::query
