// Lexes every corpus file: the tokens must tile the input byte for byte
// with Eof last. In inputs that MLIR tools accepted, every string literal
// must also lex cleanly; stray bytes may still appear there, since dialect
// bodies between `<` and `>` hold punctuation (`$$`, `@#`) that no token
// rule accepts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/corpus.hpp"
#include "lexer/lexer.hpp"
#include "support/lexed_checks.hpp"

namespace kavrel::lexer {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> mlir_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".mlir") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const auto size = static_cast<std::size_t>(fs::file_size(path));
  std::vector<std::uint8_t> bytes(size);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return bytes;
}

bool has_string_fault(const Lexed& lexed) {
  return std::any_of(lexed.diagnostics.begin(), lexed.diagnostics.end(), [](const Diagnostic& d) {
    return d.kind == DiagnosticKind::UnterminatedString || d.kind == DiagnosticKind::InvalidEscape;
  });
}

void lex_corpus(const char* subdir, bool accepted_input) {
#ifndef KAVREL_CORPUS_DIR
  KAVREL_REQUIRE_CORPUS(false, "the corpus directory setting");
#else
  const fs::path dir = fs::path(KAVREL_CORPUS_DIR) / subdir;
  KAVREL_REQUIRE_CORPUS(fs::is_directory(dir), dir.string());
  const std::vector<fs::path> files = mlir_files(dir);
  ASSERT_FALSE(files.empty());
  int reported = 0;
  for (const fs::path& path : files) {
    auto source = source::Source::create(read_bytes(path));
    ASSERT_TRUE(source.has_value()) << path;
    const Lexed lexed = lex(*source);
    const std::string fault = testing::tiling_fault(*source, lexed);
    const bool clean = !accepted_input || !has_string_fault(lexed);
    if ((!fault.empty() || !clean) && reported++ < 10) {
      ADD_FAILURE() << path << ": " << (fault.empty() ? "string literal diagnostic" : fault);
    }
  }
  EXPECT_EQ(reported, 0) << "files failing";
#endif
}

TEST(LexerCorpus, TestFilesTileTheInput) { lex_corpus("mlir", false); }
TEST(LexerCorpus, GenericFilesTileTheInputWithCleanStrings) { lex_corpus("generic", true); }
TEST(LexerCorpus, BigFilesTileTheInputWithCleanStrings) { lex_corpus("big", true); }

}  // namespace
}  // namespace kavrel::lexer
