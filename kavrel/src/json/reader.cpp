/*
 * Reads JSON by moving one byte offset forward through the text, with no token buffer. Scalar
 * reads start with peek, which skips whitespace and leaves offset_ on the value's first byte.
 * Arrays and objects share enter and next_item, which keep the depth and the first-item flag
 * between them. A failed read can leave offset_ in the middle of a token, so reading cannot be
 * resumed after an error.
 */
#include "json/reader.hpp"

#include <format>

#include "json/utf8.hpp"
#include "support/utf8.hpp"

namespace kavrel::json {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint32_t> hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return static_cast<std::uint32_t>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<std::uint32_t>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<std::uint32_t>(c - 'A' + 10);
  }
  return std::nullopt;
}

}  // namespace

// Checks the encoding of the entire text up front, which is what lets read_string copy bytes of
// 0x80 and above without looking at them.
std::expected<Reader, Error> Reader::open(std::string_view text) {
  Reader reader(text);
  if (auto bad = support::first_invalid_utf8(text)) {
    return std::unexpected(reader.error_at(*bad, "invalid UTF-8"));
  }
  return reader;
}

Error Reader::error_at(std::size_t offset, std::string message) const {
  Position position;
  std::size_t end = offset < text_.size() ? offset : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    auto byte = static_cast<unsigned char>(text_[i]);
    if (byte == '\n') {
      ++position.line;
      position.column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      // Continuation bytes belong to the character before them.
      ++position.column;
    }
  }
  return Error{std::move(message), position};
}

void Reader::skip_whitespace() {
  while (!at_end()) {
    char c = current();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return;
    }
    ++offset_;
  }
}

// Judges by the first byte alone: `nul` is still reported as Null and fails only when it is read.
// The whitespace before the value is consumed, so offset() is the value's start afterwards and a
// second peek gives the same answer.
std::expected<Kind, Error> Reader::peek() {
  skip_whitespace();
  if (at_end()) {
    return std::unexpected(error_at(offset_, "EOF while parsing a value"));
  }
  char c = current();
  switch (c) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      break;
  }
  if (c == '-' || is_digit(c)) {
    return Kind::Number;
  }
  return std::unexpected(error_at(offset_, "expected value"));
}

// Does not look at what follows the word: in `nullx` the `x` is left for the next call to refuse.
std::expected<void, Error> Reader::read_literal(std::string_view word) {
  skip_whitespace();
  if (text_.substr(offset_, word.size()) != word) {
    // Tells text that was cut short from a wrong word. `tru` at the end of the text is an EOF
    // error at the end, while `trux` or `nu]` is an error at the word's first byte.
    if (text_.size() - offset_ < word.size() && word.starts_with(text_.substr(offset_))) {
      return std::unexpected(error_at(text_.size(), "EOF while parsing a value"));
    }
    return std::unexpected(error_at(offset_, "expected value"));
  }
  offset_ += word.size();
  return {};
}

std::expected<void, Error> Reader::read_null() {
  auto kind = peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind != Kind::Null) {
    return std::unexpected(error_at(offset_, "expected null"));
  }
  return read_literal("null");
}

std::expected<bool, Error> Reader::read_bool() {
  auto kind = peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind != Kind::Bool) {
    return std::unexpected(error_at(offset_, "expected a boolean"));
  }
  // peek left offset_ on `t` or `f`, so this byte decides which word must be there in full.
  bool value = current() == 't';
  if (auto done = read_literal(value ? "true" : "false"); !done) {
    return std::unexpected(done.error());
  }
  return value;
}

// Demands at least one digit, which is what refuses `-`, `1.` and `1e+`. The integer part, the
// fraction and the exponent all go through it.
std::expected<void, Error> Reader::read_digits() {
  if (at_end()) {
    return std::unexpected(error_at(offset_, "EOF while parsing a value"));
  }
  if (!is_digit(current())) {
    return std::unexpected(error_at(offset_, "invalid number"));
  }
  while (!at_end() && is_digit(current())) {
    ++offset_;
  }
  return {};
}

// number ::= '-'? ('0' | [1-9][0-9]*) ('.' [0-9]+)? ([eE] [+-]? [0-9]+)?
std::expected<Number, Error> Reader::read_number() {
  auto kind = peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind != Kind::Number) {
    return std::unexpected(error_at(offset_, "expected a number"));
  }
  std::size_t start = offset_;
  if (current() == '-') {
    ++offset_;
  }
  // A leading zero must be the whole integer part: `0`, `-0` and `0.5` pass, while `01` is refused
  // at the 1.
  if (!at_end() && current() == '0') {
    ++offset_;
    if (!at_end() && is_digit(current())) {
      return std::unexpected(error_at(offset_, "invalid number: leading zero"));
    }
  } else if (auto digits = read_digits(); !digits) {
    return std::unexpected(digits.error());
  }
  if (!at_end() && current() == '.') {
    ++offset_;
    if (auto digits = read_digits(); !digits) {
      return std::unexpected(digits.error());
    }
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    ++offset_;
    if (!at_end() && (current() == '+' || current() == '-')) {
      ++offset_;
    }
    if (auto digits = read_digits(); !digits) {
      return std::unexpected(digits.error());
    }
  }
  // Keeps the number as it was written, sign included, so `1.50` keeps its last zero and `1e400`
  // cannot overflow here.
  return Number{std::string(text_.substr(start, offset_ - start))};
}

// Reads exactly four digits of either case, so the result is at most 0xFFFF. `00e9` runs through
// 0, 0, 14 and 14 * 16 + 9 = 233.
std::expected<std::uint32_t, Error> Reader::read_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) {
      return std::unexpected(error_at(offset_, "EOF while parsing a string"));
    }
    auto digit = hex_value(current());
    if (!digit) {
      return std::unexpected(error_at(offset_, "invalid escape"));
    }
    value = value * 16 + *digit;
    ++offset_;
  }
  return value;
}

std::expected<void, Error> Reader::read_escape(std::string& out) {
  // offset_ is just past the backslash.
  if (at_end()) {
    return std::unexpected(error_at(offset_, "EOF while parsing a string"));
  }
  char c = current();
  ++offset_;
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      // offset_ has already passed the character after the backslash; one back points the error at
      // it.
      return std::unexpected(error_at(offset_ - 1, "invalid escape"));
  }
  // Both `\` and `u` are consumed by now, so two back is the backslash. The surrogate errors point
  // there, at the start of the escape, and not behind its digits.
  std::size_t escape_start = offset_ - 2;
  auto unit = read_hex4();
  if (!unit) {
    return std::unexpected(unit.error());
  }
  std::uint32_t code_point = *unit;
  // A low half may come only after a high one, where the branch below consumes it; met first, it
  // stands alone.
  if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
    return std::unexpected(error_at(escape_start, "lone trailing surrogate in hex escape"));
  }
  if (code_point >= 0xD800 && code_point <= 0xDBFF) {
    // Text must stay valid UTF-8, so a high surrogate needs its low half.
    if (text_.substr(offset_, 2) != "\\u") {
      return std::unexpected(error_at(escape_start, "lone leading surrogate in hex escape"));
    }
    offset_ += 2;
    auto low = read_hex4();
    if (!low) {
      return std::unexpected(low.error());
    }
    if (*low < 0xDC00 || *low > 0xDFFF) {
      return std::unexpected(error_at(escape_start, "lone leading surrogate in hex escape"));
    }
    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
  }
  append_utf8(out, code_point);
  return {};
}

// Returns the decoded content without its quotes. A quote met in this loop ends the string, since
// an escaped one is consumed by read_escape.
std::expected<std::string, Error> Reader::read_string() {
  auto kind = peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  if (*kind != Kind::String) {
    return std::unexpected(error_at(offset_, "expected a string"));
  }
  ++offset_;
  std::string out;
  while (true) {
    if (at_end()) {
      return std::unexpected(error_at(offset_, "EOF while parsing a string"));
    }
    char c = current();
    if (c == '"') {
      ++offset_;
      return out;
    }
    // The cast matters where char is signed: bytes of multi-byte characters would be negative
    // there and be taken for control characters.
    if (static_cast<unsigned char>(c) < 0x20) {
      return std::unexpected(
          error_at(offset_, "control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // Steps past the byte before the test for a backslash, because read_escape expects to start
    // just behind it.
    ++offset_;
    if (c == '\\') {
      if (auto escape = read_escape(out); !escape) {
        return std::unexpected(escape.error());
      }
    } else {
      out += c;
    }
  }
}

std::expected<void, Error> Reader::enter(char open) {
  skip_whitespace();
  if (at_end()) {
    return std::unexpected(error_at(offset_, "EOF while parsing a value"));
  }
  if (current() != open) {
    return std::unexpected(
        error_at(offset_, open == '[' ? "expected an array" : "expected an object"));
  }
  // Checked before anything moves, so the error points at the bracket that goes too deep. With 128
  // containers open, the next one is refused.
  if (depth_ >= MAX_DEPTH) {
    return std::unexpected(
        error_at(offset_, std::format("nesting deeper than {} levels", MAX_DEPTH)));
  }
  ++depth_;
  ++offset_;
  // One flag serves all levels: next_item clears it, so once an inner container has been read to
  // its close, the outer one is correctly past its first item.
  first_item_ = true;
  return {};
}

std::expected<void, Error> Reader::begin_array() { return enter('['); }

std::expected<void, Error> Reader::begin_object() { return enter('{'); }

// Stops in front of an item without checking it. In `[1,2]` the first call answers true at the 1,
// the second steps over the comma and answers true at the 2, and the third consumes the bracket
// and answers false. In `[,1]` the first call answers true as well, and reading the value then
// refuses the comma.
std::expected<bool, Error> Reader::next_item(char close, std::string_view what) {
  skip_whitespace();
  if (at_end()) {
    return std::unexpected(error_at(offset_, std::format("EOF while parsing {}", what)));
  }
  bool first = first_item_;
  // After any item the enclosing container is past its first item too.
  first_item_ = false;
  if (current() == close) {
    // A ',' right before the close was refused when it was read.
    ++offset_;
    // Relies on each call belonging to a container that enter opened; otherwise the unsigned depth
    // would wrap around.
    --depth_;
    return false;
  }
  if (!first) {
    if (current() != ',') {
      return std::unexpected(error_at(offset_, std::format("expected `,` or `{}`", close)));
    }
    ++offset_;
    skip_whitespace();
    if (at_end()) {
      return std::unexpected(error_at(offset_, std::format("EOF while parsing {}", what)));
    }
    // Looks past the comma for the close, so `[1,]` is refused at the bracket and not taken for
    // the end of the list.
    if (current() == close) {
      return std::unexpected(error_at(offset_, "trailing comma"));
    }
  }
  return true;
}

std::expected<bool, Error> Reader::next_element() { return next_item(']', "a list"); }

std::expected<std::optional<std::string>, Error> Reader::next_key() {
  auto more = next_item('}', "an object");
  if (!more) {
    return std::unexpected(more.error());
  }
  if (!*more) {
    // The empty optional means the object has ended; an empty key `""` comes back as an optional
    // that holds an empty string.
    return std::optional<std::string>{};
  }
  if (current() != '"') {
    return std::unexpected(error_at(offset_, "key must be a string"));
  }
  // next_item has skipped the whitespace, so this is the key's opening quote. An object nested in
  // the value overwrites it, so errors about this key must take it before the value is read.
  key_offset_ = offset_;
  auto key = read_string();
  if (!key) {
    return std::unexpected(key.error());
  }
  skip_whitespace();
  if (at_end()) {
    return std::unexpected(error_at(offset_, "EOF while parsing an object"));
  }
  if (current() != ':') {
    return std::unexpected(error_at(offset_, "expected `:`"));
  }
  ++offset_;
  return std::optional<std::string>{std::move(*key)};
}

// Goes through the same reads as a caller would, so skipped text must be well formed too. Repeated
// keys pass, since next_key does not compare them.
std::expected<void, Error> Reader::skip_value() {
  auto kind = peek();
  if (!kind) {
    return std::unexpected(kind.error());
  }
  switch (*kind) {
    case Kind::Null:
      return read_null();
    case Kind::Bool:
      return read_bool().transform([](bool) {});
    case Kind::Number:
      return read_number().transform([](const Number&) {});
    case Kind::String:
      return read_string().transform([](const std::string&) {});
    case Kind::Array: {
      if (auto entered = begin_array(); !entered) {
        return entered;
      }
      while (true) {
        auto more = next_element();
        if (!more) {
          return std::unexpected(more.error());
        }
        if (!*more) {
          return {};
        }
        // Recursion is bounded by MAX_DEPTH through begin_array and begin_object.
        if (auto skipped = skip_value(); !skipped) {
          return skipped;
        }
      }
    }
    case Kind::Object: {
      if (auto entered = begin_object(); !entered) {
        return entered;
      }
      while (true) {
        auto key = next_key();
        if (!key) {
          return std::unexpected(key.error());
        }
        if (!*key) {
          return {};
        }
        if (auto skipped = skip_value(); !skipped) {
          return skipped;
        }
      }
    }
  }
  return {};
}

std::expected<void, Error> Reader::finish() {
  skip_whitespace();
  if (!at_end()) {
    return std::unexpected(error_at(offset_, "trailing characters"));
  }
  return {};
}

}  // namespace kavrel::json
