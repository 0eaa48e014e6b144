#pragma once
// The source of one lowering, cut into the texts that value lowering reads.
// MLIR strings may hold any bytes, and a damaged file may hold bytes
// anywhere, but everything lowering keeps as text (spellings, opaque and
// location texts, messages) must be UTF-8. A slice whose bytes are not
// UTF-8 is therefore handed out with each byte that belongs to no
// character written as the escape `\XX`, which a string literal reads back
// as that same byte: nothing is dropped, and decoding a literal still
// gives the bytes written.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "source/source.hpp"

namespace kavrel::semantic::values {

class SourceText {
 public:
  // `bytes` must outlive the object.
  explicit SourceText(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // The bytes [start, end) as UTF-8 text, escaped where they are not UTF-8;
  // empty for a range that lies outside the source. The text lives as long
  // as this object.
  std::string_view slice(std::uint32_t start, std::uint32_t end) const {
    // Lowering cuts a text for nearly every piece it reads, nearly always
    // from a source that is UTF-8 throughout and between characters.
    if (utf8_ == Utf8::Whole && start <= end && end <= bytes_.size() && between_characters(start) &&
        between_characters(end)) {
      return {reinterpret_cast<const char*>(bytes_.data()) + start, end - start};
    }
    return checked_slice(start, end);
  }
  std::string_view slice(source::TextRange range) const { return slice(range.start, range.end); }

 private:
  enum class Utf8 : std::uint8_t { Unknown, Whole, Not };

  bool between_characters(std::uint32_t at) const {
    return at == bytes_.size() || (bytes_[at] & 0xC0) != 0x80;
  }
  // The slice when the fast path of slice() does not apply.
  std::string_view checked_slice(std::uint32_t start, std::uint32_t end) const;
  // Whether the whole source is UTF-8, found on the first slice.
  bool source_is_utf8() const;
  // Fills `escaped_` and `escapes_` when they are empty.
  void escape_source() const;
  // Whether a character of several bytes begins before `at` and ends after it.
  bool splits_character(std::uint32_t at) const;

  std::span<const std::uint8_t> bytes_;
  mutable Utf8 utf8_ = Utf8::Unknown;
  // For a source that is not UTF-8: all of it escaped, and the offsets of
  // the bytes that were escaped, each of which grew by two bytes.
  mutable std::string escaped_;
  mutable std::vector<std::uint32_t> escapes_;
  // Escaped copies of slices that begin or end inside a character, which
  // the lexer cuts into one invalid token per byte outside strings.
  mutable std::deque<std::string> pieces_;
};

}  // namespace kavrel::semantic::values
