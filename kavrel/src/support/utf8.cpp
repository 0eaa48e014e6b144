#include "support/utf8.hpp"

#include <cstdint>

#include "support/utf8_scan.hpp"

namespace kavrel::support {
namespace {

// Counts the characters beyond ASCII that a validating scan meets.
struct MultibyteCount {
  static constexpr bool DECODES = false;
  std::size_t count = 0;

  void ascii(const char* /*bytes*/, std::size_t /*count*/) {}
  void pairs(std::uint64_t /*code_points*/) { count += 4; }
  void one(char32_t /*code_point*/) { ++count; }
};

}  // namespace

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

std::optional<std::size_t> count_multibyte_utf8(std::string_view text) {
  const auto scan = scan_utf8(text, MultibyteCount{});
  if (scan.end != text.size()) {
    return std::nullopt;
  }
  return scan.writer.count;
}

}  // namespace kavrel::support
