#pragma once
// Token classes of the attribute grammar.

#include "lexer/token.hpp"
#include "parser/grammar/types/type_tokens.hpp"
#include "representation/syntax_kind.hpp"

namespace kavrel::parser::grammar::attributes {

using lexer::TokenKind;
using representation::SyntaxKind;

// Words: what MLIR reads as a bare identifier, whatever kind of keyword
// the lexer made of it.
constexpr bool is_word(TokenKind kind) {
  switch (kind) {
    case TokenKind::BareIdentifier:
    case TokenKind::IntType:
    case TokenKind::FloatType:
    case TokenKind::IndexType:
    case TokenKind::Dense:
    case TokenKind::Sparse:
    case TokenKind::DenseResource:
    case TokenKind::Complex:
    case TokenKind::X:
      return true;
    default:
      return types::is_keyword_word(kind);
  }
}

// Tokens that may name a dictionary entry: a string or any word, so
// `{dense = 1}` names an entry `dense` as in MLIR.
constexpr bool is_key_token(TokenKind kind) { return kind == TokenKind::String || is_word(kind); }

constexpr bool is_number_literal(TokenKind kind) {
  return kind == TokenKind::Integer || kind == TokenKind::WideInteger || kind == TokenKind::Float;
}

// A sign is a separate token; it starts a number too.
constexpr bool is_numeric_start(TokenKind kind) {
  return is_number_literal(kind) || kind == TokenKind::Plus || kind == TokenKind::Minus;
}

// Types that may stand as attribute values. `complex<...>` may not: as a
// value it is an error.
constexpr bool is_type_attribute_start(TokenKind kind) {
  return kind != TokenKind::Complex && types::is_type_start(kind);
}

constexpr bool is_location_start(TokenKind kind) {
  switch (kind) {
    case TokenKind::String:
    case TokenKind::ExclamationIdentifier:
    case TokenKind::HashIdentifier:
    case TokenKind::Loc:
    case TokenKind::Unknown:
    case TokenKind::CallSite:
    case TokenKind::Fused:
      return true;
    default:
      return false;
  }
}

// The node kind of a number literal token (a literal token is required).
constexpr SyntaxKind numeric_node_kind(TokenKind kind) {
  switch (kind) {
    case TokenKind::WideInteger:
      return SyntaxKind::WideNumber;
    case TokenKind::Float:
      return SyntaxKind::FloatAttribute;
    default:
      return SyntaxKind::IntegerAttribute;
  }
}

}  // namespace kavrel::parser::grammar::attributes
