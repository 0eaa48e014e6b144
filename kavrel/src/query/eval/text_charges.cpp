#include "query/eval/text_charges.hpp"

#include "support/utf8_scan.hpp"

namespace kavrel::query {

std::size_t made_text_bytes(std::string_view text, std::size_t capacity) {
  if (support::is_ascii(text)) {
    return capacity + text.size();
  }
  const support::Utf8Extent extent = support::utf8_extent(text);
  return capacity + extent.characters * extent.unit_bytes;
}

// Every escape decodes to one byte: one of two bytes (\n, \t, \", \\)
// shortens the text by one, one of three (\0A) by two. Twice the bytes
// removed counts the two-byte escapes exactly and the others by a third
// more than they hold.
std::expected<void, EvaluationError> charge_escapes(EvaluationState& state,
                                                    std::size_t literal_bytes,
                                                    std::size_t decoded_bytes) {
  const std::size_t inner = literal_bytes < 2 ? 0 : literal_bytes - 2;
  const std::size_t removed = inner > decoded_bytes ? inner - decoded_bytes : 0;
  return state.charge(2 * removed / ESCAPED_BYTES_PER_UNIT);
}

}  // namespace kavrel::query
