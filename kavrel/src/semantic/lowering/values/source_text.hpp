#pragma once
// The source text that value spellings are cut from. A `//` comment is
// white space wherever MLIR allows white space, so no spelling may hold
// one: a comment kept inside a value would be printed with it and swallow
// whatever follows on its line. Slices are therefore taken from the source
// with every LineComment token removed; the line break after a comment
// stays, so the tokens on both sides of it never run together.

#include <cstdint>
#include <optional>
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
  // lexed from them.
  SourceText(std::span<const std::uint8_t> bytes, lexer::TokenSpan tokens);
  // Slices point into the object.
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;

  // The source as written, comments included.
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // The source bytes [start, end) without the comments among them; empty
  // when the range lies outside the source, or the text is not UTF-8 or
  // would cut a character.
  std::string_view slice(std::uint32_t start, std::uint32_t end) const;
  std::string_view slice(source::TextRange range) const { return slice(range.start, range.end); }
  // The same bytes unchecked: they may not be UTF-8. The range lies inside
  // the source.
  std::string_view unchecked_slice(source::TextRange range) const;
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

  // The offset in the text without comments of source offset `offset`;
  // an offset inside a comment lands where the comment was.
  std::uint32_t kept_offset(std::uint32_t offset) const;
  // Whether a comment lies inside the source bytes [start, end).
  bool holds_comment(std::uint32_t start, std::uint32_t end) const;
  std::string_view written() const;
  // The text without comments, made when a slice first needs it.
  std::string_view kept() const;
  // text[from, to) when it is UTF-8 and starts and ends between characters;
  // `valid` caches whether the whole text is UTF-8.
  static std::string_view checked(std::string_view text, std::optional<bool>& valid,
                                  std::uint32_t from, std::uint32_t to);

  std::span<const std::uint8_t> bytes_;
  std::vector<Cut> cuts_;
  mutable std::string without_comments_;
  mutable bool kept_made_ = false;
  // Whether the source and the text without comments are UTF-8, found on
  // the first slice of each.
  mutable std::optional<bool> written_valid_;
  mutable std::optional<bool> kept_valid_;
};

}  // namespace kavrel::semantic::values
