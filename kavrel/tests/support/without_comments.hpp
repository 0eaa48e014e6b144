#pragma once
// MLIR text with its `//` comments cut out, read on its own rather than
// through the lexer, so that tests can compare what lowering makes of a
// text with what it makes of the same text without comments.

#include <algorithm>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace kavrel::testing {

// `text` without the comments that stand outside string literals: each
// runs from `//` to the end of its line, line break excluded. As the lexer
// reads them, a string literal ends at its closing quote or before a line
// break, and a backslash in it takes the byte after it, whatever it is.
inline std::string without_comments(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (in_string && c != '\n' && c != '\v' && c != '\f') {
      kept.push_back(c);
      if (c == '\\' && at + 1 < text.size()) {
        kept.push_back(text[++at]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    in_string = c == '"';
    if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
      while (at + 1 < text.size() && text[at + 1] != '\n' && text[at + 1] != '\r') {
        ++at;
      }
      continue;
    }
    kept.push_back(c);
  }
  return kept;
}

// Whether the lexer finds a comment in `text`.
inline bool holds_comment(std::string_view text) {
  const auto source = source::Source::create(text);
  if (!source) {
    return false;
  }
  const lexer::Lexed lexed = lexer::lex(*source);
  return std::ranges::contains(lexed.tokens.view().kinds(), lexer::TokenKind::LineComment);
}

// The inputs of a file of several test inputs: the text between lines that
// begin with `// -----`, the separator lines left out.
inline std::vector<std::string_view> split_inputs(std::string_view text) {
  std::vector<std::string_view> chunks;
  std::size_t start = 0;
  for (std::size_t line = 0; line <= text.size();) {
    const std::size_t end = std::min(text.find('\n', line), text.size());
    if (text.substr(line, end - line).starts_with("// -----")) {
      chunks.push_back(text.substr(start, line - start));
      start = std::min(end + 1, text.size());
    }
    line = end + 1;
  }
  chunks.push_back(text.substr(start));
  return chunks;
}

}  // namespace kavrel::testing
