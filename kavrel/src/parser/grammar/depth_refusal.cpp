// Groups refused for their nesting. Wherever the grammar stops descending
// (a region or container past the delimiter depth, a type past the type
// nesting limit, an opener past the closer stack of a location, a payload,
// a clause scan or a recovery), the whole group is passed as plain tokens
// with one finding, so that the text inside it is never read as something
// else (the `at` of a call site as an operation name, a stray closer as an
// error) and deep input costs one finding and no recursion.

#include <vector>

#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {

void Parser::refuse_nested_group(ParseDiagnosticKind kind) {
  diagnostic_at(kind, position_);
  ++refused_groups_;
}

// A closer closes the group's innermost opener only when it is that
// opener's own, as in every scan that reads such groups (`>=` of an affine
// constraint is no closer of a parenthesis); a `}` also closes whatever the
// group opened inside its brace.
Status Parser::pass_nested_group() {
  std::vector<TokenKind>& closers = group_closers_;
  closers.clear();
  std::size_t braces = 0;
  do {
    const TokenKind kind = current();
    if (kind == TokenKind::Eof || (kind == TokenKind::RBrace && braces == 0)) {
      return {};
    }
    if (!closers.empty() && kind == closers.back()) {
      closers.pop_back();
      braces -= kind == TokenKind::RBrace ? 1 : 0;
    } else if (kind == TokenKind::RBrace) {
      while (closers.back() != TokenKind::RBrace) {
        closers.pop_back();
      }
      closers.pop_back();
      --braces;
    } else if (types::is_opener(kind)) {
      closers.push_back(types::closer_of(kind));
      braces += kind == TokenKind::LBrace ? 1 : 0;
    }
    KAVREL_TRY(bump());
  } while (!closers.empty());
  return {};
}

}  // namespace kavrel::parser::grammar
