#pragma once
// The one error of query evaluation: a message. Every failure at any depth
// of an evaluation is one, and the first ends the whole evaluation.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::query {

struct EvaluationError {
  std::string message;

  // An error holding a copy of `text`.
  static EvaluationError from_text(std::string_view text) { return {std::string(text)}; }

  friend bool operator==(const EvaluationError&, const EvaluationError&) = default;
};

// The display text: the message unchanged.
inline const std::string& to_string(const EvaluationError& error) { return error.message; }

// The fixed texts of evaluation failures that carry no value.
namespace evaluation_text {

inline constexpr std::string_view WORK_LIMIT_EXCEEDED =
    "query work limit exceeded; fixed points may need unique or a larger work limit";
inline constexpr std::string_view STREAM_SIZE_LIMIT_EXCEEDED =
    "query stream size limit exceeded; use unique or a larger item limit";
inline constexpr std::string_view WRONG_RESULT = "unexpected structured query result type";
inline constexpr std::string_view TALLY_REQUIRES_VALUES =
    "tally requires a value stream; use names or attr first";
inline constexpr std::string_view COUNT_REQUIRES_STREAM = "count requires a stream, map, or array";
inline constexpr std::string_view REVERSE_REQUIRES_STREAM =
    "reverse requires an operation stream, value stream, or ranked map";
inline constexpr std::string_view HEAD_TAIL_REQUIRE_STREAM =
    "head and tail require an operation stream, value stream, or ranked map";
inline constexpr std::string_view FIXPOINT_REQUIRES_STREAM =
    "fixpoint requires an operation or value stream";
inline constexpr std::string_view FIXPOINT_CYCLES =
    "fixpoint query cycles without reaching an unchanged selection";

// Ordering, extremes, uniqueness and set operators.
inline constexpr std::string_view UNIQUE_REQUIRES_STREAM =
    "unique requires an operation or value stream";
inline constexpr std::string_view SORT_REQUIRES_VALUES =
    "sort requires a value stream; use names or attr first";
inline constexpr std::string_view EXTREMA_REQUIRE_VALUES =
    "value extrema require a value stream; use names or attr first";
inline constexpr std::string_view EXTREMA_REQUIRE_ITEMS =
    "value extrema require a non-empty value stream";
inline constexpr std::string_view SORT_BY_ON_TALLY =
    "sort_by on a map requires the scalar selector value";
inline constexpr std::string_view BY_EXTREMA_REQUIRE_ITEMS =
    "by extrema require a non-empty operation stream";
inline constexpr std::string_view ORDERING_SELECTOR =
    "ordering selector must produce exactly one string or count per operation";
inline constexpr std::string_view SET_OPERANDS_DIFFER =
    "set operands must produce the same kind of stream";
inline constexpr std::string_view SET_OPERANDS_NOT_STREAMS =
    "set operands require operation or value streams";

}  // namespace evaluation_text

// "{stage} requires operations, but the current stream contains values",
// raised by a stage that takes operations and was handed anything else.
EvaluationError requires_operations(std::string_view stage_name);

// "one requires exactly one string, got {count}".
EvaluationError one_requires_exactly_one_string(std::size_t count);

// The bytes of a duplicate map key that its message shows.
inline constexpr std::size_t MAX_SHOWN_KEY_BYTES = 80;

// "map_by encountered duplicate key `{key}`; select unique keys"; a key
// longer than MAX_SHOWN_KEY_BYTES is shown as "`{start}...` ({n} bytes)".
EvaluationError duplicate_map_key(std::string_view key);

// "attribute `{name}` is not a string".
EvaluationError attribute_not_a_string(std::string_view name);

// "attribute `{name}` cannot be decoded as UTF-8".
EvaluationError attribute_not_decodable(std::string_view name);

}  // namespace kavrel::query

namespace kavrel::query::builder {

// The error of an output kind that a structured stage or a map key cannot
// take: "unexpected structured query result type".
inline EvaluationError wrong_result() {
  return EvaluationError::from_text(evaluation_text::WRONG_RESULT);
}

}  // namespace kavrel::query::builder
