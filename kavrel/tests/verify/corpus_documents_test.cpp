// Every file of the corpus lowers best-effort under the empty and the
// baseline registry, in each retention mode, into a document that passes
// structural validation and hands out only UTF-8 texts. Strict lowering of
// the generic files under the empty registry fails only where a file uses a
// construct read differently from upstream MLIR on purpose, listed with its
// first finding in generic_strict_failures.tsv, or one the grammar does not
// read (generic_uncovered.tsv). The files listed for their registered
// branches lower strictly under the baseline registry, which reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/cause_table.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/document_texts.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::semantic {
namespace {

namespace fs = std::filesystem;

// Shards run side by side under ctest; sanitizer builds take every
// fourteenth file.
constexpr std::size_t SHARDS = 16;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 14);

constexpr RetentionMode MODES[] = {RetentionMode::Syntax, RetentionMode::Semantic,
                                   RetentionMode::Hybrid};

#ifdef KAVREL_CORPUS_DIR
const fs::path CORPUS_DIR = KAVREL_CORPUS_DIR;
#else
const fs::path CORPUS_DIR;
#endif

bool in_shard(std::size_t index, std::size_t shard) { return SAMPLE.in_shard(index, shard); }

// (file relative to generic/) -> (cause, first finding) of the strict
// failures, and the files of the grammar's own list.
struct Expectations {
  std::map<std::string, std::pair<std::string, std::string>> failures;
  std::set<std::string> uncovered;
};

// The causes a strict failure may have.
constexpr std::string_view REGISTERED_BRANCH =
    "registered branch with its arguments in the operand list";
constexpr std::string_view UNREGISTERED_BRANCH =
    "unregistered branch with its arguments in the operand list";

const std::set<std::string, std::less<>>& known_causes() {
  static const std::set<std::string, std::less<>> causes = {
      std::string(REGISTERED_BRANCH),
      std::string(UNREGISTERED_BRANCH),
      "file location with a range",
  };
  return causes;
}

Expectations read_expectations() {
  Expectations expected;
  expected.failures =
      testing::read_cause_table(KAVREL_TEST_DATA_DIR "/generic_strict_failures.tsv");
  std::string line;
  std::ifstream uncovered(KAVREL_TEST_DATA_DIR "/generic_uncovered.tsv");
  while (std::getline(uncovered, line)) {
    if (!line.empty() && line.front() != '#' && line.find('\t') != std::string::npos) {
      expected.uncovered.insert(line.substr(0, line.find('\t')));
    }
  }
  return expected;
}

void check_document(const Document& document, RetentionMode mode, const std::string& what) {
  SCOPED_TRACE(what);
  const auto valid = validate_structure(document);
  EXPECT_TRUE(valid.has_value()) << to_string(valid.error());
  EXPECT_EQ(testing::first_non_utf8_text(document), std::nullopt);
  const std::size_t map_size = document.operation_syntax ? document.operation_syntax->size() : 0;
  if (mode == RetentionMode::Semantic) {
    EXPECT_FALSE(document.retained_source.has_value());
    EXPECT_EQ(document.syntax_tree, nullptr);
    EXPECT_EQ(map_size, 0u);
    EXPECT_TRUE(document.payload_ranges == nullptr || document.payload_ranges->empty());
    return;
  }
  EXPECT_TRUE(document.retained_source.has_value());
  EXPECT_NE(document.syntax_tree, nullptr);
  if (mode == RetentionMode::Hybrid) {
    ASSERT_EQ(map_size, document.operations.size());
    for (std::uint32_t i = 0; i < map_size; ++i) {
      ASSERT_EQ((*document.operation_syntax)[i].operation.index, OperationIndex(i));
    }
  } else {
    EXPECT_EQ(map_size, 0u);
  }
}

class CorpusDocumentsTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusDocumentsTest, EveryFileLowersIntoAValidDocument) {
  const std::vector<fs::path> files = testing::generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  const dialect::DialectRegistry* registries[] = {&dialect::DialectRegistry::empty(),
                                                  &dialect::DialectRegistry::baseline()};
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!in_shard(index, GetParam())) {
      continue;
    }
    const auto bytes = testing::read_file_bytes(files[index]);
    for (const dialect::DialectRegistry* registry : registries) {
      const auto parsed = testing::parse_input(bytes, *registry);
      ASSERT_TRUE(parsed.has_value()) << files[index];
      for (const RetentionMode mode : MODES) {
        const LoweringResult result = lowering::lower_with_registry(*parsed, true, mode, *registry);
        ASSERT_TRUE(result.document.has_value()) << files[index];
        check_document(*result.document, mode,
                       files[index].string() + (registry == registries[0] ? " (empty, " : " (baseline, ") +
                           std::string(retention_mode_name(mode)) + ")");
        EXPECT_EQ(result.semantically_complete, result.document->semantically_complete);
      }
    }
  }
}

TEST_P(CorpusDocumentsTest, GenericFilesLowerStrictlyButForTheListedCauses) {
  const fs::path dir = CORPUS_DIR / "generic";
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), "the generic corpus");
  const Expectations expected = read_expectations();
  ASSERT_FALSE(expected.failures.empty()) << "the list of strict failures is missing";
  const std::vector<fs::path> files = testing::generic_and_mlir_corpus_files();
  const dialect::DialectRegistry& registry = dialect::DialectRegistry::empty();
  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string relative = files[index].lexically_relative(dir).generic_string();
    if (relative.starts_with("..") || !in_shard(index, GetParam()) ||
        expected.uncovered.contains(relative)) {
      continue;
    }
    SCOPED_TRACE(relative);
    const auto parsed = testing::parse_input(testing::read_file_bytes(files[index]), registry);
    ASSERT_TRUE(parsed.has_value());
    const LoweringResult result =
        lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic, registry);
    const auto listed = expected.failures.find(relative);
    if (listed == expected.failures.end()) {
      EXPECT_TRUE(result.document.has_value())
          << (result.diagnostics.empty() ? std::string("no diagnostic")
                                         : result.diagnostics.front().message);
      continue;
    }
    EXPECT_FALSE(result.document.has_value()) << "listed for " << listed->second.first;
    ASSERT_FALSE(result.diagnostics.empty());
    EXPECT_EQ(result.diagnostics.front().message, listed->second.second);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusDocumentsTest, ::testing::Range<std::size_t>(0, SHARDS));

TEST(CorpusStrictFailuresTest, EveryListedFileExistsAndHasAKnownCause) {
  const fs::path dir = CORPUS_DIR / "generic";
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), "the generic corpus");
  std::map<std::string, std::size_t> per_cause;
  for (const auto& [file, cause] : read_expectations().failures) {
    EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
    EXPECT_TRUE(known_causes().contains(cause.first)) << file << ": " << cause.first;
    ++per_cause[cause.first];
  }
  // Most strict failures are branches written upstream's way.
  EXPECT_GT(per_cause[std::string(REGISTERED_BRANCH)] + per_cause[std::string(UNREGISTERED_BRANCH)],
            200u);
}

// The baseline registry reads the arguments of cf.br and cf.cond_br from
// their operands; a file that still fails under it holds a branch of
// another operation.
TEST(CorpusStrictFailuresTest, RegisteredBranchesLowerStrictlyUnderTheBaselineRegistry) {
  const fs::path dir = CORPUS_DIR / "generic";
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), "the generic corpus");
  const dialect::DialectRegistry& registry = dialect::DialectRegistry::baseline();
  std::size_t registered = 0;
  for (const auto& [file, cause] : read_expectations().failures) {
    if (cause.first != REGISTERED_BRANCH && cause.first != UNREGISTERED_BRANCH) {
      continue;
    }
    SCOPED_TRACE(file + " (" + cause.first + ")");
    const auto parsed = testing::parse_input(testing::read_file_bytes(dir / file), registry);
    ASSERT_TRUE(parsed.has_value());
    const LoweringResult result =
        lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic, registry);
    if (cause.first == REGISTERED_BRANCH) {
      ++registered;
      EXPECT_TRUE(result.document.has_value())
          << (result.diagnostics.empty() ? "" : result.diagnostics.front().message);
    } else {
      ASSERT_FALSE(result.document.has_value());
      EXPECT_TRUE(result.diagnostics.front().message.starts_with("successor `^"))
          << result.diagnostics.front().message;
    }
  }
  EXPECT_GT(registered, 100u);
}

}  // namespace
}  // namespace kavrel::semantic
