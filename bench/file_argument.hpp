#pragma once
// The optional first argument of the benchmarks that also time a file of the
// user's choice: the file, parsed and kept as a flat hybrid document.

#include <cstdio>
#include <optional>
#include <string>

#include "bench_support.hpp"
#include "semantic/document.hpp"
#include "support/flat_hybrid_document.hpp"

namespace kavrel::bench {

struct FileArgument {
  // Empty without a file argument.
  std::optional<semantic::Document> document;
  std::string path;
  // The file could not be read or parsed (already reported).
  bool unreadable = false;
};

// Takes the first argument when it is not an option and removes it from
// the arguments left for the benchmark library.
inline FileArgument take_file_argument(int& argc, char**& argv) {
  FileArgument file;
  file.path = take_path_argument(argc, argv, "");
  if (file.path.empty()) {
    return file;
  }
  file.document = testing::read_flat_hybrid_document(file.path.c_str());
  if (!file.document) {
    std::fprintf(stderr, "cannot read or parse %s\n", file.path.c_str());
    file.unreadable = true;
  }
  return file;
}

}  // namespace kavrel::bench
