// List pools: whole lists appended in one piece, ranges checked against the
// pool, and a full pool reported instead of a wrapped range.

#include "semantic/list_pool.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kavrel::semantic {
namespace {

// A range is a start and a length. An empty list gets a range too, starting at the current end:
// {4, 0} after four entries, and that range can be read back as an empty list.
TEST(ListPoolTest, PushReturnsTheRangeOfTheList) {
  ListPool<int> pool(StoreArea::TypeIdPool);
  EXPECT_EQ(pool.push({1, 2, 3}), (ListRange<int>{0, 3}));
  EXPECT_EQ(pool.push({4}), (ListRange<int>{3, 1}));
  EXPECT_EQ(pool.push(std::vector<int>{}), (ListRange<int>{4, 0}));
  EXPECT_EQ(pool.size(), 4u);
  const auto list = pool.list({0, 3});
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(std::vector<int>(list->begin(), list->end()), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(pool.list({4, 0}).has_value());
  EXPECT_TRUE(pool.list({4, 0})->empty());
}

TEST(ListPoolTest, RangesPastTheEndAreAbsentNeverShortened) {
  ListPool<int> pool(StoreArea::TypeIdPool);
  ASSERT_TRUE(pool.push({1, 2, 3}).has_value());
  // 1 + 3 = 4 lies past the three entries, and the answer is no list rather than the two entries
  // that exist.
  EXPECT_FALSE(pool.list({1, 3}).has_value());
  // The start is checked even for an empty range: 4 is beyond a pool of three, whereas the same
  // range is valid in the test above, where the pool holds four.
  EXPECT_FALSE(pool.list({4, 0}).has_value());
  EXPECT_FALSE(pool.list({0xFFFFFFFF, 2}).has_value());  // would wrap in 32 bits
  // Here the length makes the sum wrap: 2 + 0xFFFFFFFF is 1 in 32 bits, which would pass for a
  // position inside the pool.
  EXPECT_FALSE(pool.list({2, 0xFFFFFFFF}).has_value());
}

TEST(ListPoolTest, AListMayBeCopiedFromThePoolItself) {
  ListPool<int> pool(StoreArea::TypeIdPool);
  ASSERT_TRUE(pool.push({1, 2, 3}).has_value());
  // Each round appends the pool to itself and doubles it, from 3 entries to 3 * 2^20 = 3,145,728.
  // The source lies in the array that has to grow, so a push that released the old array before
  // copying would read freed memory.
  for (int round = 0; round < 20; ++round) {  // enough to move the array
    const auto whole = *pool.list({0, static_cast<std::uint32_t>(pool.size())});
    ASSERT_TRUE(pool.push(whole).has_value());
  }
  const auto tail = *pool.list({static_cast<std::uint32_t>(pool.size() - 3), 3});
  EXPECT_EQ(std::vector<int>(tail.begin(), tail.end()), (std::vector<int>{1, 2, 3}));
}

TEST(ListPoolTest, AFullPoolRefusesAndStaysUnchanged) {
  ListPool<int> pool(StoreArea::ValueReferencePool, 5);
  ASSERT_EQ(pool.push({1, 2, 3, 4}), (ListRange<int>{0, 4}));
  const StoreError full{StoreError::CapacityExceeded{StoreArea::ValueReferencePool, 5}};
  // 4 + 2 = 6 exceeds the limit of 5. The list is refused whole: storing just its first entry
  // would leave no room for the {5} pushed next.
  EXPECT_EQ(pool.push({5, 6}), std::unexpected(full));
  EXPECT_EQ(pool.size(), 4u);
  EXPECT_EQ(pool.push({5}), (ListRange<int>{4, 1}));
  EXPECT_EQ(pool.push({6}), std::unexpected(full));
  // An empty list takes no room, so even a full pool accepts it, at the end position 5.
  EXPECT_EQ(pool.push(std::vector<int>{}), (ListRange<int>{5, 0}));
  EXPECT_EQ(to_string(full), "value-reference pool cannot hold more than 5 entries");
}

TEST(StoreErrorTest, EveryAreaHasItsName) {
  const std::pair<StoreArea, std::string_view> cases[] = {
      {StoreArea::OperationArena, "operation arena cannot hold more than 4294967295 entries"},
      {StoreArea::TypeIdPool, "type-id pool cannot hold more than 4294967295 entries"},
      {StoreArea::StringTable, "string table cannot hold more than 4294967295 entries"},
      {StoreArea::DiagnosticList, "diagnostic list cannot hold more than 4294967295 entries"},
      {StoreArea::IntegerSetTable, "integer set table cannot hold more than 4294967295 entries"},
  };
  for (const auto& [area, text] : cases) {
    EXPECT_EQ(to_string(StoreError{StoreError::CapacityExceeded{area, MAX_STORE_ENTRIES}}), text);
  }
}

// The result has two layers. A present outer value holding an error means that the limit was
// exceeded, as the last block of this test pins down; the loop accepts a refusal in either layer.
TEST(ListPoolTest, TheLastListIsReplacedInItsPlace) {
  struct Case {
    const char* name;
    ListRange<int> range;
    std::vector<int> list;
    // The pool afterwards; empty when the replacement is refused.
    std::vector<int> pool_after;
  };
  // The pool holds {1, 2} then {3, 4, 5}; its limit is 6 entries.
  const Case cases[] = {
      {"grows", {2, 3}, {7, 3, 4, 5}, {1, 2, 7, 3, 4, 5}},
      {"shrinks", {2, 3}, {4}, {1, 2, 4}},
      {"to nothing", {2, 3}, {}, {1, 2}},
      {"an empty list at the end", {5, 0}, {9}, {1, 2, 3, 4, 5, 9}},
      {"not the last list", {0, 2}, {8}, {}},
      {"past the limit", {2, 3}, {1, 2, 3, 4, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListPool<int> pool(StoreArea::OperationIdPool, 6);
    ASSERT_TRUE(pool.push({1, 2}).has_value());
    ASSERT_TRUE(pool.push({3, 4, 5}).has_value());
    const auto replaced = pool.replace_last(c.range, c.list);
    const std::vector<int> after(pool.entries().begin(), pool.entries().end());
    // An empty pool_after can stand for a refusal because no accepted case empties the pool; even
    // "to nothing" leaves {1, 2}.
    if (c.pool_after.empty()) {
      EXPECT_TRUE(!replaced.has_value() || !replaced->has_value());
      EXPECT_EQ(after, (std::vector<int>{1, 2, 3, 4, 5}));
      continue;
    }
    ASSERT_TRUE(replaced.has_value() && replaced->has_value());
    // The start stays where it was and only the length follows the new list.
    EXPECT_EQ(**replaced, (ListRange<int>{c.range.start, static_cast<std::uint32_t>(c.list.size())}));
    EXPECT_EQ(after, c.pool_after);
  }
  ListPool<int> full(StoreArea::OperationIdPool, 6);
  ASSERT_TRUE(full.push({1, 2, 3}).has_value());
  // The three old entries would give up their room, but the seven new ones alone are more than 6.
  // The old list must still be there after the refusal.
  const auto refused = full.replace_last({0, 3}, std::vector<int>(7, 0));
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->has_value());
  EXPECT_EQ(refused->error(),
            (StoreError{StoreError::CapacityExceeded{StoreArea::OperationIdPool, 6}}));
  EXPECT_EQ(full.size(), 3u);
}

}  // namespace
}  // namespace kavrel::semantic
