#pragma once
// The output kinds a typed query can yield. Each is an empty tag: it only
// decides which builder operations a query offers and what they return.

#include <concepts>

namespace kavrel::query::builder::output {

struct Operations {};    // a stream of operations
struct Strings {};       // a stream of strings
struct Types {};         // a stream of types
struct Attributes {};    // a stream of (attribute name, attribute) pairs
struct ScalarString {};  // exactly one string
struct Count {};         // one count
struct Map {};           // a map from string to output, or a tally
struct Any {};           // any output: the form a query is evaluated in

// Streams: what head, tail, unique and reverse take.
template <typename T>
concept Stream = std::same_as<T, Operations> || std::same_as<T, Strings> ||
                 std::same_as<T, Types> || std::same_as<T, Attributes>;

// What count takes: a stream or a map.
template <typename T>
concept Countable = Stream<T> || std::same_as<T, Map>;

// What union, intersect and difference combine.
template <typename T>
concept SetOperand = std::same_as<T, Operations> || std::same_as<T, Strings>;

// Streams of handles that have stored spellings.
template <typename T>
concept Spelled = std::same_as<T, Types> || std::same_as<T, Attributes>;

// What an ordering key (sort_by and the by-extrema) yields per operation.
template <typename T>
concept SortKey = std::same_as<T, ScalarString> || std::same_as<T, Count>;

}  // namespace kavrel::query::builder::output
