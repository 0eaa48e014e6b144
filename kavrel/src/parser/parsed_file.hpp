#pragma once
// A parsed input: its source, its syntax tree with the diagnostics, and the
// limits it was read with. Immutable once made; shared by reference count.

#include <cstdint>
#include <expected>
#include <span>

#include "parser/parse_file_error.hpp"
#include "parser/parse_limits.hpp"
#include "parser/syntax/parsed_syntax.hpp"
#include "source/source.hpp"

namespace kavrel::parser {

struct ParsedFile {
  syntax::ParsedSyntax syntax;
  source::Source source;
  ParseLimits limits;

  // Parses `bytes` with the default limits and the empty registry, so that
  // every bare operation name is an unknown custom operation.
  static std::expected<ParsedFile, ParseFileError> parse(std::span<const std::uint8_t> bytes);
};

}  // namespace kavrel::parser
