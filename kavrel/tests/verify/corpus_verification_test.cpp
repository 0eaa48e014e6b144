// LLVM's verifier accepted every file of the generic corpus. Each one that
// lowers strictly under the baseline registry verifies under it too, but
// for the files listed in generic_verification_failures.tsv: there a rule
// of ours that upstream MLIR does not have refuses the file, and the list
// gives the cause and the exact text of the error.
//
// The files of the MLIR corpus that are meant to be refused (named
// invalid*.mlir or expecting an error) lower best-effort and verify
// without crashing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "support/cause_table.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::semantic {
namespace {

namespace fs = std::filesystem;

// Shards run side by side under ctest; sanitizer builds take every
// seventh file.
constexpr std::size_t SHARDS = 16;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 7);

#ifdef KAVREL_CORPUS_DIR
const fs::path CORPUS_DIR = KAVREL_CORPUS_DIR;
#else
const fs::path CORPUS_DIR;
#endif

bool in_shard(std::size_t index, std::size_t shard) { return SAMPLE.in_shard(index, shard); }

// (file relative to generic/) -> (cause, text of the error).
using Listed = testing::CauseTable;

// The rules of ours that upstream's verifier does not have.
const std::set<std::string>& known_causes() {
  static const std::set<std::string> causes = {
      "nested module without a symbol name",
      "elements literal as arith.constant value",
      "function body ending in an operation not known as a terminator",
      "use ahead of its definition in a region upstream reads as a graph region",
      "callee in a symbol table the registry does not describe",
  };
  return causes;
}

Listed read_listed() {
  return testing::read_cause_table(KAVREL_TEST_DATA_DIR "/generic_verification_failures.tsv");
}

std::string outcome(const std::expected<void, SemanticVerificationError>& verified) {
  return verified ? std::string("ok") : to_string(verified.error());
}

// The error as the list gives it: for a failing operation its name instead
// of its handle, whose owner number changes from run to run.
std::string listed_text(const Document& document,
                        const std::expected<void, SemanticVerificationError>& verified) {
  if (verified) {
    return "ok";
  }
  using E = SemanticVerificationError;
  const auto named = [&](const OperationId& id, std::string_view what, std::string_view message) {
    return "operation `" + std::string(document.operation_name(id).value_or("?")) + "` " +
           std::string(what) + ": " + std::string(message);
  };
  if (const auto* failed = std::get_if<E::OperationFailed>(&verified.error().value)) {
    return named(failed->operation, "failed verification", failed->message);
  }
  if (const auto* schema = std::get_if<E::SchemaViolation>(&verified.error().value)) {
    return named(schema->operation, "violates its schema", schema->message);
  }
  return to_string(verified.error());
}

class CorpusVerificationTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusVerificationTest, GenericFilesVerifyButForTheListedRules) {
  const fs::path dir = CORPUS_DIR / "generic";
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), "the generic corpus");
  const Listed listed = read_listed();
  const dialect::DialectRegistry& registry = dialect::DialectRegistry::baseline();
  const std::vector<fs::path> files = testing::generic_and_mlir_corpus_files();
  std::size_t verified_files = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string relative = files[index].lexically_relative(dir).generic_string();
    if (relative.starts_with("..") || !in_shard(index, GetParam())) {
      continue;
    }
    SCOPED_TRACE(relative);
    const auto parsed = testing::parse_input(testing::read_file_bytes(files[index]), registry);
    ASSERT_TRUE(parsed.has_value());
    const LoweringResult lowered =
        lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic, registry);
    const auto entry = listed.find(relative);
    if (!lowered.document) {
      EXPECT_EQ(entry, listed.end()) << "listed, but strict lowering refuses it";
      continue;
    }
    ++verified_files;
    const std::string got =
        listed_text(*lowered.document, verify_semantics(*lowered.document, registry));
    EXPECT_EQ(got, entry == listed.end() ? std::string("ok") : entry->second.second)
        << "as listed: " << relative << '\t' << got;
  }
  // Most files lower strictly under the baseline registry.
  EXPECT_GT(verified_files, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusVerificationTest, ::testing::Range<std::size_t>(0, SHARDS));

TEST(CorpusVerificationListTest, EveryListedFileExistsAndHasAKnownCause) {
  const fs::path dir = CORPUS_DIR / "generic";
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), "the generic corpus");
  const Listed listed = read_listed();
  ASSERT_FALSE(listed.empty()) << "the list of verification failures is missing";
  for (const auto& [file, cause] : listed) {
    EXPECT_TRUE(fs::is_regular_file(dir / file)) << file;
    EXPECT_TRUE(known_causes().contains(cause.first)) << file << ": " << cause.first;
    EXPECT_FALSE(cause.second.empty()) << file;
  }
}

// The files of mlir/ that upstream refuses on purpose.
std::vector<fs::path> refused_files() {
  std::vector<fs::path> refused;
  const fs::path dir = CORPUS_DIR / "mlir";
  for (const fs::path& file : testing::generic_and_mlir_corpus_files()) {
    if (file.lexically_relative(dir).generic_string().starts_with("..")) {
      continue;
    }
    if (file.filename().string().starts_with("invalid")) {
      refused.push_back(file);
      continue;
    }
    std::ifstream text(file);
    std::string line;
    while (std::getline(text, line)) {
      if (line.find("expected-error") != std::string::npos) {
        refused.push_back(file);
        break;
      }
    }
  }
  return refused;
}

class RefusedFilesVerificationTest : public ::testing::TestWithParam<std::size_t> {};

// Any answer but a crash will do; the answer is the same when asked again,
// and a document that is not semantically complete is refused for its
// values.
TEST_P(RefusedFilesVerificationTest, VerificationNeverCrashes) {
  KAVREL_REQUIRE_CORPUS(fs::is_directory(CORPUS_DIR / "mlir"), "the MLIR corpus");
  static const std::vector<fs::path> files = refused_files();
  ASSERT_GT(files.size(), 100u);
  const dialect::DialectRegistry* registries[] = {&dialect::DialectRegistry::empty(),
                                                  &dialect::DialectRegistry::baseline()};
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!in_shard(index, GetParam())) {
      continue;
    }
    SCOPED_TRACE(files[index].string());
    for (const dialect::DialectRegistry* registry : registries) {
      const auto parsed = testing::parse_input(testing::read_file_bytes(files[index]), *registry);
      ASSERT_TRUE(parsed.has_value());
      const LoweringResult lowered =
          lowering::lower_with_registry(*parsed, true, RetentionMode::Semantic, *registry);
      ASSERT_TRUE(lowered.document.has_value());
      const Document& document = *lowered.document;
      const auto first = verify_semantics(document, *registry);
      EXPECT_EQ(outcome(verify_semantics(document, *registry)), outcome(first));
      if (!document.semantically_complete) {
        ASSERT_FALSE(first.has_value());
        EXPECT_EQ(first.error().kind(), SemanticVerificationError::Kind::InvalidValues);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, RefusedFilesVerificationTest,
                         ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::semantic
