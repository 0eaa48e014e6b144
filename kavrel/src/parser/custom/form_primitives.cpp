#include "parser/custom/form_primitives.hpp"

namespace kavrel::parser::custom {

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

}  // namespace kavrel::parser::custom
