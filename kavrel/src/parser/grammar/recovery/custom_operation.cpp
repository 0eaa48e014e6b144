// Recovery of a custom operation that could not be parsed: its tokens become
// one UnparsedCustomOperation node, with the operands, regions and attribute
// dictionaries inside it still parsed where they can be recognised.

#include <algorithm>
#include <vector>

#include "parser/grammar/parser.hpp"

namespace kavrel::parser::grammar {
namespace {

std::optional<TokenKind> closer_of(TokenKind kind) {
  switch (kind) {
    case TokenKind::LParen: return TokenKind::RParen;
    case TokenKind::LBrace: return TokenKind::RBrace;
    case TokenKind::LBracket: return TokenKind::RBracket;
    case TokenKind::Less: return TokenKind::Greater;
    default: return std::nullopt;
  }
}

bool has_line_feed(std::string_view text) { return text.find('\n') != std::string_view::npos; }

}  // namespace

// One pass over the whole token array with a single closer stack gives every
// `{` the same match as a scan started at that brace: a closer pops only when
// it equals the top, so the entries below a brace's own never change the
// outcome. Built on first use, so that recovering many operations stays
// linear.
void Parser::build_brace_matches() const {
  brace_matches_built_ = true;
  std::vector<std::pair<TokenKind, std::uint32_t>> stack;
  for (std::uint32_t i = 0; i < token_count_; ++i) {
    const TokenKind kind = tokens_.kind(i);
    if (!stack.empty() && stack.back().first == kind) {
      const std::uint32_t opener = stack.back().second;
      stack.pop_back();
      if (kind == TokenKind::RBrace) brace_matches_.push_back({opener, i});
    } else if (const auto closer = closer_of(kind)) {
      stack.push_back({*closer, i});
    }
  }
  std::ranges::sort(brace_matches_);
}

// With the current token `{` outside any delimiter of the operation: whether
// its matching `}` exists and is followed by a colon, which makes the braces
// an attribute dictionary (`{...} : type`).
bool Parser::braces_followed_by_colon() const {
  if (!brace_matches_built_) build_brace_matches();
  const auto found = std::ranges::lower_bound(
      brace_matches_, std::pair{position_, std::uint32_t{0}});
  if (found == brace_matches_.end() || found->first != position_) return false;
  return kind_at(next_nontrivia_from(found->second + 1)) == TokenKind::Colon;
}

std::optional<TokenKind> Parser::previous_nontrivia(std::uint32_t index) const {
  while (index > 0) {
    --index;
    if (!lexer::is_trivia(tokens_.kind(index))) return tokens_.kind(index);
  }
  return std::nullopt;
}

// block-label ::= caret-id block-arg-list? ':'
// Whether the current caret identifier begins a block label rather than
// naming a successor (`llvm.br ^bb1(%a : i32)`): a label is followed by its
// colon, after its argument list if it has one.
bool Parser::at_block_label() const {
  std::uint32_t index = next_nontrivia_from(position_ + 1);
  if (kind_at(index) == TokenKind::LParen) {
    std::size_t open = 0;
    for (; kind_at(index) != TokenKind::Eof; ++index) {
      const TokenKind kind = kind_at(index);
      if (kind == TokenKind::LParen) {
        ++open;
      } else if (kind == TokenKind::RParen && --open == 0) {
        break;
      }
    }
    index = next_nontrivia_from(index + 1);
  }
  return kind_at(index) == TokenKind::Colon;
}

// Whether the recovery must end before the current token, which lies at the
// top level of the operation.
bool Parser::recovery_stops(const RecoveryState& state) const {
  const TokenKind kind = current();
  if (kind == TokenKind::RBrace) return true;
  if (kind == TokenKind::CaretIdentifier) return at_block_label();
  if (kind == TokenKind::String && nth_nontrivia(1) == TokenKind::LParen) return true;
  if (result_assignment_starts_operation(false)) return true;
  if (position_ == state.start) return false;
  if (kind == TokenKind::BareIdentifier) {
    const std::string_view text = token_text(position_);
    if (text == "attributes") return false;
    if (state.line) return true;
    if (state.structure && text.find('.') != std::string_view::npos) return true;
    return previous_nontrivia(position_) == TokenKind::PercentIdentifier &&
           nth_nontrivia(1) == TokenKind::PercentIdentifier;
  }
  if (kind == TokenKind::PercentIdentifier) {
    return (state.line || state.structure) && result_assignment_starts_operation(true);
  }
  return false;
}

Status Parser::recover_custom_operation(Marker marker) {
  RecoveryState state{.start = position_};
  std::vector<TokenKind> closers;
  while (!at(TokenKind::Eof)) {
    const TokenKind kind = current();
    if (closers.empty()) {
      if (kind == TokenKind::LBrace && region_shaped_body()) {
        KAVREL_TRY(region());
        state.structure = true;
        continue;
      }
      if (kind == TokenKind::LBrace && braces_followed_by_colon()) {
        KAVREL_TRY(attribute_dict());
        state.structure = true;
        continue;
      }
      if (recovery_stops(state)) break;
      if (state.structure && !lexer::is_trivia(kind)) state.structure = false;
      if (kind == TokenKind::PercentIdentifier && position_ != state.start && !state.colon) {
        KAVREL_TRY(operand());
        continue;
      }
      if (kind == TokenKind::RParen || kind == TokenKind::RBracket ||
          kind == TokenKind::Greater) {
        break;
      }
      if (kind == TokenKind::Colon) state.colon = true;
    } else if (kind == closers.back()) {
      closers.pop_back();
      if (closers.empty()) state.structure = true;
      KAVREL_TRY(recovery_consume(state));
      continue;
    }
    if (const auto closer = closer_of(kind)) {
      if (closers.size() >= limits_.max_delimiter_depth) {
        // A group past the limit is passed whole, so that its closers do
        // not end the operation early.
        refuse_nested_group(ParseDiagnosticKind::DepthLimit);
        KAVREL_TRY(pass_nested_group());
        state.line = false;
        if (closers.empty()) state.structure = true;
        continue;
      }
      closers.push_back(*closer);
    }
    KAVREL_TRY(recovery_consume(state));
  }
  return complete_with_error(marker, SyntaxKind::UnparsedCustomOperation, true);
}

// Bumps one token of the recovery and keeps the line flag: set by a line
// feed, kept across other trivia, cleared by anything else.
Status Parser::recovery_consume(RecoveryState& state) {
  const TokenKind kind = current();
  if (kind == TokenKind::Whitespace) {
    if (has_line_feed(token_text(position_))) state.line = true;
  } else if (kind != TokenKind::LineComment) {
    state.line = false;
  }
  return bump();
}

Status Parser::recover_shape_mismatch(Marker marker, dialect::OperationShape shape,
                                      const Checkpoint& checkpoint) {
  rewind_shaped_operation(checkpoint);
  diagnostic_at(ParseDiagnosticKind::ShapeMismatch(shape), farthest_failure_,
                token_range(checkpoint.position));
  return recover_custom_operation(marker);
}

Status Parser::recover_format_mismatch(Marker marker, const Checkpoint& checkpoint) {
  rewind_shaped_operation(checkpoint);
  diagnostic_at(ParseDiagnosticKind::FormatMismatch, farthest_failure_,
                token_range(checkpoint.position));
  return recover_custom_operation(marker);
}

}  // namespace kavrel::parser::grammar
