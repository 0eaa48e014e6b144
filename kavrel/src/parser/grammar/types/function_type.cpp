// Function types and the parenthesised type lists they are made of.

#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {

// type-list ::= '(' (type attr-dict? (',' type attr-dict?)* ','?)? ')'
// Argument attribute dictionaries may follow each type.
Result<std::uint32_t> Parser::type_list_with_count(std::uint32_t level) {
  if (at(TokenKind::LParen)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
  }
  KAVREL_TRY(trivia());
  std::uint32_t count = 0;
  while (types::is_type_start(current())) {
    KAVREL_TRY(type_syntax(level));
    KAVREL_TRY(trivia());
    if (at(TokenKind::LBrace)) {
      KAVREL_TRY(attribute_dict());
      KAVREL_TRY(trivia());
    }
    ++count;
    if (!at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  if (at(TokenKind::RParen)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
  }
  return count;
}

// function-type ::= type-list '->' (type | type-list)
// The node never carries its own error flag: its parts report their faults.
Result<std::uint32_t> Parser::function_type_with_input_count() {
  const Marker marker = start();
  KAVREL_TRY_VALUE(inputs, type_list_with_count(0));
  KAVREL_TRY(trivia());
  if (at(TokenKind::Arrow)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
  }
  KAVREL_TRY(trivia());
  if (types::is_type_start(current())) {
    KAVREL_TRY(type_syntax(0));
  } else {
    KAVREL_TRY(type_list_with_count(0));
  }
  KAVREL_TRY(complete(marker, SyntaxKind::FunctionType));
  return inputs;
}

}  // namespace kavrel::parser::grammar
