// The expansion guard: cycles, the alias depth limit, the expansion budget
// and the nesting level.

#include "semantic/lowering/values/alias_expansion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kavrel::semantic::values {
namespace {

TEST(AliasExpansionStateTest, AdmitsLimitNamesAndRefusesTheNext) {
  AliasExpansionState state(64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(state.enter("#a" + std::to_string(i), "attribute", 1)) << i;
  }
  EXPECT_FALSE(state.limit_exceeded());
  const auto refused = state.enter("#a64", "attribute", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "alias expansion depth exceeds limit of 64");
  EXPECT_TRUE(state.limit_exceeded());
  // The cycle is reported before the depth, also when the state is full.
  const auto cycle = state.enter("#a3", "attribute", 1);
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error(), "cyclic attribute alias `#a3`");
  // Leaving one makes room again, but nothing the reading still expands
  // can be whole: every later alias gets the first limit's message.
  state.exit("#a10");
  const auto again = state.enter("#a65", "attribute", 1);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "alias expansion depth exceeds limit of 64");
  EXPECT_TRUE(state.limit_exceeded());
  EXPECT_EQ(state.limit_message(), "alias expansion depth exceeds limit of 64");
  EXPECT_EQ(state.limit_cause(), "depth at #a64");
}

TEST(AliasExpansionStateTest, AnExhaustedBudgetRefusesEveryLaterAlias) {
  AliasExpansionState state(64);
  ASSERT_TRUE(state.enter("#a", "attribute", MIN_ALIAS_EXPANSION_BYTES));
  const std::string message =
      "alias expansion size exceeds limit of " + std::to_string(MIN_ALIAS_EXPANSION_BYTES) +
      " bytes";
  EXPECT_EQ(state.enter("#b", "attribute", 1).error(), message);
  // A cycle is still told as one.
  EXPECT_EQ(state.enter("#a", "attribute", 1).error(), "cyclic attribute alias `#a`");
  state.exit("#a");
  EXPECT_EQ(state.enter("#c", "attribute", 0).error(), message);
  EXPECT_TRUE(state.limit_exceeded());
  EXPECT_EQ(state.limit_cause(), "size");
}

TEST(AliasExpansionStateTest, NamesTheKindOfTheCycle) {
  AliasExpansionState state(8);
  ASSERT_TRUE(state.enter("!a", "type", 1));
  EXPECT_EQ(state.enter("!a", "type", 1).error(), "cyclic type alias `!a`");
  state.exit("!a");
  EXPECT_TRUE(state.enter("!a", "type", 1));
}

TEST(AliasExpansionStateTest, LimitZeroRefusesEveryAlias) {
  AliasExpansionState state(0);
  EXPECT_EQ(state.enter("#a", "location", 1).error(), "alias expansion depth exceeds limit of 0");
  EXPECT_TRUE(state.limit_exceeded());
}

TEST(AliasExpansionBudgetTest, GrowsWithTheInputAboveItsFloor) {
  struct Case {
    std::uint64_t input;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {.input = 0, .limit = MIN_ALIAS_EXPANSION_BYTES},
      {.input = MIN_ALIAS_EXPANSION_BYTES / ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE,
       .limit = MIN_ALIAS_EXPANSION_BYTES},
      {.input = 10'000'000, .limit = 10'000'000 * ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE},
      {.input = UINT64_MAX,
       .limit = UINT64_MAX / ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE *
                ALIAS_EXPANSION_BYTES_PER_INPUT_BYTE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(AliasExpansionBudget::for_input(c.input).limit(), c.limit);
  }
  AliasExpansionBudget budget(10);
  EXPECT_TRUE(budget.spend(4));
  EXPECT_FALSE(budget.spend(7));
  EXPECT_EQ(budget.spent(), 4u);
  EXPECT_TRUE(budget.spend(6));
  EXPECT_FALSE(budget.spend(1));
}

// Every state of one lowering spends from the lowering's budget; a state
// without one spends from its own.
TEST(AliasExpansionStateTest, ExpansionsSpendOneSharedBudget) {
  LoweringCaches caches;
  caches.alias_expansion = AliasExpansionBudget(100);
  AliasExpansionState first(64);
  first.caches = &caches;
  ASSERT_TRUE(first.enter("#a", "attribute", 60));
  first.exit("#a");
  AliasExpansionState second(64);
  second.caches = &caches;
  ASSERT_TRUE(second.enter("#a", "attribute", 40));
  second.exit("#a");
  const auto refused = second.enter("#b", "attribute", 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "alias expansion size exceeds limit of 100 bytes");
  EXPECT_TRUE(second.limit_exceeded());
  EXPECT_FALSE(first.limit_exceeded());
  // A refused name is not in expansion: it is no cycle afterwards.
  EXPECT_EQ(second.enter("#b", "attribute", 1).error(),
            "alias expansion size exceeds limit of 100 bytes");
  EXPECT_EQ(caches.alias_expansion.spent(), 100u);

  AliasExpansionState alone(64);
  EXPECT_TRUE(alone.enter("#a", "attribute", MIN_ALIAS_EXPANSION_BYTES));
  EXPECT_EQ(alone.enter("#b", "attribute", 1).error(),
            "alias expansion size exceeds limit of " + std::to_string(MIN_ALIAS_EXPANSION_BYTES) +
                " bytes");
}

TEST(AliasExpansionStateTest, NestingLevelsStopOneLevelPastTheValueDepth) {
  AliasExpansionState state(64);
  std::size_t entered = 0;
  while (state.enter_level()) {
    ++entered;
    ASSERT_LT(entered, 1000u);
  }
  // Each level entered is one level of the value, its leaves included, and
  // the level below the last one reads the parts of a leaf's spelling.
  EXPECT_EQ(entered, MAX_VALUE_DEPTH + 1);
  EXPECT_TRUE(state.nesting_exceeded());
  state.leave_level();
  EXPECT_TRUE(state.enter_level());
}

TEST(AliasExpansionStateTest, ANestingLevelLastsForItsScope) {
  AliasExpansionState state(64, 10);
  {
    const NestingLevel level(state);
    EXPECT_TRUE(level.entered());
    EXPECT_EQ(state.level(), 11u);
  }
  EXPECT_EQ(state.level(), 10u);
  AliasExpansionState deep(64, MAX_VALUE_DEPTH + 1);
  const NestingLevel refused(deep);
  EXPECT_FALSE(refused.entered());
  EXPECT_EQ(deep.level(), MAX_VALUE_DEPTH + 1);
}

}  // namespace
}  // namespace kavrel::semantic::values
