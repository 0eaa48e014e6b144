#include "support/utf8.hpp"

#include "support/utf8_scan.hpp"

namespace kavrel::support {

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
  if (*bytes < 0x80) {
    return 1;
  }
  return utf8_words::multibyte_length(bytes, text.size() - at);
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  // Nearly all MLIR text is ASCII, which the scanner skips a word at a
  // time, going back to that after each other character, so that one
  // accented letter early in a large file does not slow down the rest.
  const std::size_t end = scan_utf8(text, Utf8Discard{}).end;
  if (end == text.size()) {
    return std::nullopt;
  }
  return end;
}

}  // namespace kavrel::support
