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
}

std::string_view SourceText::written() const {
  return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
}

std::string_view SourceText::kept() const {
  if (!kept_made_) {
    kept_made_ = true;
    const std::string_view all = written();
    const Cut& last = cuts_.back();
    without_comments_.reserve(all.size() - last.removed_before - (last.end - last.start));
    std::uint32_t from = 0;
    for (const Cut& cut : cuts_) {
      without_comments_.append(all.substr(from, cut.start - from));
      from = cut.end;
    }
    without_comments_.append(all.substr(from));
  }
  return without_comments_;
}

bool SourceText::holds_comment(std::uint32_t start, std::uint32_t end) const {
  // Comments do not overlap, so their ends ascend with their starts.
  const auto first_after = std::ranges::upper_bound(cuts_, start, {}, &Cut::end);
  return first_after != cuts_.end() && first_after->start < end;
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
  if (!holds_comment(range.start, range.end)) {
    return written().substr(range.start, range.length());
  }
  const std::uint32_t from = kept_offset(range.start);
  return kept().substr(from, kept_offset(range.end) - from);
}

std::string_view SourceText::slice(std::uint32_t start, std::uint32_t end) const {
  if (start > end || end > bytes_.size()) {
    return {};
  }
  if (!holds_comment(start, end)) {
    return checked(written(), written_valid_, start, end);
  }
  if (!kept_valid_) {
    // Cutting whole comments out of valid text leaves valid text, so one
    // check of the source spares a second one in the common case.
    if (!written_valid_) {
      written_valid_ = !support::first_invalid_utf8(written());
    }
    if (*written_valid_) {
      kept_valid_ = true;
    }
  }
  return checked(kept(), kept_valid_, kept_offset(start), kept_offset(end));
}

std::string_view SourceText::checked(std::string_view text, std::optional<bool>& valid,
                                     std::uint32_t from, std::uint32_t to) {
  const std::string_view piece = text.substr(from, to - from);
  if (!valid) {
    valid = !support::first_invalid_utf8(text);
  }
  if (*valid) {
    const bool between_characters = (from == text.size() || !is_continuation(text[from])) &&
                                    (to == text.size() || !is_continuation(text[to]));
    return between_characters ? piece : std::string_view();
  }
  return support::first_invalid_utf8(piece) ? std::string_view() : piece;
}

}  // namespace kavrel::semantic::values
