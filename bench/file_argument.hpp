#pragma once
// The optional first argument of the benchmarks that also time a file of the
// user's choice: the file, parsed and kept as a flat hybrid document.

#include <cstdio>
#include <optional>
#include <string>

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
  if (argc < 2 || argv[1][0] == '-') {
    return file;
  }
  file.path = argv[1];
  file.document = testing::read_flat_hybrid_document(argv[1]);
  if (!file.document) {
    std::fprintf(stderr, "cannot read or parse %s\n", argv[1]);
    file.unreadable = true;
  }
  argv[1] = argv[0];
  --argc;
  ++argv;
  return file;
}

}  // namespace kavrel::bench
