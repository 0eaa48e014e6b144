#pragma once
// The limits a parsed file is read with. The Python module exposes them as
// keyword arguments of the same names.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <limits>

#include "representation/event_words.hpp"

namespace kavrel::parser {

struct ParseLimits {
  // Longer inputs are refused by the entry points and reported by the lexer.
  std::size_t max_file_bytes = 0xFFFFFFFFu;
  // The lexer turns the rest of the input into one token at this count.
  std::size_t max_tokens = std::numeric_limits<std::size_t>::max();
  // Nesting of regions and attribute containers.
  std::size_t max_delimiter_depth = 64;
  // Size of one element payload (dense, sparse, dense_resource).
  std::size_t max_payload_bytes = 0x1000000u;
  // Length of one numeric literal.
  std::size_t max_numeric_literal_bytes = 4096;
  // Applied by semantic lowering; carried unchanged by the parsed file.
  std::size_t max_attribute_depth = 64;
  std::size_t max_alias_expansion_depth = 64;

  friend bool operator==(const ParseLimits&, const ParseLimits&) = default;
};

// The three limits the grammar itself applies.
struct GrammarLimits {
  std::size_t max_delimiter_depth = 64;
  std::size_t max_payload_bytes = 0x1000000u;
  std::size_t max_numeric_literal_bytes = 4096;

  friend bool operator==(const GrammarLimits&, const GrammarLimits&) = default;
};

// The token limit to lex with: `max_tokens`, but never more tokens than any
// syntax tree can hold, so that a huge input is not lexed to its end only to
// be refused by the tree. Past that count the lexer ends with one token for
// the rest, which the tree then refuses as beyond its representation.
constexpr std::size_t lexer_token_limit(const ParseLimits& limits) {
  return std::min<std::size_t>(limits.max_tokens, representation::events::TOKEN_INDEX_LIMIT);
}

constexpr GrammarLimits grammar_limits(const ParseLimits& limits) {
  return GrammarLimits{
      .max_delimiter_depth = limits.max_delimiter_depth,
      .max_payload_bytes = limits.max_payload_bytes,
      .max_numeric_literal_bytes = limits.max_numeric_literal_bytes,
  };
}

}  // namespace kavrel::parser
