#pragma once
// Small pieces shared by the scanners over value spellings.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "lexer/dialect_body.hpp"

namespace kavrel::semantic::values {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The value of a hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Follows string literals and dialect bodies through a byte-by-byte scan,
// so that brackets, commas, arrows, comment markers and `loc(` inside them
// are passed over. A backslash in a string literal escapes the byte after
// it; the body of `#dialect.name<...>` or `!dialect.name<...>` is passed
// over whole, its `<` and `>` included, as the lexer reads it
// (lexer/dialect_body.hpp).
class LiteralTracker {
 public:
  // With `strings` false, string literals outside dialect bodies are left
  // to the scan.
  explicit constexpr LiteralTracker(bool strings = true) : strings_(strings) {}

  // Whether byte `i` of `text` belongs to a string literal or a dialect
  // body, which the scan then skips. Called for the bytes of `text` in
  // order.
  bool skips(std::string_view text, std::size_t i) {
    if (i < skip_end_) [[unlikely]] {
      return inside(text[i], i);
    }
    // The scans call this once per byte, and most bytes of a spelling start
    // nothing: that case stays inline, in one comparison (`!`, `"` and `#`
    // are 0x21 to 0x23), and the rest goes out of line.
    const char c = text[i];
    if (static_cast<unsigned char>(c - '!') > '#' - '!') [[likely]] {
      return false;
    }
    return start(text, i, c);
  }

 private:
  // A byte before `skip_end_`: in a string literal (which ends the skip at
  // its closing quote), in a dialect body, or in the name before one,
  // which is the scan's.
  bool inside(char c, std::size_t i) {
    if (!in_string_) {
      return i >= skip_begin_;
    }
    if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      in_string_ = false;
      skip_end_ = i + 1;
    }
    return true;
  }

  // At a quote or a sigil. A string literal is skipped up to its closing
  // quote. After a sigil, when a name and a `<` follow it directly, the
  // body from that `<` to the `>` that balances it is skipped; the name
  // itself is left to the scan.
  [[gnu::noinline]] bool start(std::string_view text, std::size_t i, char c) {
    if (c == '"') {
      if (strings_) {
        in_string_ = true;
        skip_begin_ = i;
        skip_end_ = std::numeric_limits<std::size_t>::max();
      }
      return strings_;
    }
    std::size_t at = i + 1;
    if (at >= text.size() || !lexer::may_carry_dialect_body(text[at])) {
      return false;
    }
    ++at;
    while (at < text.size() &&
           lexer::bytes::is(static_cast<std::uint8_t>(text[at]), lexer::bytes::SUFFIX)) {
      ++at;
    }
    if (at >= text.size() || text[at] != '<') {
      return false;
    }
    const lexer::DialectBodyEnd body = lexer::dialect_body_end(text, at + 1);
    skip_begin_ = at;
    skip_end_ = body.closed ? body.end + 1 : body.end;
    return false;
  }

  std::size_t skip_begin_ = 0;
  std::size_t skip_end_ = 0;
  bool strings_;
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace kavrel::semantic::values
