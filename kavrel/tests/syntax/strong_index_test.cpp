#include "support/strong_index.hpp"

#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

namespace kavrel::support {
namespace {

using FirstIndex = StrongIndex<struct FirstIndexTag>;
using SecondIndex = StrongIndex<struct SecondIndexTag>;

// Two kinds of index never convert into one another, nor from or to a raw
// number without saying so.
static_assert(!std::is_convertible_v<FirstIndex, SecondIndex>);
static_assert(!std::is_constructible_v<SecondIndex, FirstIndex>);
static_assert(!std::is_convertible_v<std::uint32_t, FirstIndex>);
static_assert(!std::is_convertible_v<FirstIndex, std::uint32_t>);
static_assert(sizeof(FirstIndex) == 4);
static_assert(std::is_trivially_copyable_v<FirstIndex>);

TEST(StrongIndexTest, ComparesAndHashesByValue) {
  EXPECT_EQ(FirstIndex(7), FirstIndex(7));
  EXPECT_LT(FirstIndex(2), FirstIndex(3));
  EXPECT_EQ(FirstIndex(4).next(), FirstIndex(5));
  EXPECT_EQ(FirstIndex().value(), 0u);
  std::unordered_set<FirstIndex> seen{FirstIndex(1), FirstIndex(1), FirstIndex(2)};
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace kavrel::support
