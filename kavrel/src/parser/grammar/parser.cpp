/*
 * Backs the inline primitives with their less frequent paths: bumping near the end, longer
 * look-ahead, checked text, diagnostics and undoing an attempt. Events name tokens by index, so
 * the position and the event stream have to move together. A checkpoint notes how long the event
 * and diagnostic lists are, and a rewind cuts both back to those lengths.
 */
#include "parser/grammar/parser.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace kavrel::parser::grammar {

// The initializer of plain_bump_end_ reads token_count_, so token_count_ must stay declared first
// in the class.
Parser::Parser(lexer::TokenSpan tokens, std::string_view source,
               const dialect::DialectRegistry& registry, GrammarLimits limits)
    : tokens_(tokens),
      token_count_(static_cast<std::uint32_t>(std::min<std::size_t>(tokens.size(), 0xFFFFFFFFu))),
      plain_bump_end_(std::min(token_count_, representation::events::TOKEN_INDEX_LIMIT)),
      source_(source),
      registry_(registry),
      limits_(limits) {}

Status Parser::bump_at_end() {
  // With 5 tokens and a higher index limit, only position 4 gets here, which is Eof; the lines
  // below run only when the array outgrows the limit.
  if (position_ + 1 >= token_count_) return bump_eof();
  KAVREL_TRY(events_.token(position_));
  ++position_;
  return {};
}

Status Parser::bump_eof() {
  // The position stays on Eof; emitting its token twice would break the
  // tree, so later bumps there record nothing.
  if (eof_event_ != NO_EVENT) return {};
  // Taken before the append, so it is the index the Eof event is about to get.
  eof_event_ = events_.size();
  return events_.token(position_);
}

std::optional<std::uint32_t> Parser::nth_nontrivia_index(std::uint32_t n) const {
  for (std::uint32_t i = position_; i < token_count_; ++i) {
    if (lexer::is_trivia(tokens_.kind(i))) continue;
    if (n == 0) return i;
    // On `%a = 1` with n = 1, `%a` uses up the count, the space is skipped and `=` is returned.
    --n;
  }
  return std::nullopt;
}

std::optional<TokenKind> Parser::scan_nth_nontrivia(std::uint32_t n) const {
  const auto index = nth_nontrivia_index(n);
  if (!index) return std::nullopt;
  return tokens_.kind(*index);
}

std::optional<std::string_view> Parser::nth_nontrivia_text(std::uint32_t n) const {
  const auto index = nth_nontrivia_index(n);
  if (!index) return std::nullopt;
  const lexer::Token token = tokens_[*index];
  if (token.start > token.end || token.end > source_.size()) return std::nullopt;
  const auto text = source_.substr(token.start, token.end - token.start);
  if (lexer::may_hold_non_ascii(token.kind) && support::first_invalid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

std::string_view Parser::checked_current_text() const {
  const auto text = token_text(position_);
  return support::first_invalid_utf8(text) ? std::string_view{} : text;
}

void Parser::diagnostic() { diagnostic_at(ParseDiagnosticKind::Syntax, position_); }

void Parser::diagnostic_at(ParseDiagnosticKind kind, std::uint32_t index,
                           std::optional<source::TextRange> related) {
  diagnostics_.push_back(ParseDiagnostic{
      .related = related,
      .range = token_range(index),
      .kind = kind,
  });
}

Status Parser::error_token() {
  const Marker marker = start();
  diagnostic();
  if (!at(TokenKind::Eof)) KAVREL_TRY(bump());
  return complete_with_error(marker, SyntaxKind::Error, true);
}

// Keeps a loop from spinning on a production that consumed nothing.
Status Parser::ensure_progress(std::uint32_t start_position) {
  if (position_ != start_position || at(TokenKind::Eof)) return {};
  diagnostic_at(ParseDiagnosticKind::ProgressLimit, position_);
  return error_token();
}

Checkpoint Parser::checkpoint() const {
  return Checkpoint{
      .position = position_,
      .events = events_.size(),
      .diagnostics = static_cast<std::uint32_t>(diagnostics_.size()),
      .delimiter_depth = delimiter_depth_,
  };
}

void Parser::rewind_shaped_operation(const Checkpoint& checkpoint) {
  position_ = std::min(checkpoint.position, token_count_ == 0 ? 0 : token_count_ - 1);
  delimiter_depth_ = checkpoint.delimiter_depth;
  if (checkpoint.events < events_.size()) events_.truncate(checkpoint.events);
  // With a checkpoint at 40 events, an Eof event at index 40 was just cut and one at 39 survives.
  // Without the reset, the next bump at Eof would record nothing.
  if (eof_event_ != NO_EVENT && eof_event_ >= checkpoint.events) eof_event_ = NO_EVENT;
  if (checkpoint.diagnostics < diagnostics_.size()) diagnostics_.resize(checkpoint.diagnostics);
}

}  // namespace kavrel::parser::grammar
