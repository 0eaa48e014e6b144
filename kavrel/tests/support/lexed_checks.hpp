#pragma once
// Checks every lexed input must pass: the tokens tile the input exactly,
// so their texts concatenate back to it, and Eof closes the stream.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace kavrel::testing {

inline source::Source make_source(std::string_view text) {
  auto made = source::Source::create(text);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

inline std::string_view token_text(const source::Source& source, const lexer::Token& token) {
  return source.slice({token.start, token.end});
}

// Returns a description of the first violation, or an empty string.
inline std::string tiling_fault(const source::Source& source, const lexer::Lexed& lexed) {
  const auto& tokens = lexed.tokens;
  if (tokens.empty()) {
    return "no tokens";
  }
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const lexer::Token& token = tokens[i];
    if (token.start != offset || token.end <= token.start || token.end > source.length() ||
        token.kind == lexer::TokenKind::Eof) {
      return "token " + std::to_string(i) + " does not continue the tiling at " +
             std::to_string(offset);
    }
    offset = token.end;
  }
  const lexer::Token& eof = tokens.back();
  if (eof.kind != lexer::TokenKind::Eof || eof.start != source.length() ||
      eof.end != source.length() || offset != source.length()) {
    return "the stream does not end with Eof at the end of input";
  }
  return {};
}

inline std::string concatenated(const source::Source& source, const lexer::Lexed& lexed) {
  std::string text;
  for (const lexer::Token token : lexed.tokens.view()) {
    text += token_text(source, token);
  }
  return text;
}

inline void expect_lossless(const source::Source& source, const lexer::Lexed& lexed) {
  EXPECT_EQ(tiling_fault(source, lexed), "");
  EXPECT_EQ(concatenated(source, lexed), source.text());
}

}  // namespace kavrel::testing
