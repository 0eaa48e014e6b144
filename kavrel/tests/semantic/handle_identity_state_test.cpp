// The generation stamp allocator: 1, 2, 3, ... never 0, never a stamp in
// use, an error when none is free, and safe across threads.

#include "semantic/handle_identity_state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace kavrel::semantic {
namespace {

// Compared below through std::unexpected, so a refused draw has to carry this very error and not
// merely lack a value.
const StoreError EXHAUSTED{StoreError::StampsExhausted{}};

// The length of the span decides how many stamps a batch draws. The single draw afterwards gives
// 4, which shows that both ways of drawing share one sequence.
TEST(HandleIdentityStateTest, AFreshAllocatorDrawsOneTwoThree) {
  HandleIdentityState state;
  std::array<std::uint32_t, 3> stamps{};
  ASSERT_TRUE(state.allocate_into(stamps).has_value());
  EXPECT_EQ(stamps, (std::array<std::uint32_t, 3>{1, 2, 3}));
  EXPECT_EQ(state.allocate(), 4u);
  EXPECT_EQ(state.last_stamp(), 4u);
  EXPECT_EQ(state.stamps_in_use(), 4u);
  EXPECT_TRUE(state.is_in_use(2));
  EXPECT_FALSE(state.is_in_use(5));
  EXPECT_FALSE(state.is_in_use(0));
}

TEST(HandleIdentityStateTest, RunningOutIsAnErrorAndChangesNothing) {
  // The argument is the highest stamp that may be handed out, so exactly five draws succeed.
  HandleIdentityState state(5);
  for (std::uint32_t expected = 1; expected <= 5; ++expected) {
    EXPECT_EQ(state.allocate(), expected);
  }
  EXPECT_EQ(state.allocate(), std::unexpected(EXHAUSTED));
  // Asked twice on purpose: a refused draw must not move the counter or wrap round to stamp 1.
  EXPECT_EQ(state.allocate(), std::unexpected(EXHAUSTED));
  EXPECT_EQ(state.stamps_in_use(), 5u);
  EXPECT_EQ(state.last_stamp(), 5u);
  EXPECT_EQ(to_string(EXHAUSTED), "no generation stamp is free");
}

TEST(HandleIdentityStateTest, ABatchIsAllOrNothing) {
  HandleIdentityState state(4);
  ASSERT_EQ(state.allocate(), 1u);
  std::array<std::uint32_t, 4> too_many{};
  // Four stamps are wanted but only 2, 3 and 4 are free. Had the batch taken those three before
  // failing, the batch of three below could not succeed.
  EXPECT_EQ(state.allocate_into(too_many), std::unexpected(EXHAUSTED));
  EXPECT_EQ(state.stamps_in_use(), 1u);
  std::array<std::uint32_t, 3> rest{};
  ASSERT_TRUE(state.allocate_into(rest).has_value());
  EXPECT_EQ(rest, (std::array<std::uint32_t, 3>{2, 3, 4}));
}

TEST(HandleIdentityStateTest, TheFullThirtyTwoBitSpaceIsUsable) {
  HandleIdentityState state;
  EXPECT_EQ(state.allocate(), 1u);
  EXPECT_FALSE(state.is_in_use(HandleIdentityState::MAX_STAMP));
}

TEST(HandleIdentityStateConcurrencyTest, EightThreadsDrawUniqueStamps) {
  HandleIdentityState state;
  constexpr std::size_t THREADS = 8;
  // 100,000 / 8 = 12,500 rounds per thread. Half of them draw one stamp and half draw two, so a
  // thread collects 6,250 + 12,500 = 18,750 stamps and all eight together 150,000.
  constexpr int PER_THREAD = 100'000 / THREADS;
  std::vector<std::vector<std::uint32_t>> drawn(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    // The index t is captured by value because the loop goes on changing it. Each thread appends
    // to its own drawn[t], and the outer vector has its full size beforehand, so the allocator is
    // the only thing the threads contend for.
    threads.emplace_back([&, t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        if (i % 2 == 0) {
          drawn[t].push_back(state.allocate().value());
        } else {
          std::array<std::uint32_t, 2> pair{};
          ASSERT_TRUE(state.allocate_into(pair).has_value());
          drawn[t].insert(drawn[t].end(), pair.begin(), pair.end());
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    // The vectors are read without a lock below, which is sound only once their writers have
    // ended.
    thread.join();
  }
  std::set<std::uint32_t> all;
  for (const auto& stamps : drawn) {
    for (const std::uint32_t stamp : stamps) {
      EXPECT_NE(stamp, 0u);
      // The insertion reports false for a stamp that is already present, so a duplicate is named
      // right where it is met.
      EXPECT_TRUE(all.insert(stamp).second) << stamp;
    }
  }
  EXPECT_EQ(all.size(), state.stamps_in_use());
  // Consecutive draws: every stamp from 1 to the count was handed out.
  EXPECT_EQ(*all.rbegin(), all.size());
}

}  // namespace
}  // namespace kavrel::semantic
