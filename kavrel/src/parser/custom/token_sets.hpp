#pragma once
// Token-kind sets and delimiter pairs that the custom forms look at.

#include <optional>

#include "lexer/token.hpp"
#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::custom {

using lexer::TokenKind;

// The type starts and closers are the grammar's own, so that the custom forms
// and the type grammar agree on where a type begins and a group ends.
using grammar::types::is_closer;
using grammar::types::is_type_start;

// Tokens after which a colon starts a type trailer in the clause scanners:
// the type starts without `complex`, plus `(` of a function type.
constexpr bool is_trailer_start(TokenKind kind) {
  return (is_type_start(kind) && kind != TokenKind::Complex) || kind == TokenKind::LParen;
}

// Tokens that can name an attribute, as in a dictionary.
using grammar::attributes::is_key_token;

// The closer of an opening delimiter, or none for any other token.
constexpr std::optional<TokenKind> closer_of(TokenKind kind) {
  switch (kind) {
    case TokenKind::LParen: return TokenKind::RParen;
    case TokenKind::LBrace: return TokenKind::RBrace;
    case TokenKind::LBracket: return TokenKind::RBracket;
    case TokenKind::Less: return TokenKind::Greater;
    default: return std::nullopt;
  }
}

}  // namespace kavrel::parser::custom
