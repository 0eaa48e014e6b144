// LLVM's verifier accepted every file of the generic corpus. Each one that
// lowers strictly under the baseline registry verifies under it too, but
// for the files listed in generic_verification_failures.tsv: there a rule
// of ours that upstream MLIR does not have refuses the file, and the list
// gives the cause and the exact text of the error.
//
// After a change that lets more files lower or verify, the list is written
// anew from what verification answers (its leading comment kept) by the
// test RegeneratedWhenAsked, run from the top of the checkout with
// KAVREL_REGENERATE_VERIFICATION_FAILURES=1 in its environment (one
// command, on two lines here):
//
//   scripts/dev env KAVREL_REGENERATE_VERIFICATION_FAILURES=1 build/dev/kavrel_verify_tests
//       --gtest_filter=CorpusVerificationListTest.RegeneratedWhenAsked
//
// The files of the MLIR corpus that are meant to be refused (named
// invalid*.mlir or expecting an error) lower best-effort and verify
// without crashing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "support/cause_table.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/parsed_input.hpp"
#include "verify/strict_outcome.hpp"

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

// The rules of ours that upstream's verifier does not have, each known by
// the message it fails with.
struct Cause {
  std::string_view cause;
  std::string_view message;
};
constexpr Cause CAUSES[] = {
    {"use ahead of its definition in a region upstream reads as a graph region",
     "SSA definition does not dominate its use"},
    {"callee in a symbol table the registry does not describe",
     "func.call callee does not resolve in an enclosing symbol table"},
    // `#test.i64_elements<...> : tensor<5xi64>`: whether a dialect's
    // attribute holds elements is for that dialect to say, and the
    // registry describes no attributes.
    {"dialect attribute as arith.constant value",
     "arith.constant value must be an integer or floating-point attribute"},
};

// The cause of a listed error text; none for an error that no rule of
// ours explains.
std::optional<std::string_view> cause_of(std::string_view text) {
  for (const Cause& c : CAUSES) {
    if (text.ends_with(c.message)) {
      return c.cause;
    }
  }
  return std::nullopt;
}

constexpr const char* LIST_PATH = KAVREL_TEST_DATA_DIR "/generic_verification_failures.tsv";

Listed read_listed() { return testing::read_cause_table(LIST_PATH); }

std::string outcome(const std::expected<void, SemanticVerificationError>& verified) {
  return verified ? std::string("ok") : to_string(verified.error());
}

// What verification under the baseline registry says of a file, with a
// failing operation named: none when strict lowering refuses the file.
std::optional<std::string> verification_outcome(const fs::path& file) {
  SCOPED_TRACE(file.string());
  return testing::strict_outcome(testing::read_file_bytes(file),
                                 dialect::DialectRegistry::baseline());
}

class CorpusVerificationTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusVerificationTest, GenericFilesVerifyButForTheListedRules) {
  const fs::path dir = CORPUS_DIR / "generic";
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), "the generic corpus");
  const Listed listed = read_listed();
  const std::vector<fs::path> files = testing::generic_and_mlir_corpus_files();
  std::size_t verified_files = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    const std::string relative = files[index].lexically_relative(dir).generic_string();
    if (relative.starts_with("..") || !in_shard(index, GetParam())) {
      continue;
    }
    SCOPED_TRACE(relative);
    const std::optional<std::string> got = verification_outcome(files[index]);
    const auto entry = listed.find(relative);
    if (!got) {
      EXPECT_EQ(entry, listed.end()) << "listed, but strict lowering refuses it";
      continue;
    }
    ++verified_files;
    EXPECT_EQ(*got, entry == listed.end() ? std::string("ok") : entry->second.second)
        << "as listed: " << relative << '\t' << *got;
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
    EXPECT_EQ(cause_of(cause.second), cause.first) << file << ": " << cause.second;
  }
}

// Writes the list anew when asked to: every generic file that lowers
// strictly and fails verification, with the cause its error names. An
// error that no known cause explains is written too, and fails this run.
TEST(CorpusVerificationListTest, RegeneratedWhenAsked) {
  if (std::getenv("KAVREL_REGENERATE_VERIFICATION_FAILURES") == nullptr) {
    GTEST_SKIP() << "set KAVREL_REGENERATE_VERIFICATION_FAILURES=1 to write " << LIST_PATH;
  }
  const fs::path dir = CORPUS_DIR / "generic";
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), "the generic corpus");
  std::string comment;
  {
    std::ifstream old(LIST_PATH);
    std::string line;
    while (std::getline(old, line) && line.starts_with('#')) {
      comment += line + '\n';
    }
  }
  std::string rows;
  std::size_t lowered = 0;
  std::size_t refused = 0;
  for (const fs::path& file : testing::generic_and_mlir_corpus_files()) {
    const std::string relative = file.lexically_relative(dir).generic_string();
    if (relative.starts_with("..")) {
      continue;
    }
    const std::optional<std::string> got = verification_outcome(file);
    if (!got || *got == "ok") {
      lowered += got ? 1 : 0;
      continue;
    }
    ++lowered;
    ++refused;
    const std::optional<std::string_view> cause = cause_of(*got);
    EXPECT_TRUE(cause) << relative << ": no known cause for " << *got;
    rows += relative + '\t' + std::string(cause.value_or("no known cause")) + '\t' + *got + '\n';
  }
  std::ofstream(LIST_PATH, std::ios::trunc) << comment << rows;
  std::cout << lowered << " generic files lower strictly; " << lowered - refused
            << " of them verify, " << refused << " are listed\n";
  EXPECT_GT(lowered, 0u);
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
