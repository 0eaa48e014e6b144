#pragma once
// The failures of parsing a whole input.

#include <cstdint>
#include <string>
#include <variant>

#include "representation/compact_error.hpp"
#include "source/source.hpp"

namespace kavrel::parser {

struct ParseFileError {
  // The input could not be made into a Source.
  struct Source {
    source::SourceError error;
  };
  // The event stream could not be turned into a tree.
  struct Syntax {
    representation::CompactError error;
  };
  // The input is longer than the file limit.
  struct FileSize {
    std::uint64_t size = 0;
    std::uint64_t limit = 0;
  };

  std::variant<Source, Syntax, FileSize> error;
};

// "invalid source: ...", "syntax tree construction failed: invalid syntax
// tree: ...", "file size {} exceeds limit {}".
std::string to_string(const ParseFileError& error);

}  // namespace kavrel::parser
