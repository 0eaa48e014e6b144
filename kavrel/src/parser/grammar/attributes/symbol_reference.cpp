// symbol-ref: a symbol name with nested references.

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {

// symbol-ref ::= @name ('::' @name)*
// Trivia may come before each `::`, but not inside it or after it.
Result<bool> Parser::symbol_reference() {
  const Marker marker = start();
  KAVREL_TRY(bump());
  for (;;) {
    KAVREL_TRY(trivia());
    if (!at(TokenKind::Colon)) {
      KAVREL_TRY(complete(marker, SyntaxKind::SymbolReference));
      return true;
    }
    KAVREL_TRY(bump());
    const bool double_colon = at(TokenKind::Colon);
    if (double_colon) {
      KAVREL_TRY(bump());
    } else {
      diagnostic();
    }
    if (!at(TokenKind::AtIdentifier)) {
      diagnostic();
      KAVREL_TRY(complete_with_error(marker, SyntaxKind::SymbolReference, true));
      return false;
    }
    KAVREL_TRY(bump());
    if (!double_colon) {
      KAVREL_TRY(complete_with_error(marker, SyntaxKind::SymbolReference, true));
      return false;
    }
  }
}

}  // namespace kavrel::parser::grammar
