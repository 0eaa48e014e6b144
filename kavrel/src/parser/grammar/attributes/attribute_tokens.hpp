#pragma once
// Token classes of the attribute grammar.

#include "lexer/token.hpp"
#include "parser/grammar/types/type_tokens.hpp"
#include "representation/syntax_kind.hpp"

namespace kavrel::parser::grammar::attributes {

using lexer::TokenKind;
using representation::SyntaxKind;

// Tokens that may name a dictionary entry. `dense`, `sparse` and
// `dense_resource` are not among them: they always start a payload.
constexpr bool is_key_token(TokenKind kind) {
  return kind == TokenKind::String || kind == TokenKind::BareIdentifier ||
         kind == TokenKind::IntType || kind == TokenKind::FloatType ||
         kind == TokenKind::IndexType || types::is_keyword_word(kind);
}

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
