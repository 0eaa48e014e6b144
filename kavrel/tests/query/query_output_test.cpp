// Query outputs: the cost size of each kind (maps recursively), what count
// counts, the single-string result, and equality that sees order and every
// field of a handle.

#include "query/eval/query_output.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "query/evaluation_fixtures.hpp"

namespace kavrel::query {
namespace {

using semantic::AttributeId;
using semantic::OperationId;
using semantic::TypeId;
using testing::map;
using testing::tally;

// The helper keeps one owner, 7, and defaults the generation to 1, so two calls with the same
// index give equal handles and a test can vary one field at a time.
OperationId operation(std::uint32_t index, std::uint32_t generation = 1) {
  return {support::U128(7), semantic::OperationIndex(index), generation};
}

struct SizeCase {
  const char* name;
  QueryOutput output;
  std::size_t size;
  // What count yields; none where count refuses.
  std::optional<std::size_t> count;
};

TEST(QueryOutputTest, CostSizesAndCounts) {
  const TypeId type{support::U128(7), semantic::TypeIndex(0), 1};
  const AttributeId attribute{support::U128(7), semantic::AttributeIndex(0), 1};
  const QueryOutput three = QueryOutput::Operations{{operation(0), operation(1), operation(2)}};
  // A map costs one per entry plus the size of each value, while count sees its top-level entries
  // only. The map of 3 and 0 operations costs 2 + 3 + 0 = 5 and counts 2. The map of maps costs 2
  // for its entries, 1 + 3 for the inner map and 1 for the count, so 7. A tally costs two per key,
  // so three keys cost 6.
  const SizeCase cases[] = {
      {"no operations", QueryOutput::Operations{}, 0, 0},
      {"three operations", three, 3, 3},
      {"two strings", QueryOutput::Values{{"a", "a"}}, 2, 2},
      {"types", QueryOutput::Types{{type, type, type, type}}, 4, 4},
      {"attributes", QueryOutput::Attributes{{{"a", attribute}}}, 1, 1},
      {"a string", QueryOutput::String{"text"}, 1, std::nullopt},
      {"a count", QueryOutput::Count{40}, 1, std::nullopt},
      {"an empty map", QueryOutput::Map{}, 0, 0},
      {"a map of 3 and 0 operations", map({{"a", three}, {"b", QueryOutput::Operations{}}}), 5, 2},
      {"a map of maps", map({{"a", map({{"x", three}})}, {"b", QueryOutput::Count{1}}}), 7, 2},
      {"an empty tally", QueryOutput::Tally{}, 0, 0},
      {"a tally of three keys", tally({{"a", 5}, {"b", 1}, {"c", 9}}), 6, 3},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(output_size(c.output), c.size);
    const auto counted = countable_len(c.output);
    if (c.count) {
      // The assertion must stop the test here, because the next line dereferences the result.
      ASSERT_TRUE(counted);
      EXPECT_EQ(*counted, *c.count);
    } else {
      ASSERT_FALSE(counted);
      EXPECT_EQ(counted.error().message, "count requires a stream, map, or array");
    }
  }
}

TEST(QueryOutputTest, StringResultTakesOnlyASingleString) {
  EXPECT_EQ(string_result(QueryOutput::String{"key"}), "key");
  // The loop variable is a copy because the elements of an initializer list are const and could
  // not be moved from. The list with the single string "key" is refused too: the kind decides, not
  // the number of strings.
  for (QueryOutput other : {QueryOutput(QueryOutput::Values{{"key"}}),
                            QueryOutput(QueryOutput::Count{1}), QueryOutput(QueryOutput::Map{})}) {
    const auto refused = string_result(std::move(other));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "unexpected structured query result type");
  }
}

TEST(QueryOutputTest, EqualityIsOrderSensitiveAndSeesEveryHandleField) {
  const QueryOutput ab = QueryOutput::Operations{{operation(0), operation(1)}};
  EXPECT_EQ(ab, QueryOutput(QueryOutput::Operations{{operation(0), operation(1)}}));
  EXPECT_NE(ab, QueryOutput(QueryOutput::Operations{{operation(1), operation(0)}}));
  // Index 1 matches and only the generation differs, 2 against 1.
  EXPECT_NE(ab, QueryOutput(QueryOutput::Operations{{operation(0), operation(1, 2)}}));
  OperationId foreign = operation(1);
  foreign.owner = support::U128(8);
  EXPECT_NE(ab, QueryOutput(QueryOutput::Operations{{operation(0), foreign}}));
  // Both are empty, so only the kind can tell them apart.
  EXPECT_NE(QueryOutput(QueryOutput::Values{}), QueryOutput(QueryOutput::Operations{}));
  EXPECT_NE(map({{"a", ab}}), map({{"a", QueryOutput::Operations{}}}));
  EXPECT_NE(map({{"a", ab}}), map({{"b", ab}}));
  EXPECT_EQ(tally({{"x", 1}}), tally({{"x", 1}}));
  EXPECT_NE(tally({{"x", 1}}), tally({{"x", 2}}));
}

// Keys are ordered by their bytes, as unsigned values.
TEST(QueryOutputTest, MapKeysAreOrderedByTheirBytes) {
  // The byte C3 is 195 unsigned but negative as a signed char, so a signed comparison would put
  // that key before "B" instead of last. A prefix sorts first, hence "" at the front and "b"
  // before "ba".
  const QueryOutput m = map({{"\xC3\xA9", QueryOutput::Count{}},
                             {"b", QueryOutput::Count{}},
                             {"ba", QueryOutput::Count{}},
                             {"B", QueryOutput::Count{}},
                             {"", QueryOutput::Count{}}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : std::get<QueryOutput::Map>(m.value).entries) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "b", "ba", "\xC3\xA9"}));
}

TEST(QueryOutputTest, CopiesAreDeepAndIndependent) {
  QueryOutput original = map({{"a", map({{"b", QueryOutput::Values{{"x"}}}})}});
  QueryOutput copy = original;
  EXPECT_EQ(copy, original);
  // The change is made two maps down, so a copy that shared its nested values would alter the
  // original as well.
  auto& inner =
      std::get<QueryOutput::Map>(std::get<QueryOutput::Map>(copy.value).entries["a"].value);
  std::get<QueryOutput::Values>(inner.entries["b"].value).items.push_back("y");
  EXPECT_NE(copy, original);
  // One outer entry, one inner entry and one string make 3; the pushed "y" raises only the copy to
  // 4.
  EXPECT_EQ(output_size(original), 3U);
  EXPECT_EQ(output_size(copy), 4U);
}

}  // namespace
}  // namespace kavrel::query
