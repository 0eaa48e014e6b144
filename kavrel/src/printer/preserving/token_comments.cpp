/*
 * Collects comment ranges from lexer tokens, looking inside dialect bodies through
 * dialect_body_comments. text_comments lexes a whole text to feed token_comments, and
 * without_comments copies what lies between the ranges, for which they must ascend.
 */
#include "printer/preserving/token_comments.hpp"

#include "lexer/lexer.hpp"
#include "semantic/values/dialect_spelling.hpp"

namespace kavrel::printer {

namespace {

using lexer::TokenKind;

// The dialect name before the body at `body`: the lexer writes the name,
// the `<` and the body as three tokens in a row.
std::string_view body_name(const lexer::TokenSpan& tokens, std::string_view text,
                           std::size_t body) {
  // The size test comes first because `body - 1` and `body - 2` would wrap for a body among the
  // first two tokens.
  if (body < 2 || tokens.kind(body - 1) != TokenKind::Less ||
      (tokens.kind(body - 2) != TokenKind::ExclamationIdentifier &&
       tokens.kind(body - 2) != TokenKind::HashIdentifier) ||
      tokens.end(body - 2) > text.size()) {
    return {};
  }
  return text.substr(tokens.start(body - 2), tokens.end(body - 2) - tokens.start(body - 2));
}

}  // namespace

std::vector<source::TextRange> token_comments(const lexer::TokenSpan& tokens,
                                              std::string_view text, std::size_t first,
                                              std::uint32_t end) {
  std::vector<source::TextRange> comments;
  for (std::size_t at = first; at < tokens.size() && tokens.end(at) <= end; ++at) {
    const TokenKind kind = tokens.kind(at);
    if (kind == TokenKind::LineComment) {
      comments.push_back({tokens.start(at), tokens.end(at)});
    }
    if (kind != TokenKind::DialectBody || tokens.end(at) > text.size()) {
      continue;
    }
    const std::uint32_t start = tokens.start(at);
    const std::string_view body = text.substr(start, tokens.end(at) - start);
    // The pairs are offsets into `body`: a comment at 4 to 9 in a body that starts at 20 is
    // reported as 24 to 29.
    for (const auto& [from, to] :
         semantic::values::dialect_body_comments(body_name(tokens, text, at), body)) {
      comments.push_back(
          {start + static_cast<std::uint32_t>(from), start + static_cast<std::uint32_t>(to)});
    }
  }
  return comments;
}

std::vector<source::TextRange> text_comments(std::string_view text) {
  const auto source = source::Source::create(text);
  // With no ranges reported, without_comments returns such a text unchanged.
  if (!source) {
    return {};
  }
  const lexer::Lexed lexed = lexer::lex(*source);
  return token_comments(lexed.tokens.view(), text, 0, static_cast<std::uint32_t>(text.size()));
}

std::string without_comments(std::string_view text) {
  std::string out;
  std::size_t cursor = 0;
  for (const source::TextRange& comment : text_comments(text)) {
    out.append(text.substr(cursor, comment.start - cursor));
    // Blanks before a comment stay and those after it go, so `a // x`, a line feed and `  b`
    // become `a b`. When nothing but blanks follows, the cursor moves to the end, since substr
    // throws for npos.
    cursor = text.find_first_not_of(" \t\r\n", comment.end);
    cursor = cursor == std::string_view::npos ? text.size() : cursor;
  }
  out.append(text.substr(cursor));
  return out;
}

}  // namespace kavrel::printer
