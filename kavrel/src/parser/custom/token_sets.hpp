#pragma once
// Token-kind sets and delimiter pairs that the custom forms look at.

#include <optional>

#include "lexer/token.hpp"

namespace kavrel::parser::custom {

using lexer::TokenKind;

// Tokens that begin a type. A bare word such as `none` is no type start, and
// neither is `(`.
constexpr bool is_type_start(TokenKind kind) {
  switch (kind) {
    case TokenKind::ExclamationIdentifier:
    case TokenKind::IntType:
    case TokenKind::FloatType:
    case TokenKind::IndexType:
    case TokenKind::Complex:
    case TokenKind::Tuple:
    case TokenKind::Tensor:
    case TokenKind::Vector:
    case TokenKind::MemRef:
    case TokenKind::AffineMap:
    case TokenKind::AffineSet:
      return true;
    default:
      return false;
  }
}

// Tokens after which a colon starts a type trailer in the clause scanners:
// the type starts without `complex`, plus `(` of a function type.
constexpr bool is_trailer_start(TokenKind kind) {
  return (is_type_start(kind) && kind != TokenKind::Complex) || kind == TokenKind::LParen;
}

// Tokens that can name an attribute: strings, bare words, the builtin type
// words and the keywords from `loc` to `strided`.
constexpr bool is_key_token(TokenKind kind) {
  switch (kind) {
    case TokenKind::String:
    case TokenKind::BareIdentifier:
    case TokenKind::IntType:
    case TokenKind::FloatType:
    case TokenKind::IndexType:
      return true;
    default:
      return kind >= TokenKind::Loc && kind <= TokenKind::Strided;
  }
}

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

constexpr bool is_closer(TokenKind kind) {
  return kind == TokenKind::RParen || kind == TokenKind::RBrace || kind == TokenKind::RBracket ||
         kind == TokenKind::Greater;
}

}  // namespace kavrel::parser::custom
