// Stages whose work per item can be large pay for it: the results,
// attributes, regions and blocks read beyond the first quantum of each
// item, the bytes of long texts compared, hashed, copied or decoded, the
// memory of long texts made and the escapes decoded to make them, the
// items a stage emits beyond its input, the merge of a set operator, and
// the callee bodies and successor blocks a reachability walk enters (once
// per walk). Ordinary operations and short names cost what they always did.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "query/budget_shapes.hpp"
#include "query/evaluation_fixtures.hpp"
#include "query/traversal_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::dialect;
using builder::has_attr;
using builder::input;
using builder::op;
using builder::ops;
using builder::result_type;
using builder::string_attr_eq;

constexpr std::size_t WIDTH = 64;
constexpr std::size_t SHARED_BYTES = 1000;
// The stored literal holds the quotes too.
constexpr std::size_t LITERAL_UNITS = (SHARED_BYTES + 2) / BYTES_PER_UNIT;
// A decoded ASCII copy of the shared string, as made and as handed out.
constexpr std::size_t DECODED_UNITS = 2 * SHARED_BYTES / MADE_BYTES_PER_UNIT;
constexpr std::size_t NAME_LENGTH = 200;
constexpr std::size_t NAME_UNITS = NAME_LENGTH / BYTES_PER_UNIT;
constexpr std::size_t MADE_NAME_UNITS = 2 * NAME_LENGTH / MADE_BYTES_PER_UNIT;
constexpr std::size_t HOLLOW_REGIONS = 100;
constexpr std::size_t FLAT = 20;

struct ChargeCase {
  const char* name;
  const semantic::Document* document;
  builder::UntypedQuery query;
  // Positions in the arena of the input operations.
  std::vector<std::size_t> from;
  std::size_t spent;
  Limits limits = {};
};

std::vector<OperationId> at(const semantic::Document& document,
                            const std::vector<std::size_t>& positions) {
  const std::vector<OperationId> live = live_operations(document);
  std::vector<OperationId> chosen;
  for (const std::size_t position : positions) {
    chosen.push_back(live.at(position));
  }
  return chosen;
}

std::vector<std::size_t> first(std::size_t count) {
  std::vector<std::size_t> positions(count);
  for (std::size_t i = 0; i < count; ++i) {
    positions[i] = i;
  }
  return positions;
}

TEST(WorkChargesTest, EachStageChargesTheWorkItDoes) {
  const semantic::Document wide = wide_operation(WIDTH);
  const semantic::Document shared = shared_string(3, SHARED_BYTES);
  const semantic::Document names = long_names(3, NAME_LENGTH);
  // Three strings of 32 times two two-byte characters and a three-byte
  // one, then a digit: 96 characters beyond ASCII in 225 bytes, 227 quoted;
  // 97 characters, held in two bytes each once converted.
  const semantic::Document accented = long_strings(3, 32, "\u00e9\u00e9\u20ac");
  const semantic::Document hollow = hollow_operations(1, HOLLOW_REGIONS);
  const semantic::Document flat = flat_document(FLAT);
  const semantic::Document branches = branches_to_one_block(10, 20);
  const semantic::Document calls = calls_to_one_function(10, 20);
  const std::string long_name = "t." + std::string(NAME_LENGTH - 2, 'n');
  // The wide operation three times over, as parent() of its children
  // would list it.
  const std::vector<std::size_t> wide3 = {0, 0, 0};
  const std::size_t entries = WIDTH / ENTRIES_PER_UNIT;
  const ChargeCase cases[] = {
      {"result types read", &wide, input().filter(result_type("index")), wide3,
       3 + 3 * (1 + entries)},
      // Each spelling of the same length as "f32" is compared byte by byte.
      {"result types compared", &wide, input().filter(result_type("f32")), wide3,
       3 + 3 * (1 + entries + WIDTH * 3 / BYTES_PER_UNIT)},
      {"attribute entries read", &wide, input().filter(has_attr("absent")), wide3,
       3 + 3 * (1 + entries)},
      {"string_attr reads every attribute", &wide, input().string_attr("absent"), wide3,
       3 + 3 * entries},
      {"attributes reads every attribute", &wide, input().attributes("absent"), wide3,
       3 + 3 * entries},
      {"users read every result", &wide, input().users(), wide3, 3 + 3 * entries},
      {"children beyond the input's count", &wide, input().children(), wide3, 3 * WIDTH},
      {"a short name found among many", &wide, input().filter(has_attr("a3")), wide3,
       3 + 3 * (1 + 4 / ENTRIES_PER_UNIT)},
      {"string_attr decodes each copy", &shared, input().string_attr("s"), first(3),
       3 + 3 * (LITERAL_UNITS + DECODED_UNITS)},
      {"string_attr pays for the characters beyond ASCII it checks and widens", &accented,
       input().string_attr("s"), first(3),
       3 + 3 * (227 / BYTES_PER_UNIT + 96 / MULTIBYTE_CHARACTERS_PER_UNIT +
                (225 + 2 * 97) / MADE_BYTES_PER_UNIT)},
      // The copy compared is made but not handed out.
      {"string_attr_eq decodes each", &shared, input().filter(string_attr_eq("s", "x")), first(3),
       3 + 3 * (1 + LITERAL_UNITS + SHARED_BYTES / MADE_BYTES_PER_UNIT)},
      {"spellings copy each", &shared, input().attributes("s").spellings(), first(3),
       3 + 3 + 3 * (LITERAL_UNITS + 2 * (SHARED_BYTES + 2) / MADE_BYTES_PER_UNIT)},
      {"long names copied", &names, input().names(), first(3),
       3 + 3 * (NAME_UNITS + MADE_NAME_UNITS)},
      {"long names compared", &names, input().filter(op(long_name)), first(3),
       3 + 3 * (1 + NAME_UNITS)},
      {"names of another length differ at once", &names, input().filter(op(long_name + "x")),
       first(3), 3 + 3},
      {"a dialect ends at the first dot", &names, input().filter(dialect("t")), first(3), 3 + 3},
      {"long names hashed by unique", &names, input().names().unique(), first(3),
       3 + 3 * (NAME_UNITS + MADE_NAME_UNITS) + 3 + 3 * NAME_UNITS},
      // One distinct key, compared in one round.
      {"long names tallied", &names, input().names().tally(), first(3),
       3 + 3 * (NAME_UNITS + MADE_NAME_UNITS) + 3 + 3 * NAME_UNITS + NAME_UNITS},
      // Three strings, compared in two rounds.
      {"long names sorted", &names, input().names().sort(), first(3),
       3 + 3 * (NAME_UNITS + MADE_NAME_UNITS) + 3 + 2 * 3 * NAME_UNITS},
      // The outer group, each side's group and names, then the merge of
      // six strings, each hashed and looked up again.
      {"long names united", &names, input().names().union_with(input().names()), first(3),
       3 + 2 * (3 + 3 + 3 * (NAME_UNITS + MADE_NAME_UNITS)) + 6 + 2 * 6 * NAME_UNITS},
      {"empty regions read by children",
       &hollow,
       input().children(),
       {0, 0},
       2 + 2 * (HOLLOW_REGIONS / ENTRIES_PER_UNIT)},
      {"empty regions read by subtree",
       &hollow,
       input().subtree(),
       {0},
       1 + 1 + HOLLOW_REGIONS / ENTRIES_PER_UNIT},
      // Per operation: its group, the left and right groups, ops() and the
      // FLAT - 1 operations beyond its input, and the merge of 1 + FLAT.
      {"ops() and a union per operation", &flat, input().where_exists(input().union_with(ops())),
       first(FLAT), FLAT + FLAT * (4 + (FLAT - 1) + (1 + FLAT))},
      // Ten branches (each processed and its own subtree retained), the
      // target block's twenty constants selected once, then each processed
      // with its subtree.
      {"branches to one block",
       &branches,
       input().reachable(),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       10 + 10 * 2 + 20 + 20 * 2,
       baseline()},
      // Ten calls (each processed and retained), the callee's body of twenty
      // listed once (nineteen beyond its one input) and retained, and the
      // twenty constants processed.
      {"calls to one function",
       &calls,
       input().reachable(),
       {23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
       10 + 10 * 2 + 19 + 20 + 20,
       baseline()},
  };
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<OperationId> from = at(*c.document, c.from);
    const Outcome run = evaluate_on(c.query.expression, *c.document, operations(from), c.limits);
    ASSERT_TRUE(run.result) << run.error();
    EXPECT_EQ(run.spent, c.spent);
    Limits short_of_it = c.limits;
    short_of_it.max_work = c.spent - 1;
    EXPECT_EQ(evaluate_on(c.query.expression, *c.document, operations(from), short_of_it).error(),
              WORK_LIMIT);
  }
}

// A decoded text pays for the memory it takes: the room its string holds
// (the decoder reserves the literal's length within the quotes) and, when
// string_attr hands it out, its characters again as the fixed-width code
// units a caller converts them to (four bytes each for a text with a
// character beyond U+FFFF). Each escape is paid by its bytes, even in a
// short literal. Three operations, each with its own string: `length`
// copies of `character`, then a digit.
TEST(WorkChargesTest, DecodedTextsPayForTheirMemoryAndTheirEscapes) {
  struct Case {
    const char* name;
    std::string character;
    std::size_t length;
    builder::UntypedQuery query;
    std::size_t spent_per_operation;
  };
  const builder::StringQuery read = input().string_attr("s");
  // Literals: "xx...x0" is 103 bytes, "\n\n...\n0" 203, "\01\01...\010"
  // 303, the wide one 107; within the quotes 101, 201, 301 and 105 bytes,
  // decoded 101, 101, 101 and 105. The escapes of two bytes shorten the
  // text by 100, those of three by 200 (counted as 400 bytes).
  const std::string wide_text = std::string(100, 'x') + "\U0001F600";
  const Case cases[] = {
      {.name = "ASCII",
       .character = "x",
       .length = 100,
       .query = read,
       .spent_per_operation = 103 / BYTES_PER_UNIT + (101 + 101) / MADE_BYTES_PER_UNIT},
      {.name = "escapes of two bytes",
       .character = "\n",
       .length = 100,
       .query = read,
       .spent_per_operation =
           203 / BYTES_PER_UNIT + 200 / ESCAPED_BYTES_PER_UNIT + (201 + 101) / MADE_BYTES_PER_UNIT},
      {.name = "escapes of quotes and backslashes",
       .character = "\"\\",
       .length = 50,
       .query = read,
       .spent_per_operation =
           203 / BYTES_PER_UNIT + 200 / ESCAPED_BYTES_PER_UNIT + (201 + 101) / MADE_BYTES_PER_UNIT},
      {.name = "escapes of three bytes",
       .character = "\x01",
       .length = 100,
       .query = read,
       .spent_per_operation =
           303 / BYTES_PER_UNIT + 400 / ESCAPED_BYTES_PER_UNIT + (301 + 101) / MADE_BYTES_PER_UNIT},
      // Fifty characters beyond ASCII, each held in one byte.
      {.name = "characters below U+0100",
       .character = "\u00e9",
       .length = 50,
       .query = read,
       .spent_per_operation = 103 / BYTES_PER_UNIT + 50 / MULTIBYTE_CHARACTERS_PER_UNIT +
                              (101 + 51) / MADE_BYTES_PER_UNIT},
      // 102 characters held in four bytes each.
      {.name = "ASCII and one character beyond U+FFFF",
       .character = wide_text,
       .length = 1,
       .query = read,
       .spent_per_operation = 107 / BYTES_PER_UNIT + 1 / MULTIBYTE_CHARACTERS_PER_UNIT +
                              (105 + 4 * 102) / MADE_BYTES_PER_UNIT},
      // Ten escapes and a digit: no quantum of bytes, but the escapes.
      {.name = "a short literal of escapes",
       .character = "\n",
       .length = 10,
       .query = read,
       .spent_per_operation = 20 / ESCAPED_BYTES_PER_UNIT},
      // The predicate's unit, and the copy it compares, not handed out.
      {.name = "escapes compared",
       .character = "\n",
       .length = 100,
       .query = input().filter(string_attr_eq("s", "x")),
       .spent_per_operation =
           1 + 203 / BYTES_PER_UNIT + 200 / ESCAPED_BYTES_PER_UNIT + 201 / MADE_BYTES_PER_UNIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const semantic::Document document = long_strings(3, c.length, c.character);
    const QueryOutput from = operations(at(document, first(3)));
    const Outcome run = evaluate_on(c.query.expression, document, from);
    ASSERT_TRUE(run.result) << run.error();
    const std::size_t spent = 3 + 3 * c.spent_per_operation;
    EXPECT_EQ(run.spent, spent);
    EXPECT_EQ(evaluate_on(c.query.expression, document, from, {.max_work = spent - 1}).error(),
              WORK_LIMIT);
  }
}

// A set operator over strings pays for their bytes: each is hashed once,
// and compared with the equal string found at each lookup (one lookup per
// string in a union; in an intersection or a difference, one per string
// of the right side, building its set, and two per string of the left
// side). The charge grows with the strings' length, and a budget one unit
// short of it stops the merge.
TEST(WorkChargesTest, SetOperatorsPayForTheBytesTheyHashAndCompare) {
  enum class Operator { Union, Intersect, Difference };
  struct Case {
    const char* name;
    Operator op;
    std::size_t length;
    // How many times the merge reads the left side's and the right side's
    // bytes.
    std::size_t left_reads;
    std::size_t right_reads;
    // How many of the three strings the result holds.
    std::size_t kept;
  };
  const Case cases[] = {
      {.name = "union, short",
       .op = Operator::Union,
       .length = 100,
       .left_reads = 2,
       .right_reads = 2,
       .kept = 3},
      {.name = "union, long",
       .op = Operator::Union,
       .length = 10'000,
       .left_reads = 2,
       .right_reads = 2,
       .kept = 3},
      {.name = "intersection, short",
       .op = Operator::Intersect,
       .length = 100,
       .left_reads = 3,
       .right_reads = 2,
       .kept = 3},
      {.name = "intersection, long",
       .op = Operator::Intersect,
       .length = 10'000,
       .left_reads = 3,
       .right_reads = 2,
       .kept = 3},
      {.name = "difference, long",
       .op = Operator::Difference,
       .length = 10'000,
       .left_reads = 3,
       .right_reads = 2,
       .kept = 0},
      {.name = "difference, longer",
       .op = Operator::Difference,
       .length = 40'000,
       .left_reads = 3,
       .right_reads = 2,
       .kept = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three strings of `length` letters and a digit, quoted in the document.
    const semantic::Document document = long_strings(3, c.length, "x");
    const std::size_t literal_units = (c.length + 3) / BYTES_PER_UNIT;
    const std::size_t text_units = (c.length + 1) / BYTES_PER_UNIT;
    const std::size_t made_units = 2 * (c.length + 1) / MADE_BYTES_PER_UNIT;
    const builder::StringQuery side = input().string_attr("s");
    const builder::StringQuery query = c.op == Operator::Union       ? side.union_with(side)
                                       : c.op == Operator::Intersect ? side.intersect(side)
                                                                     : side.difference(side);
    // The outer group, then each side's group and string_attr, then the
    // merge of six strings.
    const std::size_t spent = 3 + 2 * (3 + 3 + 3 * (literal_units + made_units)) + 6 +
                              (c.left_reads + c.right_reads) * 3 * text_units;
    const QueryOutput input_operations = operations(at(document, first(3)));
    const Outcome run = evaluate_on(query.expression, document, input_operations);
    ASSERT_TRUE(run.result) << run.error();
    const auto& values = std::get<QueryOutput::Values>(run.output().value);
    EXPECT_EQ(values.items.size(), c.kept);
    EXPECT_EQ(run.spent, spent);
    EXPECT_EQ(
        evaluate_on(query.expression, document, input_operations, {.max_work = spent - 1}).error(),
        WORK_LIMIT);
    EXPECT_TRUE(
        evaluate_on(query.expression, document, input_operations, {.max_work = spent}).result);
  }
}

// Erased slots that ops() passes over cost one unit per quantum; at the
// head of a query, ops() costs what the entry charged for its input.
TEST(WorkChargesTest, OpsPaysForWhatItPassesOverAndBeyondItsInput) {
  semantic::Document document = flat_document(FLAT);
  for (std::size_t slot = 0; slot < 16; ++slot) {
    document.operation_live[slot] = 0;
  }
  const std::vector<OperationId> live = live_operations(document);
  ASSERT_EQ(live.size(), FLAT - 16);
  // One unit for the stage, three operations beyond its input, two quanta
  // of erased slots.
  const Outcome nested = evaluate_on(ops().expression, document, operations({live.front()}));
  EXPECT_EQ(nested.output(), operations(live));
  EXPECT_EQ(nested.spent, 1 + 3 + 16 / ENTRIES_PER_UNIT);
  const semantic::Document intact = flat_document(FLAT);
  EXPECT_EQ(evaluate(ops(), intact).spent, 1 + FLAT);
}

// Many operations sharing one long string: reading it once per operation
// exhausts a small budget at once instead of decoding it every time.
TEST(WorkChargesTest, ASharedLongStringExhaustsASmallBudget) {
  const semantic::Document document = shared_string(200, 64 * 1024);
  const builder::CountQuery count = ops().string_attr("s").count();
  const Outcome run = evaluate(count, document, {.max_work = 810});
  EXPECT_EQ(run.error(), WORK_LIMIT);
  EXPECT_LE(run.spent, 810U);
  const Outcome paid = evaluate(count, document);
  ASSERT_TRUE(paid.result);
  EXPECT_EQ(paid.output(), QueryOutput(QueryOutput::Count{200}));
  EXPECT_GE(paid.spent, 200 * (64 * 1024 / BYTES_PER_UNIT));
}

}  // namespace
}  // namespace kavrel::query
