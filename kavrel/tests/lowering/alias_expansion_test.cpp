// The expansion guard: cycles, the alias depth limit and the nesting level.

#include "semantic/lowering/values/alias_expansion.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::semantic::values {
namespace {

TEST(AliasExpansionStateTest, AdmitsLimitNamesAndRefusesTheNext) {
  AliasExpansionState state(64);
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(state.enter("#a" + std::to_string(i), "attribute")) << i;
  }
  EXPECT_FALSE(state.limit_exceeded());
  const auto refused = state.enter("#a64", "attribute");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "alias expansion depth exceeds limit of 64");
  EXPECT_TRUE(state.limit_exceeded());
  // The cycle is reported before the depth, also when the state is full.
  const auto cycle = state.enter("#a3", "attribute");
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error(), "cyclic attribute alias `#a3`");
  // Leaving one makes room again; the flag stays set.
  state.exit("#a10");
  EXPECT_TRUE(state.enter("#a64", "attribute"));
  EXPECT_TRUE(state.limit_exceeded());
}

TEST(AliasExpansionStateTest, NamesTheKindOfTheCycle) {
  AliasExpansionState state(8);
  ASSERT_TRUE(state.enter("!a", "type"));
  EXPECT_EQ(state.enter("!a", "type").error(), "cyclic type alias `!a`");
  state.exit("!a");
  EXPECT_TRUE(state.enter("!a", "type"));
}

TEST(AliasExpansionStateTest, LimitZeroRefusesEveryAlias) {
  AliasExpansionState state(0);
  EXPECT_EQ(state.enter("#a", "location").error(), "alias expansion depth exceeds limit of 0");
  EXPECT_TRUE(state.limit_exceeded());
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
