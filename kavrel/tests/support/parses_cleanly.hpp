#pragma once
// Whether a text reads back with no finding of the lexer or the parser: the
// least that printed output must satisfy.

#include <cstdint>
#include <span>
#include <string_view>

#include "parser/parsed_file.hpp"

namespace kavrel::testing {

inline bool parses_cleanly(std::string_view text) {
  const auto parsed = parser::ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return parsed && parsed->syntax.diagnostics.empty() && parsed->syntax.lexer_diagnostics.empty();
}

}  // namespace kavrel::testing
