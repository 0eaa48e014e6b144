#pragma once
// The line comments of a text, which source-preserving output must keep.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace kavrel::testing {

// The texts of the line comments of `text`, in order.
inline std::vector<std::string> line_comment_texts(std::string_view text) {
  std::vector<std::string> comments;
  const auto source = source::Source::create(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!source) {
    return comments;
  }
  const lexer::Lexed lexed = lexer::lex(*source);
  const lexer::TokenSpan tokens = lexed.tokens.view();
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens.kind(i) == lexer::TokenKind::LineComment) {
      comments.emplace_back(text.substr(tokens.start(i), tokens.end(i) - tokens.start(i)));
    }
  }
  return comments;
}

// Whether `output` writes every line comment of `text`, in order, but
// those inside one of the ranges `gone` of `text` (the text of a removed
// dictionary entry, which takes the comments inside its value with it),
// and no other.
inline bool keeps_line_comments(std::string_view text, std::string_view output,
                                std::span<const source::TextRange> gone) {
  std::vector<std::string> kept;
  const auto source = source::Source::create(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (source) {
    const lexer::Lexed lexed = lexer::lex(*source);
    const lexer::TokenSpan tokens = lexed.tokens.view();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const bool inside = std::ranges::any_of(gone, [&](const source::TextRange& range) {
        return range.start <= tokens.start(i) && tokens.end(i) <= range.end;
      });
      if (tokens.kind(i) == lexer::TokenKind::LineComment && !inside) {
        kept.emplace_back(text.substr(tokens.start(i), tokens.end(i) - tokens.start(i)));
      }
    }
  }
  return line_comment_texts(output) == kept;
}

}  // namespace kavrel::testing
