// The operation set of the traversals and of unique: membership exactly as
// a set of whole handles, members in first-insertion order, whether the
// set holds its handles in the hash table alone or, once large, the
// document's own current handles in a bitmap of the arena.

#include "query/eval/operation_set.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "query/evaluation_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;

using Key = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t>;

Key key(const OperationId& id) {
  return {id.owner.low, id.owner.high, id.index.value(), id.generation};
}

// Current handles, erased ones, stale generations, slots past the arena
// and handles of another document, drawn from a fixed sequence.
std::vector<OperationId> draws(const semantic::Document& document, const semantic::Document& other,
                               std::size_t count) {
  // Every slot's handle, live or erased.
  std::vector<OperationId> all;
  for (std::uint32_t slot = 0; slot < document.operations.size(); ++slot) {
    all.push_back({document.identity_value, semantic::OperationIndex(slot),
                   document.operation_generations[slot]});
  }
  const OperationId foreign = live_operations(other).front();
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::vector<OperationId> drawn;
  for (std::size_t i = 0; i < count; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    OperationId id = all[state % all.size()];
    switch (state >> 60) {
      case 0:
        ++id.generation;
        break;
      case 1:
        id.index = semantic::OperationIndex(static_cast<std::uint32_t>(all.size() + state % 5));
        break;
      case 2:
        id = foreign;
        id.index = semantic::OperationIndex(static_cast<std::uint32_t>(state % 7));
        break;
      default:
        break;
    }
    drawn.push_back(id);
  }
  return drawn;
}

TEST(OperationSetTest, ActsAsASetOfWholeHandlesInInsertionOrder) {
  semantic::Document document = flat_document(2000);
  const semantic::Document other = flat_document(3);
  for (std::size_t slot = 0; slot < 2000; slot += 5) {
    document.operation_live[slot] = 0;
  }
  for (const bool with_document : {false, true}) {
    SCOPED_TRACE(with_document);
    OperationSet set(7, with_document ? &document : nullptr);
    std::set<Key> reference;
    std::vector<OperationId> order;
    // Enough draws to pass the bitmap's threshold well into the run.
    for (const OperationId& id : draws(document, other, 6000)) {
      const bool added = reference.insert(key(id)).second;
      ASSERT_EQ(set.insert(id), added);
      if (added) {
        order.push_back(id);
      }
      ASSERT_TRUE(set.contains(id));
    }
    EXPECT_EQ(set.size(), reference.size());
    EXPECT_EQ(std::vector<OperationId>(set.members().begin(), set.members().end()), order);
    for (const OperationId& id : draws(document, other, 20000)) {
      ASSERT_EQ(set.contains(id), reference.contains(key(id)));
    }
  }
}

TEST(OperationSetTest, AnEmptySetHoldsNothing) {
  const semantic::Document document = flat_document(1);
  const OperationSet set(1, &document);
  EXPECT_FALSE(set.contains(live_operations(document).front()));
  EXPECT_EQ(set.size(), 0U);
}

}  // namespace
}  // namespace kavrel::query
