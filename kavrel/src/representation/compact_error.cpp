/*
 * Turns a construction or verification fault into text by using its enumerator value as an index
 * into a fixed table, so table and enumeration must keep the same order.
 */
#include "representation/compact_error.hpp"

#include <array>

namespace kavrel::representation {

namespace {

constexpr std::array<std::string_view, 15> COMPACT_ERROR_TEXTS = {
    "event stream is empty",
    "event stream has multiple roots",
    "token appears outside a node",
    "node finish has no matching start",
    "node is not closed",
    "marker is invalid",
    "forward-parent link is invalid",
    "token index is invalid",
    "token is referenced more than once",
    "token range is invalid",
    "tokens are out of source order",
    "subtree range is invalid",
    "root does not cover the complete tree",
    "syntax error flags are inconsistent",
    "tree exceeds representation limits",
};
// Catches a fault added after the last one, but not a reordering: InvalidMarker is 5 and must find
// its text at index 5.
static_assert(static_cast<std::size_t>(CompactError::RepresentationLimit) + 1 ==
              COMPACT_ERROR_TEXTS.size());

}  // namespace

std::string_view compact_error_text(CompactError error) {
  const auto index = static_cast<std::size_t>(error);
  // A value cast from outside the enumeration gets the fallback instead of reading past the table.
  return index < COMPACT_ERROR_TEXTS.size() ? COMPACT_ERROR_TEXTS[index] : "unknown fault";
}

std::string to_string(CompactError error) {
  std::string text = "invalid syntax tree: ";
  text += compact_error_text(error);
  return text;
}

}  // namespace kavrel::representation
