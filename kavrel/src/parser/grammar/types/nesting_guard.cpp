// The shared bound on attribute and type nesting. Types restart their own
// nesting level inside attributes (tensor encodings, memref layouts, typed
// literals, `type<...>`), so neither the type level nor the delimiter depth
// alone bounds how deep the grammar recurses; this counter does.

#include "parser/grammar/types/nesting_guard.hpp"

#include <algorithm>

#include "parser/grammar/types/type_tokens.hpp"

namespace kavrel::parser::grammar {

static_assert(types::ATTRIBUTE_TYPE_NESTING_DELIMITER_CAP + types::ATTRIBUTE_TYPE_NESTING_MARGIN ==
                  704,
              "the NestingCap message names this bound");

// Below the cap the bound follows the configured delimiter depth, and
// reaching it is reported as that limit.
bool Parser::enter_attribute_type_nesting() {
  const bool capped = limits_.max_delimiter_depth > types::ATTRIBUTE_TYPE_NESTING_DELIMITER_CAP;
  const std::size_t bound =
      (capped ? types::ATTRIBUTE_TYPE_NESTING_DELIMITER_CAP : limits_.max_delimiter_depth) +
      types::ATTRIBUTE_TYPE_NESTING_MARGIN;
  if (attribute_type_depth_ >= bound) {
    nesting_refusal_ = capped ? DepthBound::NestingCap : DepthBound::Configured;
    return false;
  }
  if (!stack_has_room()) {
    nesting_refusal_ = DepthBound::Stack;
    return false;
  }
  ++attribute_type_depth_;
  return true;
}

// The group is passed with counters only, never recursion: one diagnostic
// however deep the refused input nests. It ends before a closer or comma
// that belongs to an enclosing construct, and never passes a `}` that no
// brace of the group opened, so an enclosing region still closes.
Result<bool> Parser::skip_too_deeply_nested() {
  return skip_refused_construct(ParseDiagnosticKind::DepthLimitAt(nesting_refusal_));
}

Result<bool> Parser::skip_refused_construct(ParseDiagnosticKind finding) {
  refuse_nested_group(finding);
  const Marker marker = start();
  const TokenKind first = current();
  std::size_t open = 0;
  std::size_t braces = 0;
  if (first != TokenKind::Eof) {
    KAVREL_TRY(bump());
    if (types::is_opener(first)) {
      open = 1;
      braces = first == TokenKind::LBrace ? 1 : 0;
    }
  }
  const bool lone = types::is_type_boundary(first);
  while (!lone && !at(TokenKind::Eof)) {
    const TokenKind kind = current();
    if (open == 0 && types::is_type_boundary(kind)) {
      break;
    }
    if (kind == TokenKind::RBrace && braces == 0) {
      break;
    }
    if (types::is_opener(kind)) {
      ++open;
      if (kind == TokenKind::LBrace) {
        ++braces;
      }
    } else if (types::is_closer(kind)) {
      --open;
      if (kind == TokenKind::RBrace) {
        --braces;
      }
    }
    KAVREL_TRY(bump());
  }
  KAVREL_TRY(complete_with_error(marker, SyntaxKind::Error, true));
  return refused_group_clean();
}

}  // namespace kavrel::parser::grammar
