#pragma once
// Small pieces shared by the scanners over value spellings.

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

// Follows string literals through a byte-by-byte scan, so that brackets,
// commas and arrows inside them are passed over. A backslash escapes the
// byte after it.
class StringLiteralTracker {
 public:
  // Whether `c` belongs to a string literal (its quotes included), which
  // the scan then skips.
  constexpr bool skips(char c) {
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
    in_string_ = c == '"';
    return in_string_;
  }

 private:
  bool in_string_ = false;
  bool escaped_ = false;
};

}  // namespace kavrel::semantic::values
