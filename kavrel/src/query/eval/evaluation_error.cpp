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
  return {std::format("map_by encountered duplicate key `{}`; select unique keys", key)};
}

EvaluationError attribute_not_a_string(std::string_view name) {
  return {std::format("attribute `{}` is not a string", name)};
}

EvaluationError attribute_not_decodable(std::string_view name) {
  return {std::format("attribute `{}` cannot be decoded as UTF-8", name)};
}

}  // namespace kavrel::query
