// Every type, attribute and location spelling of the corpus lowers without
// a crash into values that fit the value depth, and lowering is a function
// of the spelling: a spelling that lowered without a diagnostic lowers to
// the same value again.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lowering/lowering_fixture.hpp"
#include "parser/parsed_file.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/values/value_depth.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/value_spellings.hpp"

namespace kavrel::semantic::values {
namespace {

namespace fs = std::filesystem;
using testing::ValueSpelling;
using testing::ValueSpellings;

// The files are read in this many shards, one test each, so that ctest
// runs them side by side; sanitizer builds read every tenth file.
constexpr std::size_t SHARDS = 8;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 10);

struct Tally {
  std::size_t spellings = 0;
  std::size_t clean = 0;
  std::map<std::string, std::size_t> messages;
};

// Lowers one spelling twice; checks the depth and, for a clean spelling,
// that the second lowering gives the same value without a diagnostic.
template <typename Lower>
void check_spelling(Document& document, const ValueSpelling& spelling, Lower&& lower,
                    Tally& tally) {
  const std::size_t before = document.diagnostics.size();
  const auto value = lower();
  EXPECT_LE(nesting_depth(value), MAX_VALUE_DEPTH) << spelling.text;
  ++tally.spellings;
  if (document.diagnostics.size() != before) {
    ++tally.messages[document.diagnostics[before].message.substr(0, 80)];
    return;
  }
  ++tally.clean;
  EXPECT_EQ(lower(), value) << spelling.text;
  EXPECT_EQ(document.diagnostics.size(), before) << spelling.text;
}

void lower_file(const fs::path& path, Tally& tally) {
  const auto bytes = testing::read_file_bytes(path);
  const auto file = parser::ParsedFile::parse(bytes);
  ASSERT_TRUE(file.has_value()) << path;
  const ValueSpellings spellings = testing::collect_value_spellings(*file, {.alias_values = true});
  testing::LoweringFixture fixture;
  fixture.type_aliases = spellings.type_aliases;
  fixture.attribute_aliases = spellings.attribute_aliases;
  Document& document = fixture.document();
  for (const ValueSpelling& spelling : spellings.spellings) {
    switch (spelling.family) {
      case testing::SpellingFamily::Type:
        check_spelling(
            document, spelling, [&] { return fixture.lower_type(spelling.text); }, tally);
        (void)fixture.resolve_type(spelling.text);
        break;
      case testing::SpellingFamily::Attribute:
        check_spelling(
            document, spelling, [&] { return fixture.lower_attribute(spelling.text); }, tally);
        (void)fixture.resolve_attribute(spelling.text);
        break;
      case testing::SpellingFamily::Location:
        check_spelling(
            document, spelling, [&] { return fixture.lower_location(spelling.text); }, tally);
        (void)locations::parse_location(spelling.text);
        break;
    }
  }
}

// The messages met most often, for a failure report.
std::string most_frequent(const Tally& tally) {
  std::vector<std::pair<std::size_t, std::string>> sorted;
  for (const auto& [message, count] : tally.messages) {
    sorted.emplace_back(count, message);
  }
  std::ranges::sort(sorted, std::greater<>());
  std::string report;
  for (std::size_t i = 0; i < std::min<std::size_t>(sorted.size(), 20); ++i) {
    report += std::to_string(sorted[i].first) + "  " + sorted[i].second + "\n";
  }
  return report;
}

// Interns every spelling of the file into `document` as the driver does.
void intern_all(const ValueSpellings& spellings, Document& document, LoweringCaches* caches) {
  for (const ValueSpelling& spelling : spellings.spellings) {
    if (spelling.family == testing::SpellingFamily::Type) {
      types::intern_type(spelling.text, spelling.range, spellings.type_aliases,
                         spellings.attribute_aliases, 2, document, caches);
    } else if (spelling.family == testing::SpellingFamily::Attribute) {
      attributes::intern_attribute(spelling.text, spelling.range, spellings.type_aliases,
                                   spellings.attribute_aliases, 3, document, caches);
    }
  }
}

// The caches change only the time: the same tables, spellings and
// diagnostics as when every occurrence is lowered in full.
void check_caches(const fs::path& path) {
  const auto bytes = testing::read_file_bytes(path);
  const auto file = parser::ParsedFile::parse(bytes);
  ASSERT_TRUE(file.has_value()) << path;
  const ValueSpellings spellings = testing::collect_value_spellings(*file);
  // A copy shares the identity, so that the two documents' values compare.
  testing::DocumentBuilder builder;
  Document& cached = builder.document();
  Document full = cached;
  LoweringCaches caches;
  intern_all(spellings, cached, &caches);
  intern_all(spellings, full, nullptr);
  ASSERT_EQ(cached.type_table.size(), full.type_table.size()) << path;
  ASSERT_EQ(cached.attribute_table.size(), full.attribute_table.size()) << path;
  EXPECT_EQ(cached.type_spellings, full.type_spellings) << path;
  EXPECT_EQ(cached.attribute_spellings, full.attribute_spellings) << path;
  EXPECT_EQ(cached.diagnostics, full.diagnostics) << path;
  EXPECT_EQ(cached.affine_maps.values(), full.affine_maps.values()) << path;
  EXPECT_EQ(cached.type_table.values(), full.type_table.values()) << path;
  EXPECT_EQ(cached.attribute_table.values(), full.attribute_table.values()) << path;
}

TEST(CorpusCachingTest, CachesGiveTheSameDocument) {
  const std::vector<fs::path> files = testing::generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  check_caches(files.front());
  // One file in 97 of the sample, from where the run chooses, so that the
  // sanitizer builds' sparser sample still moves over the corpus.
  const std::size_t step = 97 * SAMPLE.stride();
  for (std::size_t i = testing::corpus_sample_offset() % step; i < files.size(); i += step) {
    check_caches(files[i]);
  }
}

class CorpusLoweringTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusLoweringTest, LowersEverySpelling) {
  const std::vector<fs::path> files = testing::generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  Tally tally;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!SAMPLE.in_shard(i, GetParam())) {
      continue;
    }
    lower_file(files[i], tally);
  }
  ASSERT_GT(tally.spellings, 0u);
  // Nearly every spelling of real MLIR lowers; what does not are forms the
  // readers take differently from upstream MLIR (`distinct[...]`, opaque
  // attributes holding `->`, empty affine result lists, comments inside
  // arrays, types that are not built in) and pieces of custom syntax.
  const double clean = static_cast<double>(tally.clean) / static_cast<double>(tally.spellings);
  EXPECT_GE(clean, 0.98) << most_frequent(tally);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusLoweringTest, ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::semantic::values
