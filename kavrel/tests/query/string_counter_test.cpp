// The evaluator's own hashing: the seeded hash of texts and handles, and
// the string counter behind tally and map_by's repeated keys.

#include "query/eval/string_counter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "query/eval/seeded_hash.hpp"

namespace kavrel::query {
namespace {

// Every length from 0 to 80 and texts that differ in one byte anywhere,
// including the bytes the short-text path reads twice.
std::vector<std::string> probe_texts() {
  std::vector<std::string> texts;
  // Each length n gives n + 1 texts, the plain one and one per changed position: 3321 in all, or
  // 3323 with the two below.
  for (std::size_t length = 0; length <= 80; ++length) {
    std::string base(length, 'a');
    texts.push_back(base);
    for (std::size_t at = 0; at < length; ++at) {
      std::string changed = base;
      changed[at] = 'b';
      texts.push_back(changed);
    }
  }
  // Zero bytes differ from padding only by length, so a hash that ignored the length could confuse
  // these with each other or with the empty text.
  texts.push_back(std::string(1, '\0'));
  texts.push_back(std::string(2, '\0'));
  return texts;
}

TEST(SeededHashTest, DistinctTextsHashApartAndSeedsChangeTheHash) {
  const std::vector<std::string> texts = probe_texts();
  const SeededHash first(1);
  const SeededHash second(2);
  std::set<std::size_t> hashes;
  std::size_t moved = 0;
  for (const std::string& text : texts) {
    hashes.insert(first(text));
    EXPECT_EQ(first(text), first(std::string_view(text)));
    moved += first(text) != second(text) ? 1 : 0;
  }
  // No two texts may collide; the seeds are fixed, so the result does not vary between runs.
  EXPECT_EQ(hashes.size(), texts.size());
  EXPECT_EQ(moved, texts.size());
}

TEST(SeededHashTest, HandlesHashByEveryField) {
  const SeededHash hash(7);
  const semantic::OperationId base{support::U128(3), semantic::OperationIndex(5), 9};
  // Each variant changes one field of the base, so four distinct hashes show that no field is
  // ignored.
  semantic::OperationId other_owner = base;
  other_owner.owner = support::U128::from_words(1, 3);
  semantic::OperationId other_index = base;
  other_index.index = semantic::OperationIndex(6);
  semantic::OperationId other_generation = base;
  other_generation.generation = 10;
  const std::set<std::size_t> hashes = {hash(base), hash(other_owner), hash(other_index),
                                        hash(other_generation)};
  EXPECT_EQ(hashes.size(), 4U);
  EXPECT_EQ(hash(base), hash(semantic::OperationId(base)));
}

TEST(StringCounterTest, CountsEveryTextAcrossGrowth) {
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) {
    // 5000 texts over 1237 names: op.0 to op.51 occur five times, the others four.
    texts.push_back("op." + std::to_string(i % 1237));
  }
  for (const std::uint64_t seed : {0ULL, 1ULL, 0xDEADBEEFULL}) {
    StringCounter counter(seed);
    std::map<std::string, std::uint64_t> expected;
    for (const std::string& text : texts) {
      // The returned count includes the text just added, so a first occurrence gives 1.
      EXPECT_EQ(counter.add(text), ++expected[text]);
    }
    std::map<std::string, std::uint64_t> counted;
    for (const auto& [text, count] : counter.entries()) {
      // Entries are gathered into a map, so their order is not tested, and a failed insertion
      // reveals a text listed twice.
      EXPECT_TRUE(counted.emplace(std::string(text), count).second) << "listed twice: " << text;
    }
    EXPECT_EQ(counted, expected);
  }
}

TEST(StringCounterTest, AnEmptyCounterListsNothing) {
  EXPECT_TRUE(StringCounter(5).entries().empty());
  StringCounter counter(5);
  // The empty text is a key like others, not a mark for a free slot.
  EXPECT_EQ(counter.add(""), 1U);
  EXPECT_EQ(counter.add(""), 2U);
  ASSERT_EQ(counter.entries().size(), 1U);
  EXPECT_EQ(counter.entries().front().first, "");
}

}  // namespace
}  // namespace kavrel::query
