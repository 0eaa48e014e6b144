// numeric-attribute and the bare constants of custom forms.

#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {

using attributes::is_number_literal;
using attributes::numeric_node_kind;

// numeric-attribute ::= ('+' | '-')? number-literal (':' type)?
// White space and comments may follow a `-`, which MLIR reads as a token of
// its own; a `+`, which MLIR does not read at all, must touch the literal.
Result<bool> Parser::numeric_attribute() {
  const Marker marker = start();
  KAVREL_TRY(sign());
  if (!is_number_literal(current())) {
    diagnostic();
    KAVREL_TRY(complete_with_error(marker, SyntaxKind::IntegerAttribute, true));
    return false;
  }
  const std::uint32_t literal = position();
  const lexer::Token token = tokens()[literal];
  SyntaxKind kind = numeric_node_kind(token.kind);
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  bool clean = true;
  if (at(TokenKind::Colon)) {
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
    KAVREL_TRY_VALUE(type_clean, value_type());
    // `1 : f32` is a float whatever the literal looks like.
    if (kind_at(position() - 1) == TokenKind::FloatType) {
      kind = SyntaxKind::FloatAttribute;
    }
    clean = type_clean;
  }
  if (token.end - token.start > limits().max_numeric_literal_bytes) {
    diagnostic_at(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::NumericLiteralBytes), literal);
    KAVREL_TRY(complete_with_error(marker, SyntaxKind::WideNumber, true));
    return false;
  }
  KAVREL_TRY(complete_with_error(marker, kind, !clean));
  return clean;
}

// constant ::= ('+' | '-')? number-literal | string-literal | attribute-value
// The type of a bare constant follows as part of the operation, so no
// trivia and no `: type` are taken here.
Result<bool> Parser::constant_value() {
  if (attributes::is_numeric_start(current())) {
    const Marker marker = start();
    KAVREL_TRY(sign());
    if (!is_number_literal(current())) {
      diagnostic();
      KAVREL_TRY(complete_with_error(marker, SyntaxKind::IntegerAttribute, true));
      return false;
    }
    const SyntaxKind kind = numeric_node_kind(current());
    KAVREL_TRY(bump());
    KAVREL_TRY(complete(marker, kind));
    return true;
  }
  if (at(TokenKind::String)) {
    return leaf(SyntaxKind::StringAttribute);
  }
  return attribute_value();
}

// sign ::= '+' | '-' trivia
Status Parser::sign() {
  const bool minus = at(TokenKind::Minus);
  if (minus || at(TokenKind::Plus)) {
    KAVREL_TRY(bump());
  }
  if (minus) {
    KAVREL_TRY(trivia());
  }
  return {};
}

}  // namespace kavrel::parser::grammar
