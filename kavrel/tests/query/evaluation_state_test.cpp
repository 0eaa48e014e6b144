// The work and item budgets of an evaluation, and the exact texts of the
// evaluation errors.

#include "query/eval/evaluation_state.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "query/eval/evaluation_error.hpp"

namespace kavrel::query {
namespace {

// Checks the two budgets of an evaluation directly on a hand-filled `EvaluationState`, with no
// query or document involved, then the wording of the errors an evaluation can end with. `charge`
// draws work down from a running balance, while `check_items` compares one size with a fixed
// ceiling, so only the former depends on the order of calls. The expected texts are spelled out as
// literals instead of being read from `evaluation_text`, so a changed constant fails here.
constexpr std::string_view WORK =
    "query work limit exceeded; fixed points may need unique or a larger work limit";
constexpr std::string_view ITEMS =
    "query stream size limit exceeded; use unique or a larger item limit";

TEST(EvaluationStateTest, ChargeSpendsExactlyTheRemainingWorkAndNoMore) {
  EvaluationState state{.remaining_work = 5, .max_items = 0, .strict = false};
  ASSERT_TRUE(state.charge(2));
  EXPECT_EQ(state.remaining_work, 3U);

  // One more than the 3 left: a refused charge must take nothing, not even the part that would
  // fit, so the same balance is still there for the next charge.
  const auto refused = state.charge(4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, WORK);
  EXPECT_EQ(state.remaining_work, 3U);

  // A cost equal to the balance is accepted. At zero, a free step still passes and a cost of 1
  // does not.
  ASSERT_TRUE(state.charge(3));
  EXPECT_EQ(state.remaining_work, 0U);
  EXPECT_TRUE(state.charge(0));
  EXPECT_FALSE(state.charge(1));
  EXPECT_EQ(state.remaining_work, 0U);
}

TEST(EvaluationStateTest, ChargeOfTheLargestCostFailsUnlessTheBudgetIsAsLarge) {
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  // The budget is one short of the cost. Subtracting before comparing would wrap `MAX - 1 - MAX`
  // round to `MAX` and let the charge through with a full budget.
  EvaluationState small{.remaining_work = MAX - 1, .max_items = 0, .strict = false};
  EXPECT_FALSE(small.charge(MAX));
  EvaluationState large{.remaining_work = MAX, .max_items = 0, .strict = false};
  EXPECT_TRUE(large.charge(MAX));
  EXPECT_EQ(large.remaining_work, 0U);
}

TEST(EvaluationStateTest, CheckItemsAllowsUpToTheLimit) {
  // The state is const and has no work left, so passing here shows that checking a size neither
  // spends work nor needs it.
  const EvaluationState state{.remaining_work = 0, .max_items = 3, .strict = true};
  EXPECT_TRUE(state.check_items(0));
  EXPECT_TRUE(state.check_items(3));
  const auto refused = state.check_items(4);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, ITEMS);

  // A ceiling of zero still admits an empty stream; it refuses from the first item on.
  const EvaluationState none{.remaining_work = 0, .max_items = 0, .strict = false};
  EXPECT_TRUE(none.check_items(0));
  EXPECT_FALSE(none.check_items(1));
}

TEST(EvaluationErrorTest, EveryTextIsExact) {
  struct Case {
    EvaluationError error;
    std::string_view text;
  };
  // Fixed texts go through `from_text`; the others are built by functions that insert a count, a
  // key or a name. The largest count is written out as 2^64 - 1, which assumes a 64-bit
  // `std::size_t`.
  const Case cases[] = {
      {EvaluationError::from_text(evaluation_text::WORK_LIMIT_EXCEEDED), WORK},
      {EvaluationError::from_text(evaluation_text::STREAM_SIZE_LIMIT_EXCEEDED), ITEMS},
      {builder::wrong_result(), "unexpected structured query result type"},
      {EvaluationError::from_text(evaluation_text::TALLY_REQUIRES_VALUES),
       "tally requires a value stream; use names or attr first"},
      {EvaluationError::from_text(evaluation_text::COUNT_REQUIRES_STREAM),
       "count requires a stream, map, or array"},
      {EvaluationError::from_text(evaluation_text::REVERSE_REQUIRES_STREAM),
       "reverse requires an operation stream, value stream, or ranked map"},
      {EvaluationError::from_text(evaluation_text::HEAD_TAIL_REQUIRE_STREAM),
       "head and tail require an operation stream, value stream, or ranked map"},
      {EvaluationError::from_text(evaluation_text::FIXPOINT_REQUIRES_STREAM),
       "fixpoint requires an operation or value stream"},
      {EvaluationError::from_text(evaluation_text::FIXPOINT_CYCLES),
       "fixpoint query cycles without reaching an unchanged selection"},
      {requires_operations("where_exists"),
       "where_exists requires operations, but the current stream contains values"},
      {one_requires_exactly_one_string(0), "one requires exactly one string, got 0"},
      {one_requires_exactly_one_string(std::numeric_limits<std::size_t>::max()),
       "one requires exactly one string, got 18446744073709551615"},
      {duplicate_map_key("a.b"), "map_by encountered duplicate key `a.b`; select unique keys"},
      {attribute_not_a_string("sym_name"), "attribute `sym_name` is not a string"},
      {attribute_not_decodable("sym_name"), "attribute `sym_name` cannot be decoded as UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message, c.text);
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

// A long duplicate key is shown by its start and its length, cut where no
// UTF-8 sequence is split.
TEST(EvaluationErrorTest, ALongDuplicateKeyIsShownCut) {
  // The expected lengths below tie the bound to 80 bytes: one byte more must read as 81.
  const std::string shown_in_full(MAX_SHOWN_KEY_BYTES, 'k');
  const struct {
    const char* name;
    std::string key;
    // The key as it stands in the message, backticks included. For a cut key the dots fall inside
    // the backticks and the length after them, counting the bytes of the whole key. With 79
    // letters before a two-byte character, the bound would split it, so only 79 bytes are shown;
    // with 78 before it, the character ends at byte 80 and stays.
    std::string shown;
  } cases[] = {
      {.name = "at the bound", .key = shown_in_full, .shown = "`" + shown_in_full + "`"},
      {.name = "one byte past",
       .key = shown_in_full + "x",
       .shown = "`" + shown_in_full + "...` (81 bytes)"},
      {.name = "200 KB",
       .key = std::string(200000, 'k'),
       .shown = "`" + shown_in_full + "...` (200000 bytes)"},
      {.name = "a character across the bound",
       .key = std::string(79, 'k') + "\xC3\xA9" + std::string(50, 'k'),
       .shown = "`" + std::string(79, 'k') + "...` (131 bytes)"},
      {.name = "a character ending at the bound",
       .key = std::string(78, 'k') + "\xC3\xA9" + std::string(50, 'k'),
       .shown = "`" + std::string(78, 'k') + "\xC3\xA9...` (130 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(duplicate_map_key(c.key).message,
              "map_by encountered duplicate key " + c.shown + "; select unique keys");
  }
}

}  // namespace
}  // namespace kavrel::query
