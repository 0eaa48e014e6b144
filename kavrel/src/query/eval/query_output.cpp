/*
 * Measures an output in two ways and unwraps single strings. The cost size descends into the
 * values of a map, while the countable length stops at the top level: a map with one key holding a
 * stream of three items costs 4 but counts as 1. For the four stream kinds the two agree, so
 * counting falls back on the cost size there.
 */
#include "query/eval/query_output.hpp"

#include "query/builder/limits.hpp"

namespace kavrel::query {

std::size_t output_size(const QueryOutput& output) {
  using O = QueryOutput;
  switch (output.kind()) {
    case O::Kind::Operations:
      return std::get<O::Operations>(output.value).items.size();
    case O::Kind::Values:
      return std::get<O::Values>(output.value).items.size();
    case O::Kind::Types:
      return std::get<O::Types>(output.value).items.size();
    case O::Kind::Attributes:
      return std::get<O::Attributes>(output.value).items.size();
    case O::Kind::String:
    case O::Kind::Count:
      return 1;
    case O::Kind::Map: {
      std::size_t size = 0;
      for (const auto& [key, value] : std::get<O::Map>(output.value).entries) {
        // The extra 1 pays for the key, so an entry with an empty value still costs something:
        // values of 3 and 0 items give (3 + 1) + (0 + 1) = 5.
        size = builder::saturating_add(size, builder::saturating_add(output_size(value), 1));
      }
      return size;
    }
    case O::Kind::Tally:
      // Doubling by a saturating addition keeps a huge tally from wrapping round to a small cost.
      return builder::saturating_add(std::get<O::Tally>(output.value).counts.size(),
                                     std::get<O::Tally>(output.value).counts.size());
  }
  return 0;
}

std::expected<std::size_t, EvaluationError> countable_len(const QueryOutput& output) {
  using O = QueryOutput;
  switch (output.kind()) {
    case O::Kind::String:
    case O::Kind::Count:
      return std::unexpected(EvaluationError::from_text(evaluation_text::COUNT_REQUIRES_STREAM));
    case O::Kind::Map:
      return std::get<O::Map>(output.value).entries.size();
    case O::Kind::Tally:
      return std::get<O::Tally>(output.value).counts.size();
    // Only the four stream kinds get here.
    default:
      return output_size(output);
  }
}

std::expected<std::string, EvaluationError> string_result(QueryOutput&& output) {
  // A kind mismatch gives a null pointer and so an ordinary error, where std::get would throw.
  if (auto* text = std::get_if<QueryOutput::String>(&output.value)) {
    return std::move(text->value);
  }
  return std::unexpected(builder::wrong_result());
}

}  // namespace kavrel::query
