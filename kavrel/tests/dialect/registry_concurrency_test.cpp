// The process-wide registries under concurrent first use.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <latch>
#include <string_view>
#include <thread>
#include <vector>

#include "dialect/registry.hpp"

namespace kavrel::dialect {
namespace {

constexpr std::size_t THREADS = 16;

struct Seen {
  const DialectRegistry* baseline = nullptr;
  const OperationDescriptor* declarative_descriptors = nullptr;
  bool declarative_ok = false;
};

// Starts 16 threads together on the baseline registry and one declarative
// registry, and tells whether every thread got the same objects.
bool race_on_first_use() {
  std::array<Seen, THREADS> seen{};
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i].baseline = &DialectRegistry::baseline();
      constexpr std::array<std::string_view, 2> names{"cf.cond_br", "func.call"};
      auto registry = DialectRegistry::declarative(names);
      seen[i].declarative_ok = registry.has_value() && registry->descriptors().size() == 2;
      if (registry) {
        seen[i].declarative_descriptors = registry->descriptors().data();
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const Seen& s : seen) {
    if (s.baseline != seen[0].baseline || !s.declarative_ok ||
        s.declarative_descriptors != seen[0].declarative_descriptors) {
      return false;
    }
  }
  return seen[0].baseline->operation_shape("arith.addi") == OperationShape::BinaryOperands;
}

TEST(RegistryConcurrencyTest, SixteenThreadsOnFirstUseGetTheSameObjects) {
  // The threadsafe style runs the body in a freshly started process, so the
  // threads really meet the cells before anything has filled them.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(race_on_first_use() ? 0 : 1), ::testing::ExitedWithCode(0), "");
  // And once more in this process, where the cells may already be filled.
  EXPECT_TRUE(race_on_first_use());
}

}  // namespace
}  // namespace kavrel::dialect
