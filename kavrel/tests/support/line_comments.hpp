#pragma once
// The line comments of a text, which source-preserving output must keep.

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

}  // namespace kavrel::testing
