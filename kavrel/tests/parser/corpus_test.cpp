// The MLIR corpus: every generic-form file parses without a diagnostic,
// and every file, custom syntax and invalid inputs included, gives back its
// bytes and a tree that verifies.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/corpus.hpp"
#include "lexer/token.hpp"
#include "parser/parsed_file.hpp"

namespace kavrel::parser::testing {
namespace {

namespace fs = std::filesystem;

// Generic files that use a construct the grammar does not read, with that
// construct; shared with the Python corpus test.
std::map<std::string, std::string> skipped_generic_files() {
  std::map<std::string, std::string> skipped;
  std::ifstream list(KAVREL_TEST_DATA_DIR "/generic_uncovered.tsv");
  std::string line;
  while (std::getline(list, line)) {
    const auto tab = line.find('\t');
    if (line.empty() || line.front() == '#' || tab == std::string::npos) continue;
    skipped.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return skipped;
}

#ifdef KAVREL_CORPUS_DIR
const fs::path CORPUS_DIR = KAVREL_CORPUS_DIR;
#else
const fs::path CORPUS_DIR;
#endif

std::vector<fs::path> mlir_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".mlir") {
      files.push_back(entry.path());
    }
  }
  std::ranges::sort(files);
  return files;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Parses one file; checks that the tree verifies and that the tokens give
// back the input. Returns the number of diagnostics (lexer and parser).
std::size_t parse_and_check(const fs::path& path) {
  const auto bytes = read_bytes(path);
  const auto file = ParsedFile::parse(bytes);
  EXPECT_TRUE(file.has_value()) << path;
  if (!file) return 0;
  const auto& tree = *file->syntax.tree;
  EXPECT_TRUE(tree.verify().has_value()) << path;
  std::uint32_t offset = 0;
  bool contiguous = true;
  for (const auto& token : tree.tokens()) {
    contiguous = contiguous && token.start == offset;
    offset = token.end;
  }
  EXPECT_TRUE(contiguous && offset == bytes.size()) << path << " does not round-trip";
  EXPECT_EQ(tree.tokens().back().kind, lexer::TokenKind::Eof) << path;
  return file->syntax.diagnostics.size() + file->syntax.lexer_diagnostics.size();
}

fs::path corpus_subdir(std::string_view name) {
  if (CORPUS_DIR.empty()) return {};
  const fs::path dir = CORPUS_DIR / name;
  return fs::is_directory(dir) ? dir : fs::path{};
}

TEST(Corpus, GenericFilesParseWithoutDiagnostics) {
  const fs::path dir = corpus_subdir("generic");
  KAVREL_REQUIRE_CORPUS(!dir.empty(), "the corpus");
  const auto skipped = skipped_generic_files();
  ASSERT_FALSE(skipped.empty()) << "the list of uncovered files is missing";

  std::size_t parsed = 0;
  std::size_t skipped_seen = 0;
  for (const auto& path : mlir_files(dir)) {
    const std::string relative = path.lexically_relative(dir).generic_string();
    const std::size_t diagnostics = parse_and_check(path);
    ++parsed;
    const auto skip = skipped.find(relative);
    if (skip == skipped.end()) {
      EXPECT_EQ(diagnostics, 0u) << relative;
      continue;
    }
    ++skipped_seen;
    // A listed file that parses cleanly no longer needs its entry.
    EXPECT_GT(diagnostics, 0u) << relative << " is listed for " << skip->second;
  }
  EXPECT_GT(parsed, 0u);
  EXPECT_EQ(skipped_seen, skipped.size()) << "a listed file is missing from the corpus";
}

TEST(Corpus, AllFilesRoundTrip) {
  const fs::path dir = corpus_subdir("mlir");
  KAVREL_REQUIRE_CORPUS(!dir.empty(), "the corpus");
  std::size_t parsed = 0;
  for (const auto& path : mlir_files(dir)) {
    parse_and_check(path);
    ++parsed;
  }
  EXPECT_GT(parsed, 0u);
}

}  // namespace
}  // namespace kavrel::parser::testing
