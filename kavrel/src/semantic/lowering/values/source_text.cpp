#include "semantic/lowering/values/source_text.hpp"

#include <algorithm>

#include "semantic/values/string_literal.hpp"
#include "support/utf8.hpp"

namespace kavrel::semantic::values {
namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool SourceText::source_is_utf8() const {
  if (utf8_ == Utf8::Unknown) {
    utf8_ = support::first_invalid_utf8(as_text(bytes_)).has_value() ? Utf8::Not : Utf8::Whole;
  }
  return utf8_ == Utf8::Whole;
}

void SourceText::escape_source() const {
  if (!escaped_.empty() || bytes_.empty()) {
    return;
  }
  const std::string_view text = as_text(bytes_);
  escaped_.reserve(text.size() + 16);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = support::utf8_sequence_length(text, at);
    if (length == 0) {
      escapes_.push_back(static_cast<std::uint32_t>(at));
      escaped_ += escape_invalid_utf8(text.substr(at, 1));
      ++at;
      continue;
    }
    escaped_.append(text.substr(at, length));
    at += length;
  }
}

bool SourceText::splits_character(std::uint32_t at) const {
  if (at == 0 || at >= bytes_.size() || !is_continuation(bytes_[at])) {
    return false;
  }
  // A continuation byte that was escaped belongs to no character.
  return !std::ranges::binary_search(escapes_, at);
}

std::string_view SourceText::checked_slice(std::uint32_t start, std::uint32_t end) const {
  if (start > end || end > bytes_.size()) {
    return {};
  }
  const std::string_view raw = as_text(bytes_.subspan(start, end - start));
  if (source_is_utf8()) {
    if (between_characters(start) && between_characters(end)) {
      return raw;
    }
  } else {
    escape_source();
    if (!splits_character(start) && !splits_character(end)) {
      // Each escape before an offset moved it two bytes on.
      const auto shifted = [&](std::uint32_t at) {
        const auto before = std::ranges::lower_bound(escapes_, at) - escapes_.begin();
        return static_cast<std::size_t>(at) + 2 * static_cast<std::size_t>(before);
      };
      const std::size_t from = shifted(start);
      return std::string_view(escaped_).substr(from, shifted(end) - from);
    }
  }
  return pieces_.emplace_back(escape_invalid_utf8(raw));
}

}  // namespace kavrel::semantic::values
