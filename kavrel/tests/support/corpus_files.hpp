#pragma once
// The `.mlir` files of the shared corpus beside the checkout, for tests
// that read every file (or a sample) of it.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace kavrel::testing {

// The `.mlir` files under the given parts of the corpus, sorted; empty
// without the corpus.
inline std::vector<std::filesystem::path> corpus_files(std::initializer_list<const char*> parts) {
  std::vector<std::filesystem::path> files;
#ifdef KAVREL_CORPUS_DIR
  const std::filesystem::path corpus = KAVREL_CORPUS_DIR;
  for (const char* part : parts) {
    const std::filesystem::path dir = corpus / part;
    if (!std::filesystem::is_directory(dir)) {
      continue;
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() == ".mlir") {
        files.push_back(entry.path());
      }
    }
  }
#else
  (void)parts;
#endif
  std::ranges::sort(files);
  return files;
}

// The files of `generic/` and `mlir/`.
inline std::vector<std::filesystem::path> generic_and_mlir_corpus_files() {
  return corpus_files({"generic", "mlir"});
}

inline std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace kavrel::testing
