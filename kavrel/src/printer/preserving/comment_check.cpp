#include "printer/preserving/comment_check.hpp"

#include <string>
#include <vector>

#include "lexer/lexer.hpp"
#include "printer/preserving/source_ranges.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

// The texts of the line comments that `text` writes, in order; none for a
// text that is no source (too large).
std::vector<std::string> written_comments(std::string_view text) {
  std::vector<std::string> comments;
  const auto source = source::Source::create(text);
  if (!source) {
    return comments;
  }
  const lexer::Lexed lexed = lexer::lex(*source);
  const lexer::TokenSpan tokens = lexed.tokens.view();
  for (std::size_t at = 0; at < tokens.size(); ++at) {
    if (tokens.kind(at) == lexer::TokenKind::LineComment && tokens.end(at) <= text.size()) {
      comments.emplace_back(text.substr(tokens.start(at), tokens.end(at) - tokens.start(at)));
    }
  }
  return comments;
}

std::unexpected<PreserveError> dropped(const semantic::Document& document,
                                       const PreservingReplacement& replacement) {
  const auto* operation = std::get_if<semantic::OperationId>(&replacement.target);
  const auto name = operation != nullptr ? document.operation_name(*operation) : std::nullopt;
  const auto range =
      operation != nullptr ? document.operation_syntax_range(*operation) : std::nullopt;
  const std::uint32_t start = range ? range->start : replacement.start;
  return std::unexpected(PreserveError{PreserveError::DroppedComments{
      std::string(name.value_or("")), line_number(document.retained_source->text(), start)}});
}

}  // namespace

std::optional<source::TextRange> kept_trivia(const semantic::Document& document,
                                             const PreservingReplacement& replacement) {
  if (replacement.start >= replacement.end) {
    return std::nullopt;
  }
  source::TextRange trivia{replacement.end, replacement.end};
  if (replacement.kind == Kind::OpeningHead) {
    // The cut ends with the `{` of the first region.
    const std::uint32_t brace = replacement.end - 1;
    trivia = {trim_trailing_trivia(document, replacement.start, brace).second, brace};
  } else if (replacement.kind == Kind::ClosingTail) {
    // The cut starts with the `}` of the last region.
    const std::uint32_t after = replacement.start + 1;
    trivia = {after, skip_leading_trivia(document, after, replacement.end)};
  }
  if (trivia.start >= trivia.end || !holds_comment(document, trivia.start, trivia.end)) {
    return std::nullopt;
  }
  return trivia;
}

std::expected<void, PreserveError> check_kept_comments(const semantic::Document& document,
                                                       const PreservingReplacement& replacement,
                                                       std::string_view text) {
  if (replacement.kind == Kind::Block || !document.retained_source ||
      document.syntax_tree == nullptr) {
    return {};
  }
  // Most cuts hold no comment: the text is read only for those that do.
  const std::vector<source::TextRange> cut =
      line_comments(document, replacement.start, replacement.end);
  if (cut.empty()) {
    return {};
  }
  const std::string_view source = document.retained_source->text();
  const std::vector<std::string> written = written_comments(text);
  bool kept = written.size() == cut.size();
  for (std::size_t i = 0; kept && i < cut.size(); ++i) {
    kept =
        cut[i].end <= source.size() && source.substr(cut[i].start, cut[i].length()) == written[i];
  }
  if (!kept) {
    return dropped(document, replacement);
  }
  return {};
}

}  // namespace kavrel::printer
