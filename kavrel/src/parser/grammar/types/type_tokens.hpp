#pragma once
// Token classes of the type and affine grammar.

#include <cstdint>

#include "lexer/token.hpp"

namespace kavrel::parser::grammar::types {

using lexer::TokenKind;

// Types nest at most this deep through complex, tuple and shaped element
// types; the type at this level is refused.
inline constexpr std::uint32_t TYPE_NESTING_LIMIT = 64;
// Open parentheses of one affine expression.
inline constexpr std::uint32_t AFFINE_GROUP_LIMIT = 64;
// Open delimiters of a strided layout, its `<` included.
inline constexpr std::uint32_t STRIDED_DELIMITER_LIMIT = 64;

// The keywords `loc` to `strided` are contiguous, so that words such as
// `mod` or `tensor` can still name affine dimensions and dictionary keys.
constexpr bool is_keyword_word(TokenKind kind) {
  return kind >= TokenKind::Loc && kind <= TokenKind::Strided;
}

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

// Where recovery inside a type stops: a closer, a separator or the end.
constexpr bool is_type_boundary(TokenKind kind) {
  switch (kind) {
    case TokenKind::RParen:
    case TokenKind::RBrace:
    case TokenKind::RBracket:
    case TokenKind::Greater:
    case TokenKind::Comma:
    case TokenKind::Eof:
      return true;
    default:
      return false;
  }
}

// Dimension and symbol names of affine maps and sets.
constexpr bool is_affine_identifier(TokenKind kind) {
  return kind == TokenKind::BareIdentifier || kind == TokenKind::IntType ||
         kind == TokenKind::FloatType || kind == TokenKind::IndexType || is_keyword_word(kind);
}

// Leaves of an affine expression: identifiers and integer constants.
constexpr bool is_affine_operand(TokenKind kind) {
  return kind == TokenKind::Integer || is_affine_identifier(kind);
}

// Binding strength of an affine operator; 0 for any other token.
constexpr std::uint8_t affine_precedence(TokenKind kind) {
  switch (kind) {
    case TokenKind::Star:
    case TokenKind::Mod:
    case TokenKind::FloorDiv:
    case TokenKind::CeilDiv:
      return 2;
    case TokenKind::Plus:
    case TokenKind::Minus:
      return 1;
    default:
      return 0;
  }
}

// The closer that balances an opening delimiter; Eof for any other token.
constexpr TokenKind closer_of(TokenKind kind) {
  switch (kind) {
    case TokenKind::LParen:
      return TokenKind::RParen;
    case TokenKind::LBrace:
      return TokenKind::RBrace;
    case TokenKind::LBracket:
      return TokenKind::RBracket;
    case TokenKind::Less:
      return TokenKind::Greater;
    default:
      return TokenKind::Eof;
  }
}

constexpr bool is_opener(TokenKind kind) { return closer_of(kind) != TokenKind::Eof; }

constexpr bool is_closer(TokenKind kind) {
  return kind == TokenKind::RParen || kind == TokenKind::RBrace || kind == TokenKind::RBracket ||
         kind == TokenKind::Greater;
}

}  // namespace kavrel::parser::grammar::types
