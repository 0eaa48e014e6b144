// Unique, sort, the value extrema and the by-stages: first occurrences,
// byte order, repeats of the extreme, key kinds and stability, and the
// refusals, including those the typed builder cannot reach.

#include "query/eval/ordering_stages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::input;
using builder::ops;
using model::Stage;
namespace m = model::fixtures;

// A row runs its expression directly on a given stream. Going around the builder lets it pair a
// stage with a stream that the builder's types would reject, such as Sort on operations.
struct OrderingCase {
  const char* name;
  model::Expression expression;
  QueryOutput input;
  // The output expected, or the error when set.
  QueryOutput expected;
  // Null means the row expects output; rows that set an error leave expected empty.
  const char* error = nullptr;
};

void check(const OrderingCase& c, const semantic::Document& document) {
  SCOPED_TRACE(c.name);
  expect_outcome(evaluate_on(c.expression, document, c.input), c.expected, c.error);
}

// Unique accepts operations, strings, types and attributes, returns an empty stream as it is, and
// refuses a count or a tally. Sort refuses operations. The extrema refuse types, a single string
// and, with a message of its own, an empty value stream, which has no least or greatest member to
// return.
TEST(OrderingStagesTest, UniqueSortAndExtrema) {
  const SampleModule s = sample_module();
  const semantic::Document& d = s.document;
  const semantic::TypeId i32 = d.result_types(s.c1)->front();
  const semantic::TypeId i1 = d.result_types(s.cmpi)->front();
  const semantic::AttributeId one = *d.attribute_id(s.c1, "value");
  // The attribute row needs this handle to differ from the one above: both are listed under the
  // name value, and both are expected to survive Unique.
  const semantic::AttributeId two = *d.attribute_id(s.c2, "value");
  // Two UTF-8 bytes, the first being 0xC3. As an unsigned byte that is above z (0x7A), so the
  // string sorts last and is the maximum; comparing signed chars would put it ahead of the
  // letters.
  const std::string e_acute = "\xC3\xA9";
  // Unique keeps first occurrences in order: c2, c1, c2, call, c1 becomes c2, c1, call. For
  // attributes, name and handle together form the identity. Min and Max return one string even
  // when the extreme repeats, so x, y, w, w gives a single w, while MaxAll turns x, y, y, x into
  // y, y.
  const OrderingCase cases[] = {
      {.name = "unique operations",
       .expression = m::pipeline(Stage::Unique{}),
       .input = operations({s.c2, s.c1, s.c2, s.call, s.c1}),
       .expected = operations({s.c2, s.c1, s.call})},
      {.name = "unique strings",
       .expression = m::pipeline(Stage::Unique{}),
       .input = values({"b", "a", "b", "", "a", ""}),
       .expected = values({"b", "a", ""})},
      {.name = "unique types",
       .expression = m::pipeline(Stage::Unique{}),
       .input = QueryOutput::Types{{i32, i1, i32, i32}},
       .expected = QueryOutput::Types{{i32, i1}}},
      {.name = "unique attributes: name and handle both",
       .expression = m::pipeline(Stage::Unique{}),
       .input =
           QueryOutput::Attributes{
               {{"value", one}, {"other", one}, {"value", two}, {"value", one}, {"other", one}}},
       .expected = QueryOutput::Attributes{{{"value", one}, {"other", one}, {"value", two}}}},
      {.name = "unique of an empty stream",
       .expression = m::pipeline(Stage::Unique{}),
       .input = operations({}),
       .expected = operations({})},
      {.name = "sort by bytes, a prefix first",
       .expression = m::pipeline(Stage::Sort{}),
       .input = values({"b", "a", "ab", "B", e_acute, "z", ""}),
       .expected = values({"", "B", "a", "ab", "b", "z", e_acute})},
      {.name = "min",
       .expression = m::pipeline(Stage::Min{}),
       .input = values({"x", "y", "w", "w"}),
       .expected = values({"w"})},
      {.name = "max past ASCII",
       .expression = m::pipeline(Stage::Max{}),
       .input = values({"z", e_acute, "a"}),
       .expected = values({e_acute})},
      {.name = "max_all keeps every copy",
       .expression = m::pipeline(Stage::MaxAll{}),
       .input = values({"x", "y", "y", "x"}),
       .expected = values({"y", "y"})},
      {.name = "min_all of one",
       .expression = m::pipeline(Stage::MinAll{}),
       .input = values({"b", "a", "c"}),
       .expected = values({"a"})},
      {.name = "min of nothing",
       .expression = m::pipeline(Stage::Min{}),
       .input = values({}),
       .expected = {},
       .error = "value extrema require a non-empty value stream"},
      {.name = "max_all of nothing",
       .expression = m::pipeline(Stage::MaxAll{}),
       .input = values({}),
       .expected = {},
       .error = "value extrema require a non-empty value stream"},
      // The typed builder offers these stages on strings only.
      {.name = "sort of operations",
       .expression = m::pipeline(Stage::Sort{}),
       .input = operations({s.c1}),
       .expected = {},
       .error = "sort requires a value stream; use names or attr first"},
      {.name = "max of types",
       .expression = m::pipeline(Stage::Max{}),
       .input = QueryOutput::Types{{i32}},
       .expected = {},
       .error = "value extrema require a value stream; use names or attr first"},
      {.name = "min_all of a single string",
       .expression = m::pipeline(Stage::MinAll{}),
       .input = QueryOutput::String{"x"},
       .expected = {},
       .error = "value extrema require a value stream; use names or attr first"},
      {.name = "unique of a count",
       .expression = m::pipeline(Stage::Unique{}),
       .input = QueryOutput::Count{2},
       .expected = {},
       .error = "unique requires an operation or value stream"},
      {.name = "unique of a tally",
       .expression = m::pipeline(Stage::Unique{}),
       .input = tally({{"a", 1}}),
       .expected = {},
       .error = "unique requires an operation or value stream"},
  };
  for (const OrderingCase& c : cases) {
    check(c, s.document);
  }
}

TEST(OrderingStagesTest, ThroughTheBuilder) {
  // The four names repeat over the six operations: b.x, a.y, b.x, c.z, b.x, a.y. The expectations
  // below rest on the resulting three b.x, two a.y and one c.z.
  const semantic::Document document = flat_document(6, {"b.x", "a.y", "b.x", "c.z"});
  EXPECT_EQ(evaluate(ops().names().sort(), document).output(),
            values({"a.y", "a.y", "b.x", "b.x", "b.x", "c.z"}));
  EXPECT_EQ(evaluate(ops().names().unique(), document).output(), values({"b.x", "a.y", "c.z"}));
  EXPECT_EQ(evaluate(ops().names().max_all(), document).output(), values({"c.z"}));
  EXPECT_EQ(evaluate(ops().names().min_all(), document).output(), values({"a.y", "a.y"}));
  EXPECT_EQ(evaluate(ops().names().max(), document).output(), values({"c.z"}));
  // Names repeat but handles don't. Unique on operations goes by handle, so all six remain.
  EXPECT_EQ(evaluate(ops().reverse().unique().count(), document).output(),
            QueryOutput(QueryOutput::Count{6}));
  // Node count 3, ops 6, names 6, sort 6.
  EXPECT_EQ(evaluate(ops().names().sort(), document).spent, 3U + 6 + 6 + 6);
}

// Key queries: a string, a one-string stream or a count per operation.
TEST(ByStagesTest, OrderAndSelectByKeys) {
  const SampleModule s = sample_module();
  // In a key query, input() stands for the single operation whose key is being computed. one()
  // turns its stream of one name into a scalar string.
  const builder::ScalarStringQuery name = input().names().one();
  const builder::CountQuery operand_count = input().operand_types().count();
  // Without One the key stays a stream, and a stream of exactly one string is accepted as a key as
  // well.
  const auto name_stream = m::pipeline(Stage::Names{});
  // Ties keep stream order: operand counts 2, 1, 2 for call, scf_if, cmpi give scf_if, call, cmpi.
  // c1 and c2 tie for the greatest name, so max_by on cmpi, c2, c1 picks c2, the first of them,
  // and max_all_by returns c2, c1. They also tie for the fewest operands, so min_by picks c1 and
  // min_all_by returns both.
  const OrderingCase cases[] = {
      {.name = "sort_by counts 2, 1, 2: stable",
       .expression = input().sort_by(operand_count).expression,
       .input = operations({s.call, s.scf_if, s.cmpi}),
       .expected = operations({s.scf_if, s.call, s.cmpi})},
      {.name = "sort_by strings",
       .expression = input().sort_by(name).expression,
       .input = operations({s.c1, s.cmpi, s.call, s.c2, s.add_func}),
       .expected = operations({s.cmpi, s.c1, s.c2, s.call, s.add_func})},
      {.name = "sort_by a one-string stream",
       .expression = m::pipeline(Stage::SortBy{m::box(name_stream)}),
       .input = operations({s.call, s.c1}),
       .expected = operations({s.c1, s.call})},
      {.name = "sort_by of nothing",
       .expression = input().sort_by(name).expression,
       .input = operations({}),
       .expected = operations({})},
      {.name = "max_by: the first of the greatest",
       .expression = input().max_by(name).expression,
       .input = operations({s.cmpi, s.c2, s.c1}),
       .expected = operations({s.c2})},
      {.name = "max_all_by: every greatest, in stream order",
       .expression = input().max_all_by(name).expression,
       .input = operations({s.c2, s.cmpi, s.c1}),
       .expected = operations({s.c2, s.c1})},
      {.name = "min_by",
       .expression = input().min_by(operand_count).expression,
       .input = operations({s.cmpi, s.c1, s.call, s.c2}),
       .expected = operations({s.c1})},
      {.name = "min_all_by",
       .expression = input().min_all_by(operand_count).expression,
       .input = operations({s.cmpi, s.c1, s.call, s.c2}),
       .expected = operations({s.c1, s.c2})},
      {.name = "min_by of nothing",
       .expression = input().min_by(name).expression,
       .input = operations({}),
       .expected = {},
       .error = "by extrema require a non-empty operation stream"},
      {.name = "max_all_by of nothing",
       .expression = input().max_all_by(operand_count).expression,
       .input = operations({}),
       .expected = {},
       .error = "by extrema require a non-empty operation stream"},
      {.name = "a key of two strings",
       .expression = m::pipeline(
           Stage::SortBy{m::box(m::pipeline(Stage::Names{}, Stage::Ops{}, Stage::Names{}))}),
       .input = operations({s.c1}),
       .expected = {},
       .error = "ordering selector must produce exactly one string or count per operation"},
      {.name = "a key of no string",
       .expression = m::pipeline(Stage::MinBy{
           m::box(m::pipeline(m::structured(model::StructuredStage::StringAttr{"x"})))}),
       .input = operations({s.c1}),
       .expected = {},
       .error = "ordering selector must produce exactly one string or count per operation"},
      {.name = "a key of operations",
       .expression = m::pipeline(Stage::MaxBy{m::box(model::Expression())}),
       .input = operations({s.c1}),
       .expected = {},
       .error = "ordering selector must produce exactly one string or count per operation"},
      {.name = "sort_by keeps repeats",
       .expression = input().sort_by(name).expression,
       .input = operations({s.c1, s.add_func, s.c1}),
       .expected = operations({s.c1, s.c1, s.add_func})},
      {.name = "sort_by of a tally",
       .expression = input().sort_by(name).expression,
       .input = tally({{"a", 1}}),
       .expected = {},
       .error = "sort_by on a map requires the scalar selector value"},
      {.name = "sort_by of a map",
       .expression = input().sort_by(name).expression,
       .input = map({{"a", values({})}}),
       .expected = {},
       .error = "sort_by requires operations, but the current stream contains values"},
      {.name = "min_all_by of a tally",
       .expression = input().min_all_by(name).expression,
       .input = tally({{"a", 1}}),
       .expected = {},
       .error = "min_all_by requires operations, but the current stream contains values"},
      {.name = "max_by of strings",
       .expression = input().max_by(name).expression,
       .input = values({"a"}),
       .expected = {},
       .error = "max_by requires operations, but the current stream contains values"},
  };
  // The table holds three kinds of refusal. Extrema reject an empty operation stream, whereas
  // sort_by returns it empty. A key that yields two strings, none, or operations is rejected with
  // one shared message. Input other than operations is rejected with the stage's name, and sort_by
  // has a separate message for a tally.
  for (const OrderingCase& c : cases) {
    check(c, s.document);
  }
}

// Every key is computed, each once, before any comparison; the first
// failing key ends the stage, and an empty stream computes none.
TEST(ByStagesTest, KeysAreComputedFirstAndEachOnce) {
  const SampleModule s = sample_module();
  const std::vector<OperationId> three = {s.c1, s.cmpi, s.c2};
  const builder::ScalarStringQuery name = input().names().one();
  // The stage (3), then per key: names (1) and one (1).
  for (const builder::OpQuery& query :
       {input().sort_by(name), input().min_by(name), input().max_all_by(name)}) {
    // The sum is 9 for each of the three queries: 3 for the stream and 2 for each key. Computing
    // keys during comparisons would raise it, because an operation compared twice would pay for
    // its key twice.
    EXPECT_EQ(evaluate_on(query.expression, s.document, operations(three)).spent, 3U + 3 * 2);
  }
  // No key runs here, yet the stage itself still costs 1. Only the spending is checked; the error
  // of min_by on an empty stream has its row in the table above.
  EXPECT_EQ(evaluate_on(input().min_by(name).expression, s.document, operations({})).spent, 1U);
  // A key of a handle that no longer answers has no name: one fails on the
  // second key, the third is never computed.
  OperationId stale = s.c2;
  // The slot stays the same and only the generation moves on, so the handle no longer matches the
  // operation it was taken from.
  ++stale.generation;
  const Outcome failed =
      evaluate_on(input().max_by(name).expression, s.document, operations({s.c1, stale, s.cmpi}));
  // The selector's own error comes through unchanged; it isn't replaced by the ordering message
  // about one string or count per operation.
  EXPECT_EQ(failed.error(), "one requires exactly one string, got 0");
  // The stage's 3, the key of c1 at 2 and the stale key at 2 make 7, so the failing one() is
  // charged too. Computing the third key would bring it to 9.
  EXPECT_EQ(failed.spent, 3U + 2 + 2);
}

}  // namespace
}  // namespace kavrel::query
