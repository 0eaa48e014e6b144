// Regions, blocks and block argument lists.

#include <algorithm>

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {
namespace {

// Regions recurse through their operations. Whatever limit the caller
// passes, nesting deeper than this is refused like nesting past the limit
// (with a finding that names this bound), so that later walks over the tree
// meet a bounded depth too; the parse itself also stops where the thread's
// stack runs short.
constexpr std::size_t MAX_REGION_NESTING = 1024;
static_assert(MAX_REGION_NESTING == 1024, "the RegionCap message names this bound");

}  // namespace

// region-list ::= '(' region (',' region)* ')'
Status Parser::region_list() {
  KAVREL_TRY(expect(TokenKind::LParen));
  KAVREL_TRY(trivia());
  while (true) {
    KAVREL_TRY(region());
    KAVREL_TRY(trivia());
    if (!at(TokenKind::Comma)) break;
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY(expect(TokenKind::RParen));
  return {};
}

// region ::= '{' block* '}'
Status Parser::region() {
  const Marker marker = start();
  std::optional<DepthBound> refused;
  if (delimiter_depth_ >= limits_.max_delimiter_depth) {
    refused = DepthBound::Configured;
  } else if (delimiter_depth_ >= MAX_REGION_NESTING) {
    refused = DepthBound::RegionCap;
  } else if (!stack_has_room()) {
    refused = DepthBound::Stack;
  }
  if (refused) {
    refuse_nested_group(ParseDiagnosticKind::DepthLimitAt(*refused));
    KAVREL_TRY(pass_balanced_braces());
    return complete_with_error(marker, SyntaxKind::Region, true);
  }
  // The operations of the region read refused groups as their own forms do.
  const RefusedGroupReading reading(*this, false);
  ++delimiter_depth_;
  KAVREL_TRY(expect(TokenKind::LBrace));
  KAVREL_TRY(trivia());
  KAVREL_TRY(region_content());
  KAVREL_TRY(expect(TokenKind::RBrace));
  leave_delimiter();
  return complete(marker, SyntaxKind::Region);
}

// The blocks of a region, up to (not including) its `}`.
Status Parser::region_content() {
  std::optional<Marker> block;
  if (!at(TokenKind::CaretIdentifier)) block = start();
  while (true) {
    const std::uint32_t before = position_;
    KAVREL_TRY(trivia());
    switch (current()) {
      case TokenKind::String:
      case TokenKind::BareIdentifier:
      case TokenKind::PercentIdentifier:
        KAVREL_TRY(operation());
        break;
      case TokenKind::CaretIdentifier:
        if (block) KAVREL_TRY(complete(*block, SyntaxKind::Block));
        block = start();
        KAVREL_TRY(block_label());
        break;
      case TokenKind::RBrace:
      case TokenKind::Eof:
        if (block) KAVREL_TRY(complete(*block, SyntaxKind::Block));
        return {};
      default:
        KAVREL_TRY(error_token());
        break;
    }
    KAVREL_TRY(ensure_progress(before));
  }
}

// block-label ::= caret-id block-arg-list? ':'
Status Parser::block_label() {
  const Marker marker = start();
  KAVREL_TRY(bump());
  KAVREL_TRY(trivia());
  if (at(TokenKind::LParen)) {
    KAVREL_TRY(block_argument_list(SyntaxKind::BlockArgumentList));
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY(expect(TokenKind::Colon));
  return complete(marker, SyntaxKind::BlockLabel);
}

// Depth limit reached: the `{` and everything up to its matching `}` become
// plain tokens of the region.
Status Parser::pass_balanced_braces() {
  std::size_t open = 0;
  while (!at(TokenKind::Eof)) {
    if (at(TokenKind::LBrace)) {
      if (open != SIZE_MAX) ++open;
    } else if (at(TokenKind::RBrace)) {
      if (open < 2) return bump();
      --open;
    }
    KAVREL_TRY(bump());
  }
  return {};
}

// block-arg-list ::= '(' (block-arg (',' block-arg)*)? ')'
// block-arg ::= `%name` ':' type attr-dict? loc?
Result<bool> Parser::block_argument_list(SyntaxKind kind) {
  const Marker marker = start();
  KAVREL_TRY_VALUE(clean, expect(TokenKind::LParen));
  KAVREL_TRY(trivia());
  while (at(TokenKind::PercentIdentifier)) {
    const Marker argument = start();
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
    KAVREL_TRY_VALUE(has_colon, expect(TokenKind::Colon));
    KAVREL_TRY(trivia());
    KAVREL_TRY_VALUE(type_clean, type_syntax(0));
    KAVREL_TRY(trivia());
    if (at(TokenKind::LBrace)) {
      KAVREL_TRY(attribute_dict());
      KAVREL_TRY(trivia());
    }
    clean = clean && has_colon && type_clean;
    if (at(TokenKind::Loc)) {
      KAVREL_TRY_VALUE(location_clean, location_attribute());
      KAVREL_TRY(trivia());
      clean = clean && location_clean;
    }
    KAVREL_TRY(complete_with_error(argument, SyntaxKind::BlockArgument, !clean));
    if (!at(TokenKind::Comma)) break;
    KAVREL_TRY(bump());
    KAVREL_TRY(trivia());
  }
  KAVREL_TRY_VALUE(closed, expect(TokenKind::RParen));
  clean = clean && closed;
  KAVREL_TRY(complete_with_error(marker, kind, !clean));
  return clean;
}

}  // namespace kavrel::parser::grammar
