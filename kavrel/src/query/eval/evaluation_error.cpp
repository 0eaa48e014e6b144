#include "query/eval/evaluation_error.hpp"

#include <format>

namespace kavrel::query {

EvaluationError requires_operations(std::string_view stage_name) {
  return {
      std::format("{} requires operations, but the current stream contains values", stage_name)};
}

EvaluationError one_requires_exactly_one_string(std::size_t count) {
  return {std::format("one requires exactly one string, got {}", count)};
}

EvaluationError duplicate_map_key(std::string_view key) {
  if (key.size() <= MAX_SHOWN_KEY_BYTES) {
    return {std::format("map_by encountered duplicate key `{}`; select unique keys", key)};
  }
  // A key may be a whole attribute value of any length: the message shows
  // its start, cut where no UTF-8 sequence is split, and its length.
  std::size_t shown = MAX_SHOWN_KEY_BYTES;
  while (shown > 0 && (static_cast<unsigned char>(key[shown]) & 0xC0) == 0x80) {
    --shown;
  }
  return {std::format("map_by encountered duplicate key `{}...` ({} bytes); select unique keys",
                      key.substr(0, shown), key.size())};
}

EvaluationError attribute_not_a_string(std::string_view name) {
  return {std::format("attribute `{}` is not a string", name)};
}

EvaluationError attribute_not_decodable(std::string_view name) {
  return {std::format("attribute `{}` cannot be decoded as UTF-8", name)};
}

}  // namespace kavrel::query
