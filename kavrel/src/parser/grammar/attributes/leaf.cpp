// Single-token attribute nodes.

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {

// leaf ::= token
Result<bool> Parser::leaf(SyntaxKind kind) {
  const Marker marker = start();
  KAVREL_TRY(bump());
  KAVREL_TRY(complete(marker, kind));
  return true;
}

}  // namespace kavrel::parser::grammar
