#pragma once
// The value that flows from stage to stage of an evaluation and is its
// result: one of eight kinds of output. An owned value: copies are deep,
// equality is structural and order-sensitive.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "query/eval/evaluation_error.hpp"
#include "semantic/document_reference.hpp"

namespace kavrel::query {

class QueryOutput {
 public:
  // The variants, in the order of `Variant`.
  enum class Kind : std::uint8_t {
    Operations,
    Values,
    Types,
    Attributes,
    String,
    Count,
    Map,
    Tally
  };

  // An operation stream: order matters, repeats are allowed.
  struct Operations {
    std::vector<semantic::OperationId> items;
    friend bool operator==(const Operations&, const Operations&) = default;
  };
  // A string stream.
  struct Values {
    std::vector<std::string> items;
    friend bool operator==(const Values&, const Values&) = default;
  };
  struct Types {
    std::vector<semantic::TypeId> items;
    friend bool operator==(const Types&, const Types&) = default;
  };
  // Pairs of the attribute name asked for and the attribute's handle.
  struct Attributes {
    std::vector<std::pair<std::string, semantic::AttributeId>> items;
    friend bool operator==(const Attributes&, const Attributes&) = default;
  };
  struct String {
    std::string value;
    friend bool operator==(const String&, const String&) = default;
  };
  struct Count {
    std::size_t value = 0;
    friend bool operator==(const Count&, const Count&) = default;
  };
  // Keys ordered by their bytes: std::less on std::string compares as
  // unsigned char, and a proper prefix sorts before its extensions. Values
  // nest only as deep as map_by nests in the query.
  struct Map {
    std::map<std::string, QueryOutput> entries;
    // Defined below, where QueryOutput is complete.
    friend bool operator==(const Map& left, const Map& right);
  };
  // The number of occurrences of each distinct string, ordered by key.
  struct Tally {
    std::map<std::string, std::uint64_t> counts;
    friend bool operator==(const Tally&, const Tally&) = default;
  };

  using Variant = std::variant<Operations, Values, Types, Attributes, String, Count, Map, Tally>;

  QueryOutput() = default;
  // Implicit, as a variant converts from its alternatives.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, QueryOutput> &&
             std::is_constructible_v<Variant, T &&>)
  QueryOutput(T&& alternative)  // NOLINT(google-explicit-constructor)
      : value(std::forward<T>(alternative)) {}

  Kind kind() const { return static_cast<Kind>(value.index()); }

  friend bool operator==(const QueryOutput&, const QueryOutput&) = default;

  Variant value;
};

inline bool operator==(const QueryOutput::Map& left, const QueryOutput::Map& right) {
  return left.entries == right.entries;
}

// What a stage, a pipeline or an expression yields.
using EvaluationResult = std::expected<QueryOutput, EvaluationError>;

// The cost size, which the pipeline charges before each stage and checks
// against the item limit after it: the number of items of a stream, 1 for
// a string or a count, the sum over entries of (value's size + 1) for a
// map, 2 per key for a tally. Saturates at the largest machine word.
std::size_t output_size(const QueryOutput& output);

// What count yields: the items of a stream or the keys of a map or tally;
// a single string or a count fails with "count requires a stream, map, or
// array".
std::expected<std::size_t, EvaluationError> countable_len(const QueryOutput& output);

// The string of a single-string output; any other kind fails with
// "unexpected structured query result type".
std::expected<std::string, EvaluationError> string_result(QueryOutput&& output);

}  // namespace kavrel::query
