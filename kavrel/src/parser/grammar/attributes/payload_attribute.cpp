// Element payloads (`dense`, `sparse`, `dense_resource`) and opaque dialect
// bodies: raw tokens up to a balancing `>`, read by lowering later.

#include <vector>

#include "parser/grammar/attributes/attribute_tokens.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {

using types::closer_of;
using types::is_closer;
using types::is_opener;

// elements-attribute ::= ('dense' | 'sparse' | 'dense_resource') '<' payload '>' ':' type
Result<bool> Parser::payload_attribute(SyntaxKind kind) {
  const Marker marker = start();
  KAVREL_TRY(bump());
  bool clean = true;
  if (at(TokenKind::Less)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
    clean = false;
  }
  const std::uint32_t payload_start = tokens()[position() - 1].end;
  KAVREL_TRY_VALUE(payload_clean, scan_balanced_payload(payload_start));
  KAVREL_TRY(trivia());
  if (at(TokenKind::Colon)) {
    KAVREL_TRY(bump());
  } else {
    diagnostic();
    clean = false;
  }
  KAVREL_TRY(trivia());
  KAVREL_TRY_VALUE(type_clean, type_syntax(0));
  clean = clean && payload_clean && type_clean;
  KAVREL_TRY(complete_with_error(marker, kind, !clean));
  return clean;
}

// payload ::= (token | '(' payload ')' | '[' payload ']' | '{' payload '}' | '<' payload '>')*
// The scan stops at the end of input and before a `}` at its own top level,
// so an unclosed payload never swallows the enclosing dictionary or region.
// A payload longer than the limit is reported once, at its first token past
// the limit: a finding per token would cost more than the tokens themselves.
Result<bool> Parser::scan_balanced_payload(std::uint32_t payload_start) {
  // The scan does not nest, so one stack serves every payload and a parse
  // allocates it once.
  std::vector<TokenKind>& closers = payload_closers_;
  closers.assign(1, TokenKind::Greater);
  bool clean = true;
  bool past_limit = false;
  for (;;) {
    const TokenKind kind = current();
    if (kind == TokenKind::Eof) {
      diagnostic();
      return false;
    }
    if (closers.size() == 1 && kind == TokenKind::RBrace) {
      diagnostic();
      return false;
    }
    if (kind == closers.back()) {
      closers.pop_back();
      KAVREL_TRY(bump());
      if (closers.empty()) {
        return clean;
      }
      continue;
    }
    if (is_closer(kind)) {
      diagnostic();
      if (kind == TokenKind::RBrace) {
        return false;
      }
      clean = false;
      KAVREL_TRY(bump());
      continue;
    }
    if (is_opener(kind)) {
      if (closers.size() >= limits().max_delimiter_depth) {
        // A group past the limit is passed whole, so that its closers do
        // not end the payload early.
        refuse_nested_group(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::PayloadDepth));
        KAVREL_TRY(pass_nested_group());
        clean = clean && refused_group_clean();
        continue;
      }
      closers.push_back(closer_of(kind));
    }
    const lexer::Token token = tokens()[position()];
    if (attributes::is_number_literal(kind) &&
        token.end - token.start > limits().max_numeric_literal_bytes) {
      diagnostic_at(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::NumericLiteralBytes),
                    position());
      clean = false;
    }
    const std::uint32_t extent = token.end > payload_start ? token.end - payload_start : 0;
    if (!past_limit && extent > limits().max_payload_bytes) {
      diagnostic_at(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::PayloadBytes), position());
      past_limit = true;
      clean = false;
    }
    KAVREL_TRY(bump());
  }
}

// opaque ::= (#name | !name) ('<' payload '>')?
// The body must touch the name: `#a <1>` is the alias #a followed by other
// tokens.
Result<bool> Parser::opaque(SyntaxKind kind) {
  const Marker marker = start();
  KAVREL_TRY(bump());
  bool clean = true;
  if (at(TokenKind::Less)) {
    const SyntaxKind body_kind = kind == SyntaxKind::OpaqueType ? SyntaxKind::OpaqueTypeBody
                                                                : SyntaxKind::OpaqueAttributeBody;
    const Marker body = start();
    const std::uint32_t payload_start = tokens()[position()].end;
    KAVREL_TRY(bump());
    KAVREL_TRY_VALUE(payload_clean, scan_balanced_payload(payload_start));
    clean = payload_clean;
    KAVREL_TRY(complete_with_error(body, body_kind, !clean));
  }
  KAVREL_TRY(complete_with_error(marker, kind, !clean));
  return clean;
}

}  // namespace kavrel::parser::grammar
