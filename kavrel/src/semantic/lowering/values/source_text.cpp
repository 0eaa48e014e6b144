#include "semantic/lowering/values/source_text.hpp"

#include <algorithm>
#include <cstring>

#include "semantic/values/string_literal.hpp"
#include "support/utf8.hpp"

namespace kavrel::semantic::values {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The index of the first token of `kind` at or after `from`, or the size.
std::size_t next_of_kind(std::span<const lexer::TokenKind> kinds, lexer::TokenKind kind,
                         std::size_t from) {
  // The kinds are single bytes: memchr finds the rare comment or dialect
  // body fast in the long runs of other tokens.
  const void* found =
      std::memchr(kinds.data() + from, static_cast<int>(kind), kinds.size() - from);
  return found == nullptr
             ? kinds.size()
             : static_cast<std::size_t>(static_cast<const lexer::TokenKind*>(found) - kinds.data());
}

// Calls `each(start, end)` for the tokens of `kind` in order that lie in
// the source, are not empty and do not overlap the one before.
template <typename Each>
void for_each_token(lexer::TokenSpan tokens, lexer::TokenKind kind, std::size_t source_size,
                    Each&& each) {
  const std::span<const lexer::TokenKind> kinds = tokens.kinds();
  std::uint32_t last_end = 0;
  for (std::size_t at = next_of_kind(kinds, kind, 0); at < kinds.size();
       at = next_of_kind(kinds, kind, at + 1)) {
    const std::uint32_t start = tokens.start(at);
    const std::uint32_t end = tokens.end(at);
    if (end > source_size || start >= end || start < last_end) {
      continue;
    }
    each(start, end);
    last_end = end;
  }
}

}  // namespace

SourceText::SourceText(std::span<const std::uint8_t> bytes, lexer::TokenSpan tokens)
    : bytes_(bytes) {
  std::uint32_t removed = 0;
  for_each_token(tokens, lexer::TokenKind::LineComment, bytes.size(),
                 [&](std::uint32_t start, std::uint32_t end) {
                   cuts_.push_back({start, end, removed});
                   removed += end - start;
                 });
  for_each_token(tokens, lexer::TokenKind::DialectBody, bytes.size(),
                 [&](std::uint32_t start, std::uint32_t end) { bodies_.push_back({start, end}); });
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
    // No comment lies inside a body, so its ends move alike.
    kept_bodies_.reserve(bodies_.size());
    for (const Body& body : bodies_) {
      kept_bodies_.push_back({kept_offset(body.start), kept_offset(body.end)});
    }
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

std::string_view SourceText::checked_slice(std::uint32_t start, std::uint32_t end) const {
  if (start > end || end > bytes_.size()) {
    return {};
  }
  if (!holds_comment(start, end)) {
    return utf8_slice(written(), bodies_, written_utf8_, start, end);
  }
  // Cutting whole comments out of UTF-8 text leaves UTF-8 text, so one
  // check of the source spares a second one in the common case.
  if (kept_utf8_.state == Utf8Text::State::Unknown &&
      written_utf8_.state == Utf8Text::State::Whole) {
    kept_utf8_.state = Utf8Text::State::Whole;
  }
  const std::string_view text = kept();
  return utf8_slice(text, kept_bodies_, kept_utf8_, kept_offset(start), kept_offset(end));
}

bool SourceText::inside(std::span<const Body> bodies, std::uint32_t at) {
  const auto after = std::ranges::upper_bound(bodies, at, {}, &Body::start);
  return after != bodies.begin() && at < std::prev(after)->end;
}

bool SourceText::holds_invalid_utf8(std::string_view text, std::span<const Body> bodies) {
  std::size_t from = 0;
  for (const Body& body : bodies) {
    if (body.end > text.size() || body.start < from) {
      break;
    }
    if (support::first_invalid_utf8(text.substr(from, body.start - from))) {
      return true;
    }
    from = body.end;
  }
  return support::first_invalid_utf8(text.substr(from)).has_value();
}

std::string SourceText::escaped_outside(std::string_view text, std::span<const Body> bodies,
                                        std::uint32_t offset,
                                        std::vector<std::uint32_t>* escapes) {
  std::string out;
  out.reserve(text.size());
  auto body = std::ranges::upper_bound(bodies, offset, {}, &Body::end);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = offset + at;
    if (body != bodies.end() && body->start <= here) {
      // A body is kept as written, whatever bytes it holds.
      const std::size_t length = std::min<std::size_t>(body->end - here, text.size() - at);
      out.append(text.substr(at, length));
      at += length;
      ++body;
      continue;
    }
    const std::size_t length = support::utf8_sequence_length(text, at);
    if (length == 0) {
      if (escapes != nullptr) {
        escapes->push_back(static_cast<std::uint32_t>(here));
      }
      out += escape_invalid_utf8(text.substr(at, 1));
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string_view SourceText::utf8_slice(std::string_view text, std::span<const Body> bodies,
                                        Utf8Text& utf8, std::uint32_t from,
                                        std::uint32_t to) const {
  if (utf8.state == Utf8Text::State::Unknown) {
    utf8.state = holds_invalid_utf8(text, bodies) ? Utf8Text::State::Escaped
                                                  : Utf8Text::State::Whole;
    if (utf8.state == Utf8Text::State::Escaped) {
      utf8.escaped = escaped_outside(text, bodies, 0, &utf8.escapes);
    }
  }
  const std::string_view piece = text.substr(from, to - from);
  // A character of several bytes begins before `at` and ends after it; a
  // continuation byte that was escaped belongs to no character, nor does
  // one inside a dialect body, which is not read as characters.
  const auto splits_character = [&](std::uint32_t at) {
    return at != 0 && at < text.size() && is_continuation(text[at]) &&
           !std::ranges::binary_search(utf8.escapes, at) && !inside(bodies, at);
  };
  if (splits_character(from) || splits_character(to)) {
    return pieces_.emplace_back(escaped_outside(piece, bodies, from, nullptr));
  }
  if (utf8.state == Utf8Text::State::Whole) {
    return piece;
  }
  // Each escape before an offset moved it two bytes on.
  const auto shifted = [&](std::uint32_t at) {
    const auto before = std::ranges::lower_bound(utf8.escapes, at) - utf8.escapes.begin();
    return static_cast<std::size_t>(at) + 2 * static_cast<std::size_t>(before);
  };
  const std::size_t start = shifted(from);
  return std::string_view(utf8.escaped).substr(start, shifted(to) - start);
}

}  // namespace kavrel::semantic::values
