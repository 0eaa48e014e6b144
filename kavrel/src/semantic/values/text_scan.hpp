#pragma once
// Small pieces shared by the scanners over value spellings.

#include <cstddef>
#include <cstdint>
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
    if (i < skip_end_) {
      return true;
    }
    const char c = text[i];
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
      return true;
    }
    if (c == '<' && name_ == Name::Dialect) {
      name_ = Name::None;
      const lexer::DialectBodyEnd body = lexer::dialect_body_end(text, i + 1);
      skip_end_ = body.closed ? body.end + 1 : body.end;
      return true;
    }
    name_ = next_name(c);
    in_string_ = strings_ && c == '"';
    return in_string_;
  }

 private:
  // Where the scan stands in a sigil identifier that a body may follow.
  enum class Name : std::uint8_t { None, Sigil, Dialect };

  Name next_name(char c) const {
    if (c == '#' || c == '!') {
      return Name::Sigil;
    }
    if (name_ == Name::None) {
      return Name::None;
    }
    const auto byte = static_cast<std::uint8_t>(c);
    const bool continues = name_ == Name::Sigil ? lexer::may_carry_dialect_body(c)
                                                : lexer::bytes::is(byte, lexer::bytes::SUFFIX);
    return continues ? Name::Dialect : Name::None;
  }

  std::size_t skip_end_ = 0;
  bool strings_;
  bool in_string_ = false;
  bool escaped_ = false;
  Name name_ = Name::None;
};

}  // namespace kavrel::semantic::values
