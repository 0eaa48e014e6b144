#pragma once
// Token arrays for tree tests that need tokens but no input text.

#include <cstdint>
#include <vector>

#include "lexer/token.hpp"
#include "lexer/token_table.hpp"

namespace kavrel::testing {

// n one-byte tokens followed by Eof, as a lexer would produce for n bytes.
inline std::vector<lexer::Token> tokens_for(std::uint32_t n) {
  std::vector<lexer::Token> tokens;
  for (std::uint32_t i = 0; i < n; ++i) {
    tokens.push_back({i, i + 1, lexer::TokenKind::BareIdentifier});
  }
  tokens.push_back({n, n, lexer::TokenKind::Eof});
  return tokens;
}

// The same tokens as a table.
inline lexer::TokenTable table_for(std::uint32_t n) {
  return lexer::TokenTable::from_tokens(tokens_for(n));
}

}  // namespace kavrel::testing
