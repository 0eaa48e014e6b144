// The cache of cleanly lowered spellings: every lookup answers the handle
// remembered for exactly that text, also among texts that share a hash.

#include "semantic/lowering/values/spelling_cache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "semantic/document_reference.hpp"

namespace kavrel::semantic::values {
namespace {

TypeId type_id(std::uint32_t index) { return TypeId{U128(7), TypeIndex(index), 3}; }

TEST(SpellingCacheTest, AnswersTheHandleOfExactlyTheTextRemembered) {
  // Hashes are given, so that texts can share a full hash or the low bits
  // of one on purpose.
  struct Entry {
    std::string text;
    std::uint64_t hash;
  };
  const std::string long_text(80, 'x');
  const std::vector<Entry> entries = {
      {"i32", 1},
      {"i3", 1},          // same hash, a prefix of the other
      {"f32", 1 + 4096},  // same recent slot, other hash
      {"index", 2},
      {"", 3},                       // the empty text
      {long_text, 4},                // too long for the recent table
      {long_text.substr(0, 32), 4},  // the longest text it keeps
      {"(i32) -> i32", 0xFFFFFFFFFFFFF001ull},
  };
  SpellingCache<TypeId> cache;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    ASSERT_FALSE(cache.find(entries[i].hash, entries[i].text)) << entries[i].text;
    cache.remember(entries[i].hash, entries[i].text, type_id(i));
  }
  EXPECT_EQ(cache.size(), entries.size());
  // Twice, in two orders.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const std::size_t i = round == 0 ? k : entries.size() - 1 - k;
      SCOPED_TRACE(entries[i].text);
      const auto found = cache.find(entries[i].hash, entries[i].text);
      ASSERT_TRUE(found);
      EXPECT_EQ(*found, type_id(static_cast<std::uint32_t>(i)));
    }
  }
  struct Miss {
    const char* what;
    std::string text;
    std::uint64_t hash;
  } misses[] = {
      {"known hash, other text", "i64", 1},
      {"known text, other hash", "i32", 2},
      {"longer text of a known hash", "i32x", 1},
      {"known low bits, unknown hash", "i32", 1 + 8192},
      {"long text, other last byte", long_text.substr(0, 79) + "y", 4},
  };
  for (const Miss& miss : misses) {
    SCOPED_TRACE(miss.what);
    EXPECT_FALSE(cache.find(miss.hash, miss.text));
  }
}

}  // namespace
}  // namespace kavrel::semantic::values
