#pragma once
// Classification of a finished identifier into a keyword, an integer or
// float type word, or a bare identifier.

#include <cstdint>

#include "lexer/token.hpp"

namespace kavrel::lexer {

// Decided by length and first byte, then one comparison: no hashing.
TokenKind classify_identifier(const std::uint8_t* text, std::uint32_t length);

}  // namespace kavrel::lexer
