#include "semantic/values/white_space.hpp"

#include <array>

namespace kavrel::semantic::values {
namespace {

// The UTF-8 forms of every White_Space character outside ASCII.
constexpr std::array<std::string_view, 19> WIDE_SPACES{
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Every spelling is trimmed, mostly of nothing: an ASCII byte at the edge
// decides at once, and only a byte that can belong to a wide space is
// compared with the list.
std::size_t white_space_prefix(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80) {
    return is_ascii_space(text.front()) ? 1 : 0;
  }
  if (first != 0xC2 && (first < 0xE1 || first > 0xE3)) {
    return 0;
  }
  for (const std::string_view space : WIDE_SPACES) {
    if (text.starts_with(space)) {
      return space.size();
    }
  }
  return 0;
}

std::size_t white_space_suffix(std::string_view text) {
  if (text.empty()) {
    return 0;
  }
  if (static_cast<unsigned char>(text.back()) < 0x80) {
    return is_ascii_space(text.back()) ? 1 : 0;
  }
  for (const std::string_view space : WIDE_SPACES) {
    if (text.ends_with(space)) {
      return space.size();
    }
  }
  return 0;
}

std::string_view trim_start(std::string_view text) {
  while (const std::size_t n = white_space_prefix(text)) {
    text.remove_prefix(n);
  }
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (const std::size_t n = white_space_suffix(text)) {
    text.remove_suffix(n);
  }
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace kavrel::semantic::values
