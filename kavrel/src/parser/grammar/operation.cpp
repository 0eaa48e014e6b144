// The generic operation form and the hand-over of custom operation names.

#include "parser/custom/registered_form.hpp"
#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {

// operation ::= (result (',' result)* '=')? (string-name generic-body
//             | bare-name custom-form)
Status Parser::operation() {
  const Marker marker = start();
  if (at(TokenKind::PercentIdentifier)) {
    KAVREL_TRY(operation_results());
    KAVREL_TRY(trivia());
  }
  switch (current()) {
    case TokenKind::BareIdentifier:
      return custom_operation(marker);
    case TokenKind::String:
      KAVREL_TRY(bump());
      break;
    default:
      diagnostic();
      break;
  }
  KAVREL_TRY(generic_operation_body());
  return complete(marker, SyntaxKind::Operation);
}

// results ::= result-group (',' result-group)* '='
// result-group ::= `%name` (':' integer)?
Status Parser::operation_results() {
  const Marker results = start();
  while (true) {
    const Marker group = start();
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
    if (at(TokenKind::Colon)) {
      const Marker number = start();
      KAVREL_TRY(bump());
      KAVREL_TRY(trivia());
      KAVREL_TRY_VALUE(has_count, expect(TokenKind::Integer));
      KAVREL_TRY(complete_with_error(number, SyntaxKind::ResultNumber, !has_count));
      KAVREL_TRY(trivia());
    }
    KAVREL_TRY(complete(group, SyntaxKind::ResultGroup));
    if (!at(TokenKind::Comma)) break;
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
    if (!at(TokenKind::PercentIdentifier)) {
      diagnostic();
      break;
    }
  }
  KAVREL_TRY(expect(TokenKind::Equal));
  return complete(results, SyntaxKind::Result);
}

// generic-body ::= '(' operands ')' successors? properties? regions?
//                  attr-dict? ':' function-type trailing-location?
Status Parser::generic_operation_body() {
  KAVREL_TRY(trivia());
  KAVREL_TRY(operand_list());
  KAVREL_TRY(trivia());
  if (at(TokenKind::LBracket)) {
    KAVREL_TRY(successor_list());
    KAVREL_TRY(trivia());
  }
  if (at(TokenKind::Less)) {
    KAVREL_TRY(property_dict());
    KAVREL_TRY(trivia());
  }
  if (at(TokenKind::LParen) && nth_nontrivia(1) == TokenKind::LBrace) {
    KAVREL_TRY(region_list());
    KAVREL_TRY(trivia());
  }
  if (at(TokenKind::LBrace)) {
    KAVREL_TRY(attribute_dict());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY(expect(TokenKind::Colon));
  KAVREL_TRY(trivia());
  KAVREL_TRY(function_type_with_input_count());
  KAVREL_TRY(trivia());
  if (at(TokenKind::Loc)) KAVREL_TRY(trailing_location());
  return {};
}

Status Parser::trailing_location() {
  const Marker marker = start();
  KAVREL_TRY_VALUE(clean, location_attribute());
  return complete_with_error(marker, SyntaxKind::TrailingLocation, !clean);
}

Status Parser::custom_operation(Marker marker) {
  const RefusedGroupReading reading(*this, true);
  KAVREL_TRY_VALUE(handled, custom::parse_registered_form(*this, marker));
  if (handled) return {};
  diagnostic_at(ParseDiagnosticKind::UnknownCustomOperation, position_);
  return recover_custom_operation(marker);
}

// operand-list ::= '(' (value-use (',' value-use)*)? ')'
Status Parser::operand_list() {
  KAVREL_TRY(expect(TokenKind::LParen));
  KAVREL_TRY(trivia());
  while (at(TokenKind::PercentIdentifier)) {
    KAVREL_TRY(operand());
    KAVREL_TRY(trivia());
    if (!at(TokenKind::Comma)) break;
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY(expect(TokenKind::RParen));
  return {};
}

// value-use ::= `%name` (`#index`)? as Operand { OperandUse }.
Status Parser::operand() {
  const Marker operand = start();
  KAVREL_TRY(value_use());
  return complete(operand, SyntaxKind::Operand);
}

// value-use ::= `%name` (`#index`)? as OperandUse. The result index must
// follow the name directly.
Status Parser::value_use() {
  const Marker use = start();
  KAVREL_TRY(bump());
  if (at(TokenKind::HashIdentifier)) KAVREL_TRY(bump());
  return complete(use, SyntaxKind::OperandUse);
}

// successor-list ::= '[' successor (',' successor)* ']'
Status Parser::successor_list() {
  const Marker marker = start();
  KAVREL_TRY_VALUE(clean, expect(TokenKind::LBracket));
  KAVREL_TRY(trivia());
  while (!at(TokenKind::RBrace) && !at(TokenKind::RBracket) && !at(TokenKind::Eof)) {
    KAVREL_TRY_VALUE(successor_clean, successor());
    clean = clean && successor_clean;
    KAVREL_TRY(trivia());
    if (!at(TokenKind::Comma)) break;
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY_VALUE(closed, expect(TokenKind::RBracket));
  return complete_with_error(marker, SyntaxKind::SuccessorList, !(clean && closed));
}

// successor ::= caret-id (':' successor-arguments)?
Result<bool> Parser::successor() {
  const Marker marker = start();
  KAVREL_TRY_VALUE(clean, expect(TokenKind::CaretIdentifier));
  KAVREL_TRY(trivia());
  if (at(TokenKind::Colon)) {
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
    KAVREL_TRY_VALUE(arguments_clean, successor_arguments());
    clean = clean && arguments_clean;
  }
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::Successor, !clean));
  return clean;
}

// successor-arguments ::= '(' (argument-group (',' argument-group)*)? ')'
// argument-group ::= value-use (',' value-use)* ':' type (',' type)*
// MLIR writes one group, `(%a, %b#1 : i32, f32)`; a group per value,
// `(%a : i32, %b : f32)`, reads the same. A comma followed by a value
// starts the next group.
Result<bool> Parser::successor_arguments() {
  const Marker marker = start();
  KAVREL_TRY_VALUE(clean, expect(TokenKind::LParen));
  KAVREL_TRY(trivia());
  while (at(TokenKind::PercentIdentifier)) {
    KAVREL_TRY_VALUE(group_clean, argument_group());
    clean = clean && group_clean;
    if (!at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY_VALUE(closed, expect(TokenKind::RParen));
  clean = clean && closed;
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::SuccessorArguments, !clean));
  return clean;
}

// One group of successor arguments, without a node of its own: clean when
// its types are clean and as many as its values (a different count is
// diagnosed where the types end).
Result<bool> Parser::argument_group() {
  std::uint32_t values = 0;
  while (at(TokenKind::PercentIdentifier)) {
    KAVREL_TRY(value_use());
    ++values;
    KAVREL_TRY(trivia());
    if (!at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY_VALUE(clean, expect(TokenKind::Colon));
  KAVREL_TRY(trivia());
  std::uint32_t types = 0;
  for (;;) {
    KAVREL_TRY_VALUE(type_clean, type_syntax(0));
    clean = clean && type_clean;
    ++types;
    KAVREL_TRY(trivia());
    if (!at(TokenKind::Comma) || nth_nontrivia(1) == TokenKind::PercentIdentifier) {
      break;
    }
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  if (types != values) {
    diagnostic();
    return false;
  }
  return clean;
}

// properties ::= '<' dictionary '>'
Status Parser::property_dict() {
  const Marker marker = start();
  KAVREL_TRY_VALUE(opened, expect(TokenKind::Less));
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(entries_clean, dictionary_entries());
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(closed, expect(TokenKind::Greater));
  return complete_with_error(marker, SyntaxKind::PropertyDict,
                             !(opened && entries_clean && closed));
}

}  // namespace kavrel::parser::grammar
