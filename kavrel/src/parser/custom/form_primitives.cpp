/*
 * Turns short runs of tokens into syntax nodes for the larger operation readers: operands,
 * trailing locations and function argument lists. Nodes are closed in the reverse order of their
 * opening, flagged where a checked piece was bad. The two operand readers build the same pair of
 * nested nodes, but only one of them checks for the name itself.
 */
#include "parser/custom/form_primitives.hpp"

namespace kavrel::parser::custom {

bool at_operand(const Parser& parser) {
  return parser.at(TokenKind::PercentIdentifier) &&
         !parser.result_assignment_starts_operation(true);
}

Result<bool> shaped_operand(Parser& parser) {
  Marker operand = parser.start();
  Marker use = parser.start();
  KAVREL_TRY_VALUE(named, parser.expect(TokenKind::PercentIdentifier));
  // A result index such as `#1` belongs to the use only when written
  // directly after the name.
  if (named && parser.at(TokenKind::HashIdentifier)) {
    KAVREL_TRY(parser.bump());
  }
  KAVREL_TRY(parser.complete_with_error(use, SyntaxKind::OperandUse, !named));
  KAVREL_TRY(parser.complete_with_error(operand, SyntaxKind::Operand, !named));
  return named;
}

Status bare_operand(Parser& parser) {
  Marker operand = parser.start();
  Marker use = parser.start();
  // Takes whatever token is current, so the caller must already have seen a `%name`.
  KAVREL_TRY(parser.bump());
  if (parser.at(TokenKind::HashIdentifier)) {
    KAVREL_TRY(parser.bump());
  }
  KAVREL_TRY(parser.complete(use, SyntaxKind::OperandUse));
  return parser.complete(operand, SyntaxKind::Operand);
}

Result<bool> trailing_location(Parser& parser) {
  Marker location = parser.start();
  KAVREL_TRY_VALUE(clean, parser.location_attribute());
  KAVREL_TRY(parser.complete_with_error(location, SyntaxKind::TrailingLocation, !clean));
  return clean;
}

Result<FunctionArguments> function_arguments(Parser& parser) {
  // Index 0 is the current token, so this is the first significant token after the parenthesis.
  const auto first = parser.nth_nontrivia(1);
  // `()`, `(%a: i32)` and a missing parenthesis go to the block argument reader; `(i32, i64)`
  // falls through to the loop below.
  if (!parser.at(TokenKind::LParen) || !first || *first == TokenKind::PercentIdentifier ||
      *first == TokenKind::RParen) {
    KAVREL_TRY_VALUE(clean, parser.block_argument_list(SyntaxKind::BlockArgumentList));
    return FunctionArguments{clean, true};
  }
  const Marker list = parser.start();
  KAVREL_TRY(parser.bump());
  KAVREL_TRY(parser.trivia());
  bool clean = true;
  for (;;) {
    const Marker argument = parser.start();
    KAVREL_TRY_VALUE(typed, parser.type_syntax(0));
    KAVREL_TRY(parser.trivia());
    bool argument_clean = typed;
    if (parser.at(TokenKind::LBrace)) {
      KAVREL_TRY(parser.attribute_dict());
      KAVREL_TRY(parser.trivia());
    }
    if (parser.at(TokenKind::Loc)) {
      KAVREL_TRY_VALUE(located, parser.location_attribute());
      KAVREL_TRY(parser.trivia());
      argument_clean = argument_clean && located;
    }
    // A bad argument flags its own node here and, through `clean`, the whole list, while its
    // neighbours stay unflagged.
    KAVREL_TRY(parser.complete_with_error(argument, SyntaxKind::BlockArgument, !argument_clean));
    clean = clean && argument_clean;
    if (!parser.at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
  }
  KAVREL_TRY_VALUE(closed, parser.expect(TokenKind::RParen));
  clean = clean && closed;
  KAVREL_TRY(parser.complete_with_error(list, SyntaxKind::BlockArgumentList, !clean));
  return FunctionArguments{clean, false};
}

}  // namespace kavrel::parser::custom
