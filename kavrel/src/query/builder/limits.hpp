#pragma once
// The nesting limits of built queries and predicates, the deferred errors
// that record a limit exceeded, and the saturating count of query nodes.

#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>

namespace kavrel::query::builder {

// A query may nest at most this deep; a root is depth 1.
inline constexpr std::size_t MAX_QUERY_DEPTH = 64;
// A predicate may nest at most this deep; a leaf is depth 1.
inline constexpr std::size_t MAX_PREDICATE_DEPTH = 63;

inline constexpr std::string_view QUERY_NESTING_LIMIT_EXCEEDED = "query nesting limit exceeded";
inline constexpr std::string_view PREDICATE_NESTING_LIMIT_EXCEEDED =
    "predicate nesting limit exceeded";

// The first error met while building, one of the fixed texts above. It is
// reported when the query is evaluated, never while it is built.
using DeferredError = std::optional<std::string_view>;

// Depths and node counts stop at the largest machine word instead of
// wrapping around.
constexpr std::size_t saturating_add(std::size_t a, std::size_t b) {
  return b > std::numeric_limits<std::size_t>::max() - a ? std::numeric_limits<std::size_t>::max()
                                                         : a + b;
}

}  // namespace kavrel::query::builder
