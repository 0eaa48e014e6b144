#pragma once
// What the texts an evaluation makes cost beyond reading them: the memory
// each takes, and the escapes decoded to make it. Both are paid by the
// bytes involved, at rates that hold where the memory is fresh from the
// system and its first touch costs a page fault.

#include <cstddef>
#include <expected>
#include <string_view>

#include "query/eval/evaluation_state.hpp"
#include "support/hot_inline.hpp"

namespace kavrel::query {

// The bytes a text handed out takes: `capacity`, the room its string
// holds, and the text again as the fixed-width code units a caller
// converts it to (one byte per character below U+0100, two below U+10000,
// four for any text with a character beyond; Python's str holds text so).
std::size_t made_text_bytes(std::string_view text, std::size_t capacity);

// charge() of `bytes` of memory made: bytes / MADE_BYTES_PER_UNIT, nothing
// for fewer than BYTES_PER_UNIT (the unit the item paid covers them).
KAVREL_HOT_INLINE std::expected<void, EvaluationError> charge_made_bytes(EvaluationState& state,
                                                                         std::size_t bytes) {
  if (bytes < BYTES_PER_UNIT) [[likely]] {
    return {};
  }
  return state.charge(bytes / MADE_BYTES_PER_UNIT);
}

// charge() of what making `text` in a string of `capacity` bytes and
// handing it out costs: made_text_bytes() / MADE_BYTES_PER_UNIT, nothing
// for a text shorter than BYTES_PER_UNIT. Inline: names and spellings are
// made per item, and nearly all are short.
KAVREL_HOT_INLINE std::expected<void, EvaluationError> charge_made_text(EvaluationState& state,
                                                                        std::string_view text,
                                                                        std::size_t capacity) {
  if (text.size() < BYTES_PER_UNIT) [[likely]] {
    return {};
  }
  return state.charge(made_text_bytes(text, capacity) / MADE_BYTES_PER_UNIT);
}

// charge() of the escapes decoded from a string literal of
// `literal_bytes` bytes (quotes included) into `decoded_bytes` bytes: one
// unit per ESCAPED_BYTES_PER_UNIT bytes of escapes.
std::expected<void, EvaluationError> charge_escapes(EvaluationState& state,
                                                    std::size_t literal_bytes,
                                                    std::size_t decoded_bytes);

}  // namespace kavrel::query
