// Printed documents read back as themselves. For every file of the
// corpus's `generic/` and `mlir/` that lowers strictly under a registry,
// the output printed under that registry parses and lowers strictly again,
// the two documents are structurally equal, and printing the second gives
// the same bytes: canonical output under the empty registry, custom output
// under the baseline registry (whose core operations print in their custom
// forms wherever those read back), in both layouts. Files that do not lower
// strictly are outside the claim; no file that does is left out.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "printer/registered_parse_support.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;

// Shards run side by side under ctest; sanitizer builds take every
// fourteenth file.
constexpr std::size_t SHARDS = 8;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 14);

std::optional<std::string> printed(const semantic::Document& document, bool multiline, bool custom,
                                   const dialect::DialectRegistry& registry) {
  std::string text;
  if (!printer::print_with_registry(document, text, multiline, custom, registry)) {
    return std::nullopt;
  }
  return text;
}

struct Form {
  const char* name;
  bool custom;
  const dialect::DialectRegistry& registry;
};

// What one shard saw, for the checks that the round trips ran on custom
// text at all.
struct Tally {
  std::size_t documents = 0;
  std::size_t custom_differs = 0;
};

void check_round_trip(const semantic::Document& original, const Form& form, Tally& tally) {
  ++tally.documents;
  for (const bool multiline : {true, false}) {
    SCOPED_TRACE(std::string(form.name) + (multiline ? ", multiline" : ", compact"));
    const auto text = printed(original, multiline, form.custom, form.registry);
    ASSERT_TRUE(text.has_value());
    if (form.custom && multiline) {
      const auto canonical = printed(original, true, false, form.registry);
      tally.custom_differs += canonical != text ? 1 : 0;
    }
    const auto again = lower_strictly(*text, form.registry);
    ASSERT_TRUE(again.has_value())
        << registered_parse_findings(*text, form.registry) << text->substr(0, 4000);
    EXPECT_TRUE(printer::compare::structurally_eq(original, *again)) << text->substr(0, 4000);
    EXPECT_EQ(printed(*again, multiline, form.custom, form.registry), text);
  }
}

class CorpusPrintingRoundTripTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusPrintingRoundTripTest, PrintedDocumentsLowerToEqualDocuments) {
  const std::vector<fs::path> files = generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  const Form forms[] = {{"canonical", false, dialect::DialectRegistry::empty()},
                        {"custom", true, dialect::DialectRegistry::baseline()}};
  Tally tallies[2];
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!SAMPLE.in_shard(index, GetParam())) {
      continue;
    }
    const auto bytes = read_file_bytes(files[index]);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    SCOPED_TRACE(files[index].string());
    for (std::size_t f = 0; f < 2; ++f) {
      if (const auto original = lower_strictly(text, forms[f].registry)) {
        check_round_trip(*original, forms[f], tallies[f]);
      }
    }
  }
  // Most files lower strictly under both registries, and most documents
  // hold a module or a return, which print in custom form.
  const std::size_t sampled = SAMPLE.per_shard(files.size());
  EXPECT_GT(tallies[0].documents, sampled / 2);
  EXPECT_GT(tallies[1].documents, sampled / 2);
  EXPECT_GT(tallies[1].custom_differs, tallies[1].documents / 2);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusPrintingRoundTripTest,
                         ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::testing
