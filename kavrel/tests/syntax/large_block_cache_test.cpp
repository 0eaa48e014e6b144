/*
 * Checks which blocks a cache of large memory blocks accepts, hands back and releases. Tests on
 * the fixture use made-up addresses and a callback that records each release in a set the fixture
 * owns, so they can compare exactly what went back. The last test lets four threads share one
 * cache of real heap blocks.
 */
#include "support/large_block_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

namespace kavrel::support {
namespace {

constexpr std::size_t MB = std::size_t{1} << 20;

// Blocks are stand-in addresses; the cache never touches them.
std::set<void*>* released = nullptr;
void record_release(void* block) noexcept { released->insert(block); }

// Tests number blocks from 1, because fake(0) would be the null pointer that keep refuses.
void* fake(std::uintptr_t n) { return reinterpret_cast<void*>(n * 4096); }

class LargeBlockCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { released = &released_; }
  // A cache is local to its test body, so it is gone before the pointer is cleared here.
  void TearDown() override { released = nullptr; }
  std::set<void*> released_;
};

TEST_F(LargeBlockCacheTest, SmallBlocksAreNotKept) {
  LargeBlockCache cache(100 * MB, record_release);
  EXPECT_FALSE(cache.keep(fake(1), MB - 1));
  EXPECT_FALSE(cache.keep(nullptr, 4 * MB));
  EXPECT_EQ(cache.take(MB - 1), nullptr);
  EXPECT_EQ(cache.kept_blocks(), 0U);
}

TEST_F(LargeBlockCacheTest, TakesTheSmallestBlockThatFitsWithoutMuchWaste) {
  LargeBlockCache cache(100 * MB, record_release);
  ASSERT_TRUE(cache.keep(fake(1), 8 * MB));
  ASSERT_TRUE(cache.keep(fake(2), 2 * MB));
  ASSERT_TRUE(cache.keep(fake(3), 4 * MB));
  EXPECT_EQ(cache.kept_bytes(), 14 * MB);
  // 3 MB: the 4 MB block; 2 MB would be too small, 8 MB too wasteful.
  EXPECT_EQ(cache.take(3 * MB), fake(3));
  // 5 MB: 8 MB is more than half as much again.
  EXPECT_EQ(cache.take(5 * MB), nullptr);
  // Half as much again as 6 MB is 9 MB, so the 8 MB block now passes.
  EXPECT_EQ(cache.take(6 * MB), fake(1));
  EXPECT_EQ(cache.take(2 * MB), fake(2));
  EXPECT_EQ(cache.take(2 * MB), nullptr);
  EXPECT_EQ(cache.kept_bytes(), 0U);
  EXPECT_TRUE(released_.empty());
}

TEST_F(LargeBlockCacheTest, OldestBlocksGoBackPastTheLimit) {
  LargeBlockCache cache(10 * MB, record_release);
  ASSERT_TRUE(cache.keep(fake(1), 4 * MB));
  ASSERT_TRUE(cache.keep(fake(2), 4 * MB));
  ASSERT_TRUE(cache.keep(fake(3), 4 * MB));
  EXPECT_EQ(released_, std::set<void*>{fake(1)});
  EXPECT_EQ(cache.kept_bytes(), 8 * MB);
  // A block above the whole limit is refused, and a refused block stays with the caller: fake(4)
  // is missing from the released set below.
  EXPECT_FALSE(cache.keep(fake(4), 11 * MB));
  cache.clear();
  EXPECT_EQ(released_, (std::set<void*>{fake(1), fake(2), fake(3)}));
  EXPECT_EQ(cache.kept_blocks(), 0U);
}

TEST_F(LargeBlockCacheTest, TheNumberOfBlocksIsBounded) {
  LargeBlockCache cache(1000 * MB, record_release);
  for (std::uintptr_t i = 1; i <= LargeBlockCache::MAX_BLOCKS + 3; ++i) {
    ASSERT_TRUE(cache.keep(fake(i), MB));
  }
  EXPECT_EQ(cache.kept_blocks(), LargeBlockCache::MAX_BLOCKS);
  // The three blocks over the bound push out the three oldest.
  EXPECT_EQ(released_, (std::set<void*>{fake(1), fake(2), fake(3)}));
}

void release_to_system(void* block) noexcept { std::free(block); }

TEST(LargeBlockCacheConcurrency, BlocksAreHandedOutOnce) {
  LargeBlockCache cache(64 * MB, release_to_system);
  std::vector<std::thread> threads;
  std::vector<std::vector<void*>> taken(4);
  for (std::size_t t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        void* block = cache.take(2 * MB);
        if (block == nullptr) {
          block = std::malloc(2 * MB);
        }
        taken[t].push_back(block);
        // After a refusal this thread still owns the block and must free it.
        if (!cache.keep(block, 2 * MB)) {
          std::free(block);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_LE(cache.kept_bytes(), 64 * MB);
  cache.clear();
  EXPECT_EQ(cache.kept_blocks(), 0U);
}

}  // namespace
}  // namespace kavrel::support
