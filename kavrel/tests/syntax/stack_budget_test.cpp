#include "support/stack_budget.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "support/small_stack_thread.hpp"

namespace kavrel::support {
namespace {

constexpr std::size_t KIB = 1024;

// Recurses while the budget has room, with a frame of about one kilobyte
// per step; returns the depth reached and, at the deepest step, what the
// budget had left. The frame is read after the call, so that the call cannot
// become a jump.
struct Descent {
  std::size_t depth = 0;
  std::size_t remaining_at_stop = 0;
};

[[gnu::noinline]] Descent descend(const StackBudget& budget, std::size_t depth) {
  volatile std::uint8_t frame[1024];
  frame[depth % sizeof(frame)] = 1;
  if (!budget.has_room()) {
    return {depth, budget.remaining()};
  }
  const Descent reached = descend(budget, depth + 1);
  return frame[depth % sizeof(frame)] == 1 ? reached : Descent{};
}

TEST(StackBudget, DefaultReserveScalesWithTheStack) {
  const struct {
    std::size_t stack;
    std::size_t reserve;
  } cases[] = {
      {64 * KIB, StackBudget::MIN_RESERVE},
      {8 * StackBudget::MIN_RESERVE + 8 * KIB, StackBudget::MIN_RESERVE + KIB},
      {8 * 1024 * KIB, StackBudget::MAX_RESERVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stack);
    EXPECT_EQ(StackBudget::reserve_for(c.stack), c.reserve);
  }
}

TEST(StackBudget, MeasuresTheMainThreadsStack) {
  const StackBudget budget;
  ASSERT_TRUE(budget.measured());
  EXPECT_TRUE(budget.has_room());
  EXPECT_GT(budget.remaining(), 0u);
}

// On threads of several stack sizes, recursion guarded by the budget stops
// on its own, having used the stack down to the reserve and no further.
TEST(StackBudget, StopsRecursionBeforeASmallThreadStackEnds) {
  for (const std::size_t stack : {128 * KIB, 512 * KIB, 2048 * KIB}) {
    SCOPED_TRACE(stack);
    Descent descent;
    std::size_t remaining_at_entry = 0;
    bool measured = false;
    kavrel::testing::run_on_stack_of(stack, [&] {
      const StackBudget budget;
      measured = budget.measured();
      remaining_at_entry = budget.remaining();
      descent = descend(budget, 0);
    });
    ASSERT_TRUE(measured);
    EXPECT_GT(remaining_at_entry, 0u);
    EXPECT_LE(remaining_at_entry + StackBudget::reserve_for(stack), stack);
    EXPECT_GT(descent.depth, 0u);
    EXPECT_EQ(descent.remaining_at_stop, 0u);
  }
}

TEST(StackBudget, AReserveAsLargeAsTheStackLeavesNoRoom) {
  bool room = true;
  std::size_t remaining = 1;
  kavrel::testing::run_on_stack_of(256 * KIB, [&] {
    const StackBudget budget(std::size_t{1} << 40);
    room = budget.has_room();
    remaining = budget.remaining();
  });
  EXPECT_FALSE(room);
  EXPECT_EQ(remaining, 0u);
}

}  // namespace
}  // namespace kavrel::support
