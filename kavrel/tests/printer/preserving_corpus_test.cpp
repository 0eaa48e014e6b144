// Every file of the corpus, lowered best-effort under hybrid retention with
// the empty and the baseline registry and left unedited, gives back its
// source byte for byte through the source-preserving entry points: the plan
// is empty and the bytes are the file's, whatever the file holds (unknown
// custom syntax, incomplete documents, comments, metadata sections).
//
// Every file that lowers strictly under the empty registry, with all its
// innermost operations, or all its innermost blocks, marked changed, is
// printed again under the names its source gives (or fresh ones), and the
// output lowers strictly into a structurally equal document.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;

// Shards run side by side under ctest; sanitizer builds take every
// fourteenth file (the lowering itself is checked on more of them by its
// own corpus test).
constexpr std::size_t SHARDS = 16;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 14);

class PreservingCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PreservingCorpusTest, UneditedHybridDocumentsGiveBackTheirSource) {
  const std::vector<fs::path> files = generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  const dialect::DialectRegistry* registries[] = {&dialect::DialectRegistry::empty(),
                                                  &dialect::DialectRegistry::baseline()};
  std::size_t checked = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!SAMPLE.in_shard(index, GetParam())) {
      continue;
    }
    const std::vector<std::uint8_t> bytes = read_file_bytes(files[index]);
    for (const dialect::DialectRegistry* registry : registries) {
      SCOPED_TRACE(files[index].string() +
                   (registry == registries[0] ? " (empty registry)" : " (baseline registry)"));
      const auto parsed = parse_input(bytes, *registry);
      ASSERT_TRUE(parsed.has_value());
      const semantic::LoweringResult lowered = semantic::lowering::lower_with_registry(
          *parsed, true, semantic::RetentionMode::Hybrid, *registry);
      ASSERT_TRUE(lowered.document.has_value());
      const semantic::Document& document = *lowered.document;
      ASSERT_TRUE(document.dirty_operations.empty() && document.dirty_blocks.empty());

      const auto plan = printer::preserving_plan(document, true);
      ASSERT_TRUE(plan.has_value()) << printer::to_string(plan.error());
      EXPECT_TRUE(plan->empty());
      for (const bool multiline : {true, false}) {
        const auto output = printer::preserving_bytes(document, multiline);
        ASSERT_TRUE(output.has_value()) << printer::to_string(output.error());
        // Compared whole: a mismatch names only the file, not megabytes.
        EXPECT_TRUE(*output == bytes) << "the output differs from the source";
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

enum class Marked { Operations, Blocks };

// The document with every operation that holds no region marked changed, or
// every block whose operations hold no region: each is replaced on its own,
// inside text that keeps the source's names for the values and blocks it
// defines and uses.
semantic::Document marked(const semantic::Document& original, Marked what) {
  semantic::Document document = original;
  const auto holds_regions = [&document](const semantic::OperationId& operation) {
    const auto regions = document.operation_regions(operation);
    return !regions || !regions->empty();
  };
  if (what == Marked::Operations) {
    for (const semantic::Operation& operation : document.operations) {
      if (!holds_regions(operation.id)) {
        document.dirty_operations.insert(operation.id);
      }
    }
    return document;
  }
  for (std::uint32_t index = 0; index < document.blocks.size(); ++index) {
    const auto operations = document.operation_id_pool.list(document.blocks[index].operations);
    // A block without operations has no text of its own to replace.
    if (operations && !operations->empty() &&
        std::ranges::none_of(*operations, holds_regions)) {
      document.dirty_blocks.insert({document.identity_value, semantic::BlockIndex(index)});
    }
  }
  return document;
}

TEST_P(PreservingCorpusTest, ChangedPartsPrintedAgainLowerToAnEqualDocument) {
  const std::vector<fs::path> files = generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  const dialect::DialectRegistry& registry = dialect::DialectRegistry::empty();
  std::size_t checked = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!SAMPLE.in_shard(index, GetParam())) {
      continue;
    }
    const auto parsed = parse_input(read_file_bytes(files[index]), registry);
    ASSERT_TRUE(parsed.has_value()) << files[index];
    const semantic::LoweringResult lowered = semantic::lowering::lower_with_registry(
        *parsed, false, semantic::RetentionMode::Hybrid, registry);
    if (!lowered.document) {
      continue;
    }
    for (const Marked what : {Marked::Operations, Marked::Blocks}) {
      SCOPED_TRACE(files[index].string() +
                   (what == Marked::Operations ? " (operations)" : " (blocks)"));
      const auto output = printer::preserving_bytes(marked(*lowered.document, what), true);
      ASSERT_TRUE(output.has_value()) << printer::to_string(output.error());
      const auto reparsed = parse_input(*output, registry);
      ASSERT_TRUE(reparsed.has_value());
      const semantic::LoweringResult again = semantic::lowering::lower_with_registry(
          *reparsed, false, semantic::RetentionMode::Semantic, registry);
      ASSERT_TRUE(again.document.has_value())
          << (again.diagnostics.empty() ? "" : again.diagnostics.front().message) << "\n"
          << std::string(output->begin(), output->end());
      EXPECT_TRUE(printer::compare::structurally_eq(*lowered.document, *again.document))
          << std::string(output->begin(), output->end());
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, PreservingCorpusTest, ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::testing
