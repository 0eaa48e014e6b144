// Attribute edits keep the layout of the dictionary they rewrite: over
// dictionaries made from pseudo-random bytes (entries sorted or not, with
// comments, line breaks and blank lines before, between and after them, a
// comma after the last entry or not, on every kind of operation that
// support/dictionary_edit_check.hpp writes), with entries removed, set,
// added and set to the value they hold, the source-preserving output keeps
// every comment and blank line, reads back into the edited document, and
// is the source where no value changed. Property edits keep the layout of
// a generic form's property dictionary `<{...}>` alike, but for one that
// ends up empty: it goes whole, unless a comment stands in it, which it
// then keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/dictionary_edit_check.hpp"

namespace kavrel::testing {
namespace {

// The bytes of case `seed`, from a fixed linear congruential sequence.
std::array<std::uint8_t, 24> case_bytes(std::uint64_t seed) {
  std::array<std::uint8_t, 24> bytes{};
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (std::uint8_t& byte : bytes) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    byte = static_cast<std::uint8_t>(state >> 56);
  }
  return bytes;
}

TEST(DictionaryLayoutEdit, CommentsAndBlankLinesSurviveEveryEdit) {
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    const auto bytes = case_bytes(seed);
    const auto failure = dictionary_edit_failure(bytes, seed % 2 == 0);
    ASSERT_FALSE(failure.has_value()) << "seed " << seed << ": " << *failure;
  }
}

TEST(DictionaryLayoutEdit, PropertyDictionariesKeepTheirLayoutToo) {
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    const auto bytes = case_bytes(seed);
    const auto failure = property_dictionary_edit_failure(bytes, seed % 2 == 0);
    ASSERT_FALSE(failure.has_value()) << "seed " << seed << ": " << *failure;
  }
}

// The property sweep reaches removals beside comments, a comment between
// the operands and the dictionary, dictionaries emptied with and without
// comments in them, and edits that only set entries to the values they
// hold.
TEST(DictionaryLayoutEdit, ThePropertyCasesCoverTheLayouts) {
  int commented_removals = 0;
  int commented_before = 0;
  int emptied_with_comments = 0;
  int emptied_without = 0;
  int only_kept = 0;
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    const DictionaryEditCase c = property_dictionary_edit_case(case_bytes(seed));
    const std::string_view text(c.text);
    const std::string_view dictionary =
        text.substr(text.find("<{"), text.find("}>") + 2 - text.find("<{"));
    const bool comments = dictionary.find("// c") != std::string_view::npos;
    const auto removed = [&](const std::string& name) {
      return std::ranges::find(c.removed, name) != c.removed.end();
    };
    const bool emptied =
        std::ranges::all_of(c.written, removed) && std::ranges::all_of(c.set, removed);
    commented_removals += comments && !c.removed.empty() && !emptied ? 1 : 0;
    commented_before += text.find("// before") != std::string_view::npos ? 1 : 0;
    emptied_with_comments += emptied && comments ? 1 : 0;
    emptied_without += emptied && !comments ? 1 : 0;
    only_kept += !c.kept.empty() && c.removed.empty() && c.set.empty() ? 1 : 0;
  }
  EXPECT_GT(commented_removals, 1000);
  EXPECT_GT(commented_before, 1000);
  EXPECT_GT(emptied_with_comments, 10);
  EXPECT_GT(emptied_without, 10);
  EXPECT_GT(only_kept, 10);
}

// The sweep reaches what it is meant to: removals from dictionaries with
// comments between entries, on every kind of operation, unsorted
// dictionaries, dictionaries left with comments and no entries, removals
// and additions where a comma follows the last entry, and edits that only
// set entries to the values they hold.
TEST(DictionaryLayoutEdit, TheCasesCoverTheLayouts) {
  std::array<int, 5> hosts{};
  int commented_removals = 0;
  int unsorted = 0;
  int emptied_with_comments = 0;
  int trailing_removals = 0;
  int trailing_additions = 0;
  int only_kept = 0;
  for (std::uint64_t seed = 0; seed < 3000; ++seed) {
    const auto bytes = case_bytes(seed);
    const DictionaryEditCase c = dictionary_edit_case(bytes);
    const std::size_t open = c.text.find('{');
    const std::string_view dictionary(c.text);
    const bool comments = dictionary.find("// c") != std::string_view::npos;
    hosts[(bytes[0] >> 4) % 5] += c.removed.empty() ? 0 : 1;
    commented_removals += comments && !c.removed.empty() ? 1 : 0;
    unsorted += c.text.find("t.b") != std::string::npos &&
                        c.text.find("t.a") != std::string::npos &&
                        c.text.find("t.b") < c.text.find("t.a")
                    ? 1
                    : 0;
    const std::size_t entries = 1 + bytes[0] % 6;
    emptied_with_comments += comments && c.removed.size() == entries && c.set.empty() ? 1 : 0;
    // The pick of the gap after the last entry follows those of the
    // entries and the gaps before them.
    const bool trailing = ((bytes[1 + 2 * entries] >> 5) & 1) != 0;
    trailing_removals += trailing && !c.removed.empty() ? 1 : 0;
    trailing_additions += trailing && !c.set.empty() ? 1 : 0;
    only_kept += !c.kept.empty() && c.removed.empty() && c.set.empty() ? 1 : 0;
    EXPECT_NE(open, std::string::npos);
  }
  for (const int removals : hosts) {
    EXPECT_GT(removals, 100);
  }
  EXPECT_GT(commented_removals, 1000);
  EXPECT_GT(unsorted, 100);
  EXPECT_GT(emptied_with_comments, 10);
  EXPECT_GT(trailing_removals, 1000);
  EXPECT_GT(trailing_additions, 500);
  EXPECT_GT(only_kept, 10);
}

}  // namespace
}  // namespace kavrel::testing
