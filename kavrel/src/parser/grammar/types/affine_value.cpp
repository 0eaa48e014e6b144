// Affine maps and integer sets: `affine_map<(dims)[syms] -> (results)>` and
// `affine_set<(dims)[syms] : (constraints)>`.

#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {
namespace {

bool is_comparison_start(TokenKind kind) {
  return kind == TokenKind::Less || kind == TokenKind::Greater || kind == TokenKind::Equal;
}

// constraint ::= affine-expr ('>=' | '<=' | '==') affine-expr
// `left` is the left side, if one was parsed. `clean` is the running flag of
// the whole set: once it is false, every later constraint node is flagged.
Status affine_constraint(Parser& parser, std::optional<Marker> left, bool& clean) {
  std::optional<Marker> node;
  if (left) {
    KAVREL_TRY_VALUE(preceded, parser.events().precede(*left));
    node = preceded;
  }
  if (is_comparison_start(parser.current())) {
    KAVREL_TRY(parser.bump());
    // The two characters of the comparison must touch.
    KAVREL_TRY_VALUE(joined, parser.expect(TokenKind::Equal));
    clean = clean && joined;
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY_VALUE(right, parser.affine_expression());
    clean = clean && right.has_value();
  } else {
    parser.diagnostic();
    clean = false;
  }
  if (node) {
    KAVREL_TRY(parser.complete_with_error(*node, SyntaxKind::AffineConstraint, !clean));
  }
  return {};
}

// results ::= (affine-expr (',' affine-expr)*)?
// constraints ::= (constraint (',' constraint)*)?
Status affine_items(Parser& parser, SyntaxKind kind, bool& clean) {
  for (;;) {
    const std::uint32_t item_start = parser.position();
    KAVREL_TRY(parser.trivia());
    if (parser.at(TokenKind::RParen) || parser.at(TokenKind::Greater) ||
        parser.at(TokenKind::Eof)) {
      return {};
    }
    KAVREL_TRY_VALUE(expression, parser.affine_expression());
    KAVREL_TRY(parser.trivia());
    clean = clean && expression.has_value();
    if (kind == SyntaxKind::IntegerSet) {
      KAVREL_TRY(affine_constraint(parser, expression, clean));
    }
    KAVREL_TRY(parser.trivia());
    if (!parser.at(TokenKind::Comma)) {
      return {};
    }
    KAVREL_TRY(parser.bump());
    KAVREL_TRY(parser.trivia());
    KAVREL_TRY(parser.ensure_progress(item_start));
  }
}

}  // namespace

// affine-map ::= 'affine_map' '<' dim-list symbol-list? '->' '(' results ')' '>'
// affine-set ::= 'affine_set' '<' dim-list symbol-list? ':' '(' constraints ')' '>'
Result<bool> Parser::affine_value(SyntaxKind kind) {
  const Marker marker = start();
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(clean, expect(TokenKind::Less));
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(dimensions_clean, affine_identifier_list());
  clean = clean && dimensions_clean;
  KAVREL_TRY(trivia());
  if (at(TokenKind::LBracket)) {
    KAVREL_TRY_VALUE(symbols_clean, affine_identifier_list());
    clean = clean && symbols_clean;
    KAVREL_TRY(trivia());
  }
  const TokenKind separator = kind == SyntaxKind::AffineMap ? TokenKind::Arrow : TokenKind::Colon;
  KAVREL_TRY_VALUE(separated, expect(separator));
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(opened, expect(TokenKind::LParen));
  clean = clean && separated && opened;
  KAVREL_TRY(affine_items(*this, kind, clean));
  KAVREL_TRY_VALUE(closed, expect(TokenKind::RParen));
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(ended, expect(TokenKind::Greater));
  clean = clean && closed && ended;
  KAVREL_TRY(complete_with_error(marker, kind, !clean));
  return clean;
}

// identifier-list ::= '(' (id (',' id)*)? ')' | '[' (id (',' id)*)? ']'
// The opener decides the closer; a missing opener expects `]`.
Result<bool> Parser::affine_identifier_list() {
  bool clean = true;
  TokenKind closer = TokenKind::RBracket;
  if (at(TokenKind::LParen)) {
    closer = TokenKind::RParen;
    KAVREL_TRY(bump());
  } else if (at(TokenKind::LBracket)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
    clean = false;
  }
  KAVREL_TRY(trivia());
  while (types::is_affine_identifier(current())) {
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
    if (!at(TokenKind::Comma)) {
      break;
    }
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY_VALUE(closed, expect(closer));
  return clean && closed;
}

}  // namespace kavrel::parser::grammar
