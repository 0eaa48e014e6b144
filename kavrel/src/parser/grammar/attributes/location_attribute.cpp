// location: `loc(...)` with its inner location kept as raw tokens.

#include <vector>

#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {
namespace {

using attributes::is_location_start;

// The kind of the inner location, told by its first token.
SyntaxKind inner_location_kind(const Parser& parser) {
  switch (parser.current()) {
    case TokenKind::String:
      return parser.nth_nontrivia(1) == TokenKind::Colon ? SyntaxKind::FileLineColLocation
                                                         : SyntaxKind::NameLocation;
    case TokenKind::Unknown:
      return SyntaxKind::UnknownLocation;
    case TokenKind::CallSite:
      return SyntaxKind::CallSiteLocation;
    case TokenKind::Fused:
      return SyntaxKind::FusedLocation;
    default:
      // Alias references such as #loc3 are names too.
      return SyntaxKind::NameLocation;
  }
}

// Whether the scan stops at the current token: `end` true when it stops,
// `error` when that stop is a fault.
struct ScanStop {
  bool end = false;
  bool error = false;
};

ScanStop scan_stop(const Parser& parser, const std::vector<TokenKind>& closers) {
  const TokenKind kind = parser.current();
  if (kind == TokenKind::Eof) {
    return {.end = true, .error = true};
  }
  // A comma or brace directly inside the parentheses belongs to whatever
  // encloses the location.
  if (closers.back() == TokenKind::RParen &&
      (kind == TokenKind::RBrace || kind == TokenKind::Comma)) {
    return {.end = true, .error = true};
  }
  if (closers.size() > 1) {
    return {};
  }
  if (kind == TokenKind::RParen) {
    return {.end = true, .error = false};
  }
  // A name location's child, "name"(child), must itself be a location.
  if (kind == TokenKind::String && parser.nth_nontrivia(1) == TokenKind::LParen) {
    const auto child = parser.nth_nontrivia(2);
    if (!child || !is_location_start(*child)) {
      return {.end = true, .error = true};
    }
  }
  return {};
}

// The inner location's tokens up to the `)` that closes `loc(`.
Result<bool> scan_location(Parser& parser) {
  std::vector<TokenKind> closers{TokenKind::RParen};
  bool clean = true;
  for (;;) {
    const ScanStop stop = scan_stop(parser, closers);
    if (stop.end) {
      if (stop.error) {
        parser.diagnostic();
        clean = false;
      }
      return clean;
    }
    const TokenKind kind = parser.current();
    if (types::is_opener(kind)) {
      if (closers.size() >= parser.limits().max_delimiter_depth) {
        // Past the limit the location is not followed into: its tokens,
        // `at` and strings included, stay inside this one.
        parser.refuse_nested_group(ParseDiagnosticKind::DepthLimit);
        KAVREL_TRY(parser.pass_nested_group());
        clean = clean && parser.refused_group_clean();
        continue;
      }
      closers.push_back(types::closer_of(kind));
    } else if (kind == closers.back()) {
      closers.pop_back();
    }
    KAVREL_TRY(parser.bump());
  }
}

}  // namespace

// location ::= 'loc' '(' inner-location ')'
Result<bool> Parser::location_attribute() {
  const Marker marker = start();
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  bool clean = true;
  if (at(TokenKind::LParen)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
    clean = false;
  }
  KAVREL_TRY(trivia());
  const SyntaxKind inner_kind = inner_location_kind(*this);
  const Marker inner = start();
  KAVREL_TRY_VALUE(inner_clean, scan_location(*this));
  KAVREL_TRY(complete_with_error(inner, inner_kind, !inner_clean));
  KAVREL_TRY_VALUE(closed, expect(TokenKind::RParen));
  clean = clean && inner_clean && closed;
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::LocationAttribute, !clean));
  return clean;
}

}  // namespace kavrel::parser::grammar
