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

// The end of the dialect body that begins at `from` (after the `<` of
// `#dialect.name<` or `!dialect.name<`), as MLIR finds it: brackets
// balanced, string literals passed over, the `>` of `->` closing nothing;
// a closer that closes nothing open or a 0 byte ends it unclosed.
inline std::size_t dialect_body_end(std::string_view text, std::size_t from) {
  std::string closers = ">";
  for (std::size_t at = from; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"' && text[at] != '\n' && text[at] != '\v' &&
                 text[at] != '\f';
           ++at) {
        at += text[at] == '\\' ? 1 : 0;
      }
      if (at >= text.size() || text[at] != '"') {
        --at;
      }
    } else if (c == '-' && at + 1 < text.size() && text[at + 1] == '>') {
      ++at;
    } else if (c == '<' || c == '(' || c == '[' || c == '{') {
      closers.push_back(c == '<' ? '>' : c == '(' ? ')' : c == '[' ? ']' : '}');
    } else if (c == '>' || c == ')' || c == ']' || c == '}' || c == '\0') {
      if (c != closers.back()) {
        return at;
      }
      closers.pop_back();
      if (closers.empty()) {
        return at;
      }
    }
  }
  return text.size();
}

// The length of the dialect name at `at` (a `#` or `!` and a name that
// does not begin with a digit), or 0.
inline std::size_t dialect_name_length(std::string_view text, std::size_t at) {
  const auto name_byte = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '.' || c == '_' ||
           c == '-' || (!first && c >= '0' && c <= '9');
  };
  if ((text[at] != '#' && text[at] != '!') || at + 1 >= text.size() ||
      !name_byte(text[at + 1], true)) {
    return 0;
  }
  std::size_t end = at + 2;
  while (end < text.size() && name_byte(text[end], false)) {
    ++end;
  }
  return end - at;
}

// `text` without the comments that stand outside string literals and
// dialect bodies: each runs from `//` to the end of its line, line break
// excluded. As the lexer reads them, a string literal ends at its closing
// quote or before a line break, and a backslash in it takes the byte after
// it, whatever it is; a dialect body is its dialect's text, which holds no
// comment.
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
    if (const std::size_t name = dialect_name_length(text, at);
        name > 0 && at + name < text.size() && text[at + name] == '<') {
      const std::size_t end = dialect_body_end(text, at + name + 1);
      kept.append(text.substr(at, end - at));
      at = end - 1;
      in_string = false;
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
