// attribute-value: the dispatch over every attribute form, with the string,
// type, dictionary and array forms.

#include <string_view>

#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/nesting_guard.hpp"

namespace kavrel::parser::grammar {
namespace {

using attributes::is_numeric_start;
using attributes::is_type_attribute_start;

// string-attribute ::= string-literal (':' type)?
Result<bool> string_attribute(Parser& parser) {
  const Marker marker = parser.start();
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  bool clean = true;
  if (parser.at(TokenKind::Colon)) {
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY_VALUE(type_clean, parser.value_type());
    clean = type_clean;
  }
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::StringAttribute, !clean));
  return clean;
}

// type-attribute ::= 'type' '<' (type | function-type) '>'
Result<bool> type_keyword_attribute(Parser& parser) {
  const Marker marker = parser.start();
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(opened, parser.expect(TokenKind::Less));
  KAVREL_TRY(parser.trivia());
  bool type_clean = true;
  if (parser.at(TokenKind::LParen)) {
    KAVREL_TRY(parser.function_type_with_input_count());
  } else {
    KAVREL_TRY_VALUE(parsed, parser.type_syntax(0));
    type_clean = parsed;
  }
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::Greater));
  const bool clean = opened && type_clean && closed;
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::TypeAttribute, !clean));
  return clean;
}

// Bare words: `type<...>`, `unit`, `true`, `false`, `array<...>`.
Result<bool> word_attribute(Parser& parser) {
  const std::string_view word = parser.current_text();
  if (word == "type") {
    return type_keyword_attribute(parser);
  }
  if (word == "unit") {
    return parser.leaf(SyntaxKind::AttributeAlias);
  }
  if (word == "true" || word == "false") {
    return parser.leaf(SyntaxKind::BooleanAttribute);
  }
  if (word == "array") {
    return parser.dense_array_attribute();
  }
  KAVREL_TRY(parser.error_token());
  return false;
}

// A type standing as an attribute, affine maps and sets included.
Result<bool> type_attribute(Parser& parser) {
  const Marker marker = parser.start();
  KAVREL_TRY_VALUE(clean, parser.type_syntax(0));
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::TypeAttribute, !clean));
  return clean;
}

// A function type as an attribute; its problems lie in its own children.
Result<bool> function_type_attribute(Parser& parser) {
  const Marker marker = parser.start();
  KAVREL_TRY(parser.function_type_with_input_count());
  KAVREL_TRY(parser.complete(marker, SyntaxKind::TypeAttribute));
  return true;
}

// dictionary-attribute ::= '{' (entry (',' entry)*)? '}'
Result<bool> dictionary_attribute(Parser& parser) {
  const Marker marker = parser.start();
  KAVREL_TRY_VALUE(entered, parser.enter_attribute_container(TokenKind::LBrace, TokenKind::RBrace));
  if (!entered) {
    KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::DictionaryAttribute, true));
    return parser.refused_group_clean();
  }
  KAVREL_TRY_VALUE(clean, parser.dictionary_entries());
  parser.leave_delimiter();
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::DictionaryAttribute, !clean));
  return clean;
}

// array-attribute ::= '[' (attribute-value (',' attribute-value)* ','?)? ']'
Result<bool> array_attribute(Parser& parser) {
  const Marker marker = parser.start();
  KAVREL_TRY_VALUE(entered,
                   parser.enter_attribute_container(TokenKind::LBracket, TokenKind::RBracket));
  if (!entered) {
    KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::ArrayAttribute, true));
    return parser.refused_group_clean();
  }
  KAVREL_TRY_VALUE(clean, parser.expect(TokenKind::LBracket));
  KAVREL_TRY(parser.trivia());
  while (!parser.at(TokenKind::RBrace) && !parser.at(TokenKind::RBracket) &&
         !parser.at(TokenKind::Eof)) {
    KAVREL_TRY_VALUE(element_clean, parser.attribute_value());
    clean = clean && element_clean;
    KAVREL_TRY(parser.trivia());
    if (parser.at(TokenKind::RBracket)) {
      continue;
    }
    if (parser.at(TokenKind::Comma)) {
      KAVREL_TRY(parser.bump());
      KAVREL_TRY(parser.trivia());
    } else {
      // The offending token starts the next element.
      parser.diagnostic();
      clean = false;
    }
  }
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::RBracket));
  parser.leave_delimiter();
  clean = clean && closed;
  KAVREL_TRY(parser.complete_with_error(marker, SyntaxKind::ArrayAttribute, !clean));
  return clean;
}

// `#name<...>` is an opaque dialect attribute, `#name` alone an alias. A
// dialect attribute (with a body, or a dialect-qualified `#dialect.name`)
// may carry its type after a colon, as MLIR reads it: the whole
// `#ml_program.extern : i32` is then one attribute.
Result<bool> hash_attribute(Parser& parser) {
  const bool body = parser.nth_nontrivia(1) == TokenKind::Less;
  if (!body && parser.current_text().find('.') == std::string_view::npos) {
    return parser.leaf(SyntaxKind::AttributeAlias);
  }
  const Marker inner = parser.events().size();
  KAVREL_TRY_VALUE(clean, body ? parser.opaque(SyntaxKind::OpaqueAttribute)
                               : parser.leaf(SyntaxKind::AttributeAlias));
  if (parser.nth_nontrivia(0) != TokenKind::Colon) {
    return clean;
  }
  KAVREL_TRY_VALUE(typed, parser.events().precede(inner));
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  KAVREL_TRY_VALUE(type_clean, parser.value_type());
  KAVREL_TRY(parser.complete_with_error(typed, SyntaxKind::OpaqueAttribute, !type_clean));
  return clean && type_clean;
}

Result<bool> dispatch_attribute(Parser& parser) {
  // Numbers are most attribute values, and no other form starts like one: a
  // conditional branch for them ahead of the jump table.
  if (is_numeric_start(parser.current())) {
    return parser.numeric_attribute();
  }
  switch (parser.current()) {
    case TokenKind::String:
      return string_attribute(parser);
    case TokenKind::BareIdentifier:
      return word_attribute(parser);
    case TokenKind::AtIdentifier:
      return parser.symbol_reference();
    case TokenKind::HashIdentifier:
      return hash_attribute(parser);
    case TokenKind::Dense:
      return parser.payload_attribute(SyntaxKind::DenseElementsAttribute);
    case TokenKind::Sparse:
      return parser.payload_attribute(SyntaxKind::SparseElementsAttribute);
    case TokenKind::DenseResource:
      return parser.payload_attribute(SyntaxKind::DenseResourceElementsAttribute);
    case TokenKind::Loc:
      return parser.location_attribute();
    case TokenKind::LParen:
      return function_type_attribute(parser);
    case TokenKind::LBrace:
      return dictionary_attribute(parser);
    case TokenKind::LBracket:
      return array_attribute(parser);
    default:
      break;
  }
  if (is_type_attribute_start(parser.current())) {
    return type_attribute(parser);
  }
  KAVREL_TRY(parser.error_token());
  return false;
}

// Whether the value at the current token holds nested attributes or types.
// Only those count against the nesting bound, so that leaves such as `1` or
// `#alias` are read even at the bound; a type used as an attribute is
// counted by the type grammar itself.
bool value_may_nest(const Parser& parser) {
  switch (parser.current()) {
    case TokenKind::String:
      return parser.nth_nontrivia(1) == TokenKind::Colon;
    case TokenKind::BareIdentifier: {
      const std::string_view word = parser.current_text();
      return word == "type" || word == "array";
    }
    case TokenKind::Dense:
    case TokenKind::Sparse:
    case TokenKind::DenseResource:
    case TokenKind::LParen:
    case TokenKind::LBrace:
    case TokenKind::LBracket:
      return true;
    case TokenKind::Plus:
    case TokenKind::Minus:
      return parser.nth_nontrivia(2) == TokenKind::Colon;
    case TokenKind::Integer:
    case TokenKind::WideInteger:
    case TokenKind::Float:
      return parser.nth_nontrivia(1) == TokenKind::Colon;
    default:
      return false;
  }
}

}  // namespace

// The type after the colon of a typed value. A type that is no type is
// reported here, after it; one refused for its nesting was reported by the
// refusal.
Result<bool> Parser::value_type() {
  const std::uint32_t refused = refused_groups();
  KAVREL_TRY_VALUE(clean, type_syntax(0));
  if (!clean && refused_groups() == refused) {
    diagnostic();
  }
  return clean;
}

// attribute-value ::= string-attribute | type-attribute | 'unit' | bool-literal
//                   | dense-array | symbol-ref | alias-or-opaque | elements-attribute
//                   | numeric-attribute | location | function-type
//                   | dictionary-attribute | array-attribute
Result<bool> Parser::attribute_value() {
  if (!value_may_nest(*this)) {
    return dispatch_attribute(*this);
  }
  types::NestingGuard guard(*this);
  if (!guard.entered()) {
    return skip_too_deeply_nested();
  }
  return dispatch_attribute(*this);
}

}  // namespace kavrel::parser::grammar
