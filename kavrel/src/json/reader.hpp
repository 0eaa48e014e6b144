#pragma once
// A strict RFC 8259 pull reader over UTF-8 text. Callers walk the text value
// by value (peek, read a scalar, enter and leave arrays and objects); every
// error carries the line and column where reading stopped. Nesting is bounded,
// so no text can make a caller recurse without end.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"

namespace kavrel::json {

class Reader {
 public:
  // Arrays and objects nested deeper than this are refused.
  static constexpr std::uint32_t MAX_DEPTH = 128;

  // A reader over text; refuses text that is not valid UTF-8. The text must
  // outlive the reader.
  static std::expected<Reader, Error> open(std::string_view text);

  // The kind of the next value, without consuming it.
  std::expected<Kind, Error> peek();

  std::expected<void, Error> read_null();
  std::expected<bool, Error> read_bool();
  std::expected<Number, Error> read_number();
  std::expected<std::string, Error> read_string();

  // Consumes '['. Then next_element() answers true before each element, which
  // the caller reads, and false once it has consumed the closing ']'.
  std::expected<void, Error> begin_array();
  std::expected<bool, Error> next_element();

  // Consumes '{'. Then next_key() reads each member's key and its ':', the
  // caller reads the value, and it answers nothing once it has consumed '}'.
  std::expected<void, Error> begin_object();
  std::expected<std::optional<std::string>, Error> next_key();

  // Consumes one whole value of any kind.
  std::expected<void, Error> skip_value();

  // Succeeds when only whitespace is left.
  std::expected<void, Error> finish();

  // Byte offset of the next unread byte, and of the last key read.
  std::size_t offset() const { return offset_; }
  std::size_t key_offset() const { return key_offset_; }

  // An error positioned at a byte offset of the text.
  Error error_at(std::size_t offset, std::string message) const;

 private:
  explicit Reader(std::string_view text) : text_(text) {}

  void skip_whitespace();
  bool at_end() const { return offset_ >= text_.size(); }
  char current() const { return text_[offset_]; }
  std::expected<void, Error> read_literal(std::string_view word);
  std::expected<void, Error> read_digits();
  std::expected<void, Error> read_escape(std::string& out);
  std::expected<std::uint32_t, Error> read_hex4();
  std::expected<void, Error> enter(char open);
  // Consumes the ',' between items, or the closing byte; answers whether an
  // item follows.
  std::expected<bool, Error> next_item(char close, std::string_view what);

  std::string_view text_;
  std::size_t offset_ = 0;
  std::size_t key_offset_ = 0;
  std::uint32_t depth_ = 0;
  // True right after '[' or '{', before the first item.
  bool first_item_ = false;
};

}  // namespace kavrel::json
