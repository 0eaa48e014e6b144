#pragma once
// Classification of a finished identifier into a keyword, an integer or
// float type word, or a bare identifier.

#include <cstdint>

#include "lexer/token.hpp"

namespace kavrel::lexer {

// Decided by one slot of a table keyed on the length and four bytes, then
// one comparison.
TokenKind classify_identifier(const std::uint8_t* text, std::uint32_t length);

}  // namespace kavrel::lexer
