#pragma once
// The one bound on how deeply values may nest.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kavrel::semantic {
class TypeValue;
class AttributeValue;
class LocationValue;
class MemRefLayout;
}  // namespace kavrel::semantic

namespace kavrel::semantic::values {

// Type, attribute, location and memref-layout values nest inside one
// another (tuples, function types, arrays, dictionaries, encodings, name
// and call-site locations). Counting each such value as one level, a value
// may be at most MAX_VALUE_DEPTH levels deep: a leaf is 1 level, a tuple of
// leaves 2, and so on.
//
// Every maker of values (lowering, the editor, the Python layer) enforces
// this bound before it hands a value to a document; the document's interned
// tables refuse a deeper value with StoreError::ValueTooDeep. Equality and
// hashing never recurse more than MAX_VALUE_DEPTH + 1 levels (deeper parts
// compare unequal and are not hashed); copying and destroying recurse once
// per level, in small frames. The parser's default bound on nested
// attributes and types is 256 as well, so a value lowered from any input the
// parser accepts by default fits.
inline constexpr std::size_t MAX_VALUE_DEPTH = 256;

// The levels of a value, counted up to MAX_VALUE_DEPTH + 1: a deeper value
// reports MAX_VALUE_DEPTH + 1, and the count never recurses further.
std::size_t nesting_depth(const TypeValue& value);
std::size_t nesting_depth(const AttributeValue& value);
std::size_t nesting_depth(const LocationValue& value);
std::size_t nesting_depth(const MemRefLayout& value);

// hash_value() of a value that fits the bound; none for a deeper one. The
// interned tables use it, so that they hash each value once and refuse a
// value too deep in the same walk.
std::optional<std::uint64_t> hash_within_depth(const TypeValue& value);
std::optional<std::uint64_t> hash_within_depth(const AttributeValue& value);
std::optional<std::uint64_t> hash_within_depth(const LocationValue& value);

}  // namespace kavrel::semantic::values
