#pragma once
// The lossless lexer: one pass over a Source, never fails.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "lexer/token.hpp"
#include "lexer/token_table.hpp"
#include "source/source.hpp"

namespace kavrel::lexer {

// The lexer's result: tokens covering every byte (Eof last) and diagnostics
// in the order found.
struct Lexed {
  TokenTable tokens;
  std::vector<Diagnostic> diagnostics;
};

inline constexpr std::uint64_t NO_FILE_LIMIT = 0xFFFFFFFFull;
inline constexpr std::size_t NO_TOKEN_LIMIT = std::numeric_limits<std::size_t>::max();

// Lexes the whole source. A source longer than max_file_bytes is reported
// with a FileLimit diagnostic but still lexed; reaching max_tokens turns the
// rest of the input into one Invalid token.
Lexed lex_with_limits(const source::Source& source, std::uint64_t max_file_bytes,
                      std::size_t max_tokens);

// lex_with_limits without limits.
Lexed lex(const source::Source& source);

}  // namespace kavrel::lexer
