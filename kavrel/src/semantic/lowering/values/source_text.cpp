#include "semantic/lowering/values/source_text.hpp"

#include <algorithm>
#include <cstring>

#include "support/utf8.hpp"

namespace kavrel::semantic::values {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The index of the first LineComment token at or after `from`, or the size.
std::size_t next_comment(std::span<const lexer::TokenKind> kinds, std::size_t from) {
  // The kinds are single bytes: memchr finds the rare comment fast in the
  // long runs of other tokens.
  const void* found = std::memchr(
      kinds.data() + from, static_cast<int>(lexer::TokenKind::LineComment), kinds.size() - from);
  return found == nullptr
             ? kinds.size()
             : static_cast<std::size_t>(static_cast<const lexer::TokenKind*>(found) - kinds.data());
}

}  // namespace

SourceText::SourceText(std::span<const std::uint8_t> bytes, lexer::TokenSpan tokens)
    : bytes_(bytes) {
  const std::span<const lexer::TokenKind> kinds = tokens.kinds();
  std::uint32_t removed = 0;
  for (std::size_t at = next_comment(kinds, 0); at < kinds.size();
       at = next_comment(kinds, at + 1)) {
    const std::uint32_t start = tokens.start(at);
    const std::uint32_t end = tokens.end(at);
    if (end > bytes.size() || start >= end || (!cuts_.empty() && start < cuts_.back().end)) {
      continue;
    }
    cuts_.push_back({start, end, removed});
    removed += end - start;
  }
  if (cuts_.empty()) {
    return;
  }
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  without_comments_.reserve(all.size() - removed);
  std::uint32_t from = 0;
  for (const Cut& cut : cuts_) {
    without_comments_.append(all.substr(from, cut.start - from));
    from = cut.end;
  }
  without_comments_.append(all.substr(from));
}

std::string_view SourceText::kept() const {
  if (cuts_.empty()) {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }
  return without_comments_;
}

std::uint32_t SourceText::kept_offset(std::uint32_t offset) const {
  const auto after = std::ranges::upper_bound(cuts_, offset, {}, &Cut::start);
  if (after == cuts_.begin()) {
    return offset;
  }
  const Cut& cut = *std::prev(after);
  if (offset < cut.end) {
    return cut.start - cut.removed_before;
  }
  return offset - cut.removed_before - (cut.end - cut.start);
}

std::string_view SourceText::unchecked_slice(source::TextRange range) const {
  const std::uint32_t from = kept_offset(range.start);
  return kept().substr(from, kept_offset(range.end) - from);
}

std::string_view SourceText::slice(std::uint32_t start, std::uint32_t end) const {
  if (start > end || end > bytes_.size()) {
    return {};
  }
  const std::string_view text = kept();
  const std::uint32_t from = kept_offset(start);
  const std::uint32_t to = kept_offset(end);
  const std::string_view piece = text.substr(from, to - from);
  if (!valid_) {
    valid_ = !support::first_invalid_utf8(text);
  }
  if (*valid_) {
    const bool between_characters = (from == text.size() || !is_continuation(text[from])) &&
                                    (to == text.size() || !is_continuation(text[to]));
    return between_characters ? piece : std::string_view();
  }
  return support::first_invalid_utf8(piece) ? std::string_view() : piece;
}

}  // namespace kavrel::semantic::values
