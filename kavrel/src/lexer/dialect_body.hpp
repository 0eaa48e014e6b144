#pragma once
// The body of a dialect attribute or type: the text between the `<` that
// follows `#dialect.name` or `!dialect.name` directly and the `>` that
// balances it.
//
// Only the dialect reads its body, so MLIR keeps it as written: nothing in
// it is a comment, a location or an escape, and bytes that are not UTF-8
// are kept too. Its end is found by balancing `<>`, `()`, `[]` and `{}`
// and passing over string literals, whose contents are opaque; the `>` of
// an arrow `->` closes nothing. A closer that closes nothing open and a 0
// byte end a body that is not closed.
//
// The lexer makes one DialectBody token of it, and the scanners over value
// spellings pass it over by the same rules.

#include <cstddef>
#include <string>
#include <string_view>

#include "lexer/byte_class.hpp"

namespace kavrel::lexer {

struct DialectBodyEnd {
  // The offset of the closing `>` when the body is closed; otherwise the
  // offset of the byte that stopped it, or the end of the text.
  std::size_t end = 0;
  bool closed = false;
};

// The end of the string literal whose opening quote is at `quote`, by the
// lexer's rules: after the closing quote; at a line break 0x0A-0x0C that
// stops it unterminated; or the end of the text. A backslash takes the
// byte after it.
inline std::size_t string_literal_end(std::string_view text, std::size_t quote) {
  for (std::size_t at = quote + 1; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      return at + 1;
    }
    if (c == '\\') {
      if (at + 1 >= text.size()) {
        break;
      }
      ++at;
    } else if (c == '\n' || c == '\v' || c == '\f') {
      return at;
    }
  }
  return text.size();
}

// The end of the body that begins at `from`, the offset after its `<`.
// `string_end(quote)` gives the end of the string literal whose quote is
// at `quote` (the lexer's own, which also reports what is wrong in it).
template <typename StringEnd>
DialectBodyEnd dialect_body_end(std::string_view text, std::size_t from, StringEnd&& string_end) {
  // Short enough to stay in the string's own buffer for ordinary bodies.
  std::string closers(1, '>');
  std::size_t at = from;
  while (at < text.size()) {
    const char c = text[at];
    switch (c) {
      case '"':
        at = string_end(at);
        continue;
      case '<':
        closers.push_back('>');
        break;
      case '(':
        closers.push_back(')');
        break;
      case '[':
        closers.push_back(']');
        break;
      case '{':
        closers.push_back('}');
        break;
      case '-':
        if (at + 1 < text.size() && text[at + 1] == '>') {
          at += 2;
          continue;
        }
        break;
      case '>':
      case ')':
      case ']':
      case '}':
        if (c != closers.back()) {
          return {at, false};
        }
        closers.pop_back();
        if (closers.empty()) {
          return {at, true};
        }
        break;
      case '\0':
        return {at, false};
      default:
        break;
    }
    ++at;
  }
  return {text.size(), false};
}

inline DialectBodyEnd dialect_body_end(std::string_view text, std::size_t from) {
  return dialect_body_end(text, from, [text](std::size_t quote) {
    return string_literal_end(text, quote);
  });
}

// Whether a sigil identifier whose first byte after the sigil is `first`
// may carry a body: `#name<` and `!name<` do, the result numbers `#0` of
// operand uses do not.
inline bool may_carry_dialect_body(char first) {
  return bytes::is(static_cast<std::uint8_t>(first), bytes::SUFFIX_START);
}

}  // namespace kavrel::lexer
