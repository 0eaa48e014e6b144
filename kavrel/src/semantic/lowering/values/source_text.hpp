#pragma once
// The source text that value spellings are cut from.
//
// A `//` comment is white space wherever MLIR allows white space, so no
// spelling may hold one: a comment kept inside a value would be printed
// with it and swallow whatever follows on its line. Slices are therefore
// taken from the source with every LineComment token removed; the line
// break after a comment stays, so the tokens on both sides of it never run
// together.
//
// MLIR strings may hold any bytes, and a damaged file may hold bytes
// anywhere, but everything lowering keeps as text (spellings, location
// texts, messages) must be UTF-8, with one exception. A slice whose bytes
// are not UTF-8 is therefore handed out with each byte that belongs to no
// character written as the escape `\XX`, which a string literal reads back
// as that same byte: nothing is dropped, and decoding a literal still
// gives the bytes written.
//
// The exception is the body of a dialect attribute or type (a DialectBody
// token): its dialect alone reads it, so it is kept byte for byte, as MLIR
// keeps it, whatever bytes it holds. No comment lies inside one either.

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token_table.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {

class SourceText {
 public:
  // Bytes read as they are, for text known to hold no comment.
  explicit SourceText(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  // Bytes read without the LineComment tokens of `tokens`, the token array
  // lexed from them, and with its DialectBody tokens kept as written.
  SourceText(std::span<const std::uint8_t> bytes, lexer::TokenSpan tokens);
  // Slices point into the object.
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

  // The source as written, comments included.
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // The source bytes [start, end) without the comments among them, as
  // UTF-8 text outside dialect bodies: escaped where the bytes are not
  // UTF-8 or the range cuts a character; empty when the range lies outside
  // the source. The text lives as long as this object.
  std::string_view slice(std::uint32_t start, std::uint32_t end) const {
    // Lowering cuts a text for nearly every piece it reads, nearly always
    // from a source that is UTF-8 throughout, between characters and
    // without a comment in the piece.
    if (written_utf8_.state == Utf8Text::State::Whole && start <= end && end <= bytes_.size() &&
        between_characters(written(), start) && between_characters(written(), end) &&
        (cuts_.empty() || !holds_comment(start, end))) {
      return written().substr(start, end - start);
    }
    return checked_slice(start, end);
  }
  std::string_view slice(source::TextRange range) const { return slice(range.start, range.end); }

  // Whether any comment was removed.
  bool removes_comments() const { return !cuts_.empty(); }

 private:
  // One removed comment, at source offsets [start, end).
  struct Cut {
    std::uint32_t start;
    std::uint32_t end;
    // The bytes removed before it.
    std::uint32_t removed_before;
  };

  // The offsets [start, end) of a dialect body in one of the two texts.
  struct Body {
    std::uint32_t start;
    std::uint32_t end;
  };

  // One of the two texts that slices are cut from (the source, and the
  // source without comments) and what makes its slices UTF-8 text.
  struct Utf8Text {
    enum class State : std::uint8_t { Unknown, Whole, Escaped };
    State state = State::Unknown;
    // For a text that is not UTF-8 outside its dialect bodies: all of it
    // escaped there, and the offsets of the bytes that were escaped, each
    // of which grew by two bytes.
    std::string escaped;
    std::vector<std::uint32_t> escapes;
  };

  static bool between_characters(std::string_view text, std::uint32_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  }
  // Whether offset `at` lies inside one of `bodies`.
  static bool inside(std::span<const Body> bodies, std::uint32_t at);
  // Whether `text` holds bytes that are not UTF-8 outside `bodies`.
  static bool holds_invalid_utf8(std::string_view text, std::span<const Body> bodies);
  // `text`, whose first byte lies at `offset` in the text that `bodies`
  // belong to, with each byte outside them that belongs to no character
  // escaped; the offsets of those bytes are added to `escapes` when given.
  static std::string escaped_outside(std::string_view text, std::span<const Body> bodies,
                                     std::uint32_t offset, std::vector<std::uint32_t>* escapes);
  // The slice when the fast path of slice() does not apply.
  std::string_view checked_slice(std::uint32_t start, std::uint32_t end) const;
  // text[from, to) as UTF-8 text outside `bodies`, the dialect bodies of
  // `text`; `utf8` is what is known of `text`.
  std::string_view utf8_slice(std::string_view text, std::span<const Body> bodies, Utf8Text& utf8,
                              std::uint32_t from, std::uint32_t to) const;
  // The offset in the text without comments of source offset `offset`;
  // an offset inside a comment lands where the comment was.
  std::uint32_t kept_offset(std::uint32_t offset) const;
  // Whether a comment lies inside the source bytes [start, end).
  bool holds_comment(std::uint32_t start, std::uint32_t end) const;
  std::string_view written() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  // The text without comments, made when a slice first needs it.
  std::string_view kept() const;

  std::span<const std::uint8_t> bytes_;
  std::vector<Cut> cuts_;
  // The dialect bodies, in the source and in the text without comments.
  std::vector<Body> bodies_;
  mutable std::vector<Body> kept_bodies_;
  mutable std::string without_comments_;
  mutable bool kept_made_ = false;
  mutable Utf8Text written_utf8_;
  mutable Utf8Text kept_utf8_;
  // Escaped copies of slices that begin or end inside a character, which
  // the lexer cuts into one invalid token per byte outside strings.
  mutable std::deque<std::string> pieces_;
};

}  // namespace kavrel::semantic::values
