// The structured stages: one, map_by (keys, duplicates, the running total
// checked before the value is charged), where_exists, string_attr (missing
// attributes skipped, others refused), attributes, result and operand
// types with their per-item charges, and spellings.

#include "query/eval/structured_stages.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::input;
using builder::op;
using builder::ops;
using model::Stage;
using model::StructuredStage;
namespace m = model::fixtures;

// The key used by the map_by tests. Run with one operation as its input, it yields that
// operation's name, and `one` turns the stream of one value into the single string that map_by
// demands.
const builder::ScalarStringQuery NAME = input().names().one();
// `string_attr` skips an operation that lacks `sym_name`, which leaves `one` with no string and
// makes it fail with "got 0". A map keyed by this query must first narrow its input to operations
// that carry the attribute.
const builder::ScalarStringQuery SYMBOL = input().string_attr("sym_name").one();

TEST(OneTest, TakesExactlyOneString) {
  const semantic::Document document = flat_document(0);
  // `evaluate_on` hands the stage an output directly, so each output kind can be tried without a
  // query that produces it.
  const model::Expression one = m::pipeline(m::structured(StructuredStage::One{}));
  EXPECT_EQ(evaluate_on(one, document, values({"x"})).output(),
            QueryOutput(QueryOutput::String{"x"}));
  EXPECT_EQ(evaluate_on(one, document, values({})).error(),
            "one requires exactly one string, got 0");
  // Equal strings are counted, not merged: "x" twice is two strings.
  EXPECT_EQ(evaluate_on(one, document, values({"x", "x"})).error(),
            "one requires exactly one string, got 2");
  // The kind decides here, not the count: an empty stream of operations is a wrong result, not
  // "got 0".
  EXPECT_EQ(evaluate_on(one, document, operations({})).error(), WRONG_RESULT);
  // A single string is not a stream of one, so `one` cannot be applied to its own output.
  EXPECT_EQ(evaluate_on(one, document, QueryOutput::String{"x"}).error(), WRONG_RESULT);
}

TEST(MapByTest, MapsEachKeyToItsValueInKeyOrder) {
  const SampleModule s = sample_module();
  // The filter is needed because SYMBOL fails on operations without `sym_name`. The value query
  // runs with one function as its input and `where_exists(input())` keeps it, so each entry holds
  // just its own function.
  const builder::MapQuery functions =
      ops().filter(op("func.func")).map_by(SYMBOL, input().where_exists(input()));
  const Outcome run = evaluate(functions, s.document);
  QueryOutput::Map expected;
  expected.entries.emplace("add", operations({s.add_func}));
  expected.entries.emplace("main", operations({s.main_func}));
  EXPECT_EQ(run.output(), QueryOutput(expected));
}

TEST(MapByTest, KeysAreOrderedByTheirBytesNotByOperation) {
  // In ASCII `B` is 0x42, `a` is 0x61 and `b` is 0x62, so the upper-case letter sorts first.
  // Document order or an order blind to case would give another list.
  const semantic::Document document = flat_document(3, {"b", "a", "B"});
  const Outcome run = evaluate(ops().map_by(NAME, input().count()), document);
  const auto& entries = std::get<QueryOutput::Map>(run.output().value).entries;
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries) {
    keys.push_back(key);
    // The value query sees only the operation its key came from, so the count is 1 and not 3.
    EXPECT_EQ(value, QueryOutput(QueryOutput::Count{1}));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
}

TEST(MapByTest, ADuplicateKeyFailsNamingIt) {
  // The second and fourth operations share `b.y` with another key between them, so comparing
  // neighbours would not find the repeat. The three keys met before it do not survive as a partial
  // map.
  const semantic::Document document = flat_document(4, {"a.x", "b.y", "c.z", "b.y"});
  EXPECT_EQ(evaluate(ops().map_by(NAME, input()), document).error(),
            "map_by encountered duplicate key `b.y`; select unique keys");
}

// The key must be a single string; a key query of any other output fails.
TEST(MapByTest, AKeyThatIsNotOneStringIsRefused) {
  const semantic::Document document = flat_document(2);
  // Without `one`, `names` yields a stream of values even for a single operation. The stage is put
  // together from model parts because the builder keys above are ScalarStringQuery. The value can
  // stay a default expression, since the expected error comes from the key.
  model::Expression expression = m::pipeline(m::structured(StructuredStage::MapBy{
      .key = m::box(m::pipeline(Stage::Names{})), .value = m::box(model::Expression())}));
  EXPECT_EQ(evaluate_on(expression, document, evaluate(input(), document).output()).error(),
            WRONG_RESULT);
}

TEST(MapByTest, AnEmptyInputGivesAnEmptyMap) {
  const semantic::Document document = flat_document(3);
  // `head(0)` leaves no operation to run the key query for. Run on an empty stream instead, `one`
  // would report zero strings and fail the map.
  const Outcome run = evaluate(ops().head(0).map_by(NAME, input()), document);
  EXPECT_EQ(run.output(), QueryOutput(QueryOutput::Map{}));
  EXPECT_EQ(evaluate(ops().head(0).map_by(NAME, input()).count(), document).output(),
            QueryOutput(QueryOutput::Count{0}));
}

// Three operations whose values are streams of 400 operations: running
// totals 401, 802, 1203. The map would hold three keys only; its cost size
// decides.
TEST(MapByTest, TheRunningTotalIsCheckedAfterEachValue) {
  // The names are all distinct, so that the duplicate check cannot fail the map before the item
  // limit does.
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    names.push_back("op." + std::to_string(i));
  }
  const semantic::Document document = flat_document(400, names);
  // `ops()` as the value starts again from the document, not from the operation being mapped. Each
  // value therefore holds all 400 operations, and the key adds one more.
  const builder::MapQuery map = ops().head(3).map_by(NAME, ops());
  EXPECT_EQ(evaluate(map, document, {.max_items = 1000}).error(), ITEM_LIMIT);
  // The limit is inclusive: a total equal to it still fits.
  const Outcome fits = evaluate(map, document, {.max_items = 1203});
  ASSERT_TRUE(fits.result);
  EXPECT_EQ(output_size(fits.output()), 1203U);
  // `count` on a map answers its number of keys, not the cost size of 1203.
  EXPECT_EQ(evaluate(map.count(), document, {.max_items = 1203}).output(),
            QueryOutput(QueryOutput::Count{3}));
}

// Per operation: the key (its own stages), the value (its own stages), and
// then the value's size. Node count 1 + (2 + 1 + 1) = 5 for
// `ops().map_by(names().one(), ops())`; over two operations: ops 2, the
// stage 2, and per operation names 1, one 1, ops 1 and its second
// operation 1 (its input paid for one), and the value's size 2.
TEST(MapByTest, TheValuesSizeIsChargedAfterTheCheck) {
  const semantic::Document document = flat_document(2, {"a", "b"});
  const builder::MapQuery map = ops().map_by(NAME, ops());
  // Asserted first, so that a change in the node count shows up here and not as an unexplained
  // difference in the work below.
  ASSERT_EQ(map.size, 5U);
  const Outcome run = evaluate(map, document);
  ASSERT_TRUE(run.result);
  // This comes to 21: 9 units before the first key, then 6 for each of the two operations.
  EXPECT_EQ(run.spent, 5U + 2 + 2 + 2 * (1 + 1 + 1 + 1 + 2));
  // With 20 units the evaluation gets to 19, and the size of the last value, 2, would bring it to
  // 21.
  EXPECT_EQ(evaluate(map, document, {.max_work = run.spent - 1}).error(), WORK_LIMIT);
  // The total (3 + 3) is checked before the last value's size is charged.
  EXPECT_EQ(evaluate(map, document, {.max_work = run.spent - 1, .max_items = 5}).error(),
            ITEM_LIMIT);
}

TEST(WhereExistsTest, KeepsOperationsFromWhichTheQueryFindsOperations) {
  const SampleModule s = sample_module();
  // The inner query runs with one operation as its input and serves only as a test: the stage
  // yields the operation tested, not the operations the query found.
  const Outcome run =
      evaluate(ops().where_exists(input().filter(builder::has_attr("value"))), s.document);
  EXPECT_EQ(run.output(), operations({s.c1, s.c2}));
  // Repeats and order of the input are kept.
  const Outcome repeated = evaluate_on(input().where_exists(input()).expression, s.document,
                                       operations({s.call, s.c1, s.call}));
  EXPECT_EQ(repeated.output(), operations({s.call, s.c1, s.call}));
}

TEST(WhereExistsTest, TheQueryMustYieldOperations) {
  const SampleModule s = sample_module();
  // For c1 the inner query does find something, one name, so it is refused for its kind and not
  // for being empty.
  const model::Expression expression = m::pipeline(m::structured(
      StructuredStage::WhereExists{.expression = m::box(m::pipeline(Stage::Names{}))}));
  EXPECT_EQ(evaluate_on(expression, s.document, operations({s.c1})).error(),
            "where_exists requires operations, but the current stream contains values");
}

TEST(StringAttrTest, DecodesTheFirstAttributeOfThatNameAndSkipsTheRest) {
  const SampleModule s = sample_module();
  // Operations without the attribute add nothing, so the stream is shorter than the input. A name
  // that no operation carries gives an empty stream, not an error.
  EXPECT_EQ(evaluate(ops().string_attr("sym_name"), s.document).output(), values({"add", "main"}));
  EXPECT_EQ(evaluate(ops().string_attr("sym_visibility"), s.document).output(), values({"public"}));
  EXPECT_EQ(evaluate(ops().string_attr("missing"), s.document).output(), values({}));
}

// The properties of an operation are not attributes; an attribute of the
// same name further down the list is never reached.
TEST(StringAttrTest, ReadsAttributesOnlyAndOnlyTheFirstEntry) {
  DocumentBuilder b;
  const semantic::TypeId i64 = b.integer_type(64);
  const semantic::AttributeId first = b.string_attribute("first");
  const semantic::AttributeId second = b.string_attribute("second");
  b.root("test.props", OpParts().property("sym_name", first));
  // The order of the list decides: the entry holding "second" stands first, so that is the value
  // read.
  b.root("test.twice", OpParts().attribute("sym_name", second).attribute("sym_name", first));
  // The value holds a quote, a newline and a two-byte UTF-8 character, so the stage has to give
  // back the decoded characters and not the escaped literal.
  b.root("test.escaped", OpParts().attribute("sym_name", b.string_attribute("a\"b\n\xC3\xA9")));
  // An integer under another name is skipped: the demand for a string applies only to the
  // attribute asked for.
  b.root("test.integer", OpParts().attribute("other", b.integer_attribute(3, i64)));
  const semantic::Document document = std::move(b).finish();
  EXPECT_EQ(evaluate(ops().string_attr("sym_name"), document).output(),
            values({"second", "a\"b\n\xC3\xA9"}));
}

// `value` is what the document stores and `spelling` its source text. A string's value still has
// its quotes and escapes, so decoding can fail when the stage reads it.
struct RefusedCase {
  const char* name;
  semantic::AttributeValue value;
  const char* spelling;
  const char* error;
};

// Operations without the attribute before the bad one are skipped; the bad
// one fails the whole stage.
TEST(StringAttrTest, NonStringsAndUndecodableLiteralsAreRefused) {
  // The last two fail at different steps under one message: `\q` is not an accepted escape, while
  // `\FF` is a valid one for the byte 0xFF, which cannot occur in UTF-8.
  const RefusedCase cases[] = {
      {"integer", semantic::AttributeValue::Integer{"7:i32"}, "7 : i32",
       "attribute `sym_name` is not a string"},
      {"symbol", semantic::AttributeValue::Symbol{{"f"}}, "@f",
       "attribute `sym_name` is not a string"},
      {"bad escape", semantic::AttributeValue::String{"\"\\q\""}, "\"\\q\"",
       "attribute `sym_name` cannot be decoded as UTF-8"},
      {"not UTF-8", semantic::AttributeValue::String{"\"\\FF\""}, "\"\\FF\"",
       "attribute `sym_name` cannot be decoded as UTF-8"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder b;
    b.root("test.without");
    b.root("test.bad", OpParts().attribute("sym_name", b.attribute(c.value, c.spelling)));
    // This string would decode, but it stands after the bad attribute, and no partial stream is
    // returned.
    b.root("test.good", OpParts().attribute("sym_name", b.string_attribute("good")));
    const semantic::Document document = std::move(b).finish();
    EXPECT_EQ(evaluate(ops().string_attr("sym_name"), document).error(), c.error);
  }
}

TEST(AttributesTest, PairsTheNameWithTheFirstAttributeOfThatName) {
  const SampleModule s = sample_module();
  const semantic::Document& d = s.document;
  const Outcome run = evaluate(ops().attributes("value"), d);
  // Each pair carries a handle to the attribute, not its text; `spellings` below turns the handles
  // into text.
  EXPECT_EQ(run.output(),
            QueryOutput(QueryOutput::Attributes{{{"value", *d.attribute_id(s.c1, "value")},
                                                 {"value", *d.attribute_id(s.c2, "value")}}}));
  // The cmpi's predicate is a property.
  EXPECT_EQ(evaluate(ops().attributes("predicate"), d).output(),
            QueryOutput(QueryOutput::Attributes{}));
  EXPECT_EQ(evaluate(ops().attributes("value").spellings(), d).output(),
            values({"1 : i32", "2 : i32"}));
}

TEST(TypesTest, ResultTypesInOrderWithRepeats) {
  const SampleModule s = sample_module();
  const semantic::Document& d = s.document;
  const semantic::TypeId i32 = d.result_types(s.c1)->front();
  const semantic::TypeId i1 = d.result_types(s.cmpi)->front();
  const Outcome run = evaluate(ops().result_types(), d);
  EXPECT_EQ(run.output(), QueryOutput(QueryOutput::Types{{i32, i32, i32, i32, i1, i32}}));
  // Node count 2, ops 13, the stage 13, and one unit per result.
  EXPECT_EQ(run.spent, 2U + 13 + 13 + 6);
  EXPECT_EQ(evaluate(ops().result_types().spellings(), d).output(),
            values({"i32", "i32", "i32", "i32", "i1", "i32"}));
}

// Types are charged and checked while the stream grows, so that it fails
// before it is complete.
TEST(TypesTest, ResultTypesAreCheckedPerOperationBeforeTheyAreAdded) {
  DocumentBuilder b;
  const semantic::TypeId i8 = b.integer_type(8);
  b.root("test.three", OpParts().results({i8, i8, i8}));
  b.root("test.two", OpParts().results({i8, i8}));
  const semantic::Document document = std::move(b).finish();
  // The types total 3 + 2 = 5, which a limit of 5 admits. At 4 the first operation fits and the
  // second overruns.
  EXPECT_TRUE(evaluate(ops().result_types(), document, {.max_items = 5}).result);
  EXPECT_EQ(evaluate(ops().result_types(), document, {.max_items = 4}).error(), ITEM_LIMIT);
  // Node count 2, ops 2, the stage 2, then 3 and 2.
  EXPECT_TRUE(evaluate(ops().result_types(), document, {.max_work = 11}).result);
  EXPECT_EQ(evaluate(ops().result_types(), document, {.max_work = 10}).error(), WORK_LIMIT);
}

TEST(TypesTest, OperandTypesSkipOperandsWhoseTypeCannotBeTold) {
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  const semantic::TypeId f32 = b.float_type("f32");
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const semantic::BlockId entry = b.add_block(b.region(func), {f32});
  const OperationId constant = b.append(entry, "arith.constant", OpParts().results({i32}));
  const semantic::DiagnosticId unresolved = b.diagnostic("use of undefined value %x");
  // The types come from an operation result and a block argument alike. The unresolved operand has
  // none and is left out without failing the stage, and the constant, used twice, is listed twice.
  b.append(entry, "test.use",
           OpParts().operands({b.result(constant), semantic::ValueReference::unresolved(unresolved),
                               b.argument(entry, 0), b.result(constant)}));
  const semantic::Document document = std::move(b).finish();
  const Outcome run = evaluate(ops().operand_types(), document);
  EXPECT_EQ(run.output(), QueryOutput(QueryOutput::Types{{i32, f32, i32}}));
  // Node count 2, ops 3, the stage 3, one unit per operand (4).
  EXPECT_EQ(run.spent, 2U + 3 + 3 + 4);
  // The unresolved operand is paid for although it adds no type, so 12 units are needed.
  EXPECT_EQ(evaluate(ops().operand_types(), document, {.max_work = 11}).error(), WORK_LIMIT);
  // The item limit counts the three types in the stream, not the four operands read.
  EXPECT_TRUE(evaluate(ops().operand_types(), document, {.max_items = 3}).result);
  EXPECT_EQ(evaluate(ops().operand_types().count(), document, {.max_items = 3}).output(),
            QueryOutput(QueryOutput::Count{3}));
}

TEST(TypesTest, OperationsThatNoLongerAnswerContributeNothing) {
  SampleModule s = sample_module();
  // Only the live flag changes. The index and generation of the handle still match, so the stage
  // has to consult the flag to leave the operation out.
  s.document.operation_live[s.call.index.index()] = 0;
  for (const bool operands : {false, true}) {
    const model::Expression expression =
        m::pipeline(m::structured(StructuredStage::Types{.operands = operands}));
    const Outcome run = evaluate_on(expression, s.document, operations({s.call, s.call}));
    EXPECT_EQ(run.output(), QueryOutput(QueryOutput::Types{}));
    // One unit for each of the two input operations. Nothing is added per operand or result, since
    // none is read.
    EXPECT_EQ(run.spent, 2U);
  }
}

TEST(SpellingsTest, RefusesOtherOutputsAndHandlesWithoutSpelling) {
  const SampleModule s = sample_module();
  const model::Expression spellings = m::pipeline(m::structured(StructuredStage::Spellings{}));
  semantic::TypeId stale_type = s.document.result_types(s.c1)->front();
  // The index still names an existing type and only the generation differs, so the handle must be
  // refused by its generation.
  stale_type.generation += 1;
  semantic::AttributeId stale_attribute = *s.document.attribute_id(s.c1, "value");
  stale_attribute.generation += 1;
  // A stale handle fails the whole stage instead of being skipped, under the same error as an
  // output of the wrong kind.
  const QueryOutput refused[] = {
      values({"i32"}),
      operations({s.c1}),
      QueryOutput::Count{1},
      QueryOutput::Types{{stale_type}},
      QueryOutput::Attributes{{{"value", stale_attribute}}},
  };
  for (const QueryOutput& input_output : refused) {
    SCOPED_TRACE(static_cast<int>(input_output.kind()));
    EXPECT_EQ(evaluate_on(spellings, s.document, input_output).error(), WRONG_RESULT);
  }
}

}  // namespace
}  // namespace kavrel::query
