#pragma once
// `array<T: e1, e2, ...>` read with the document's aliases, and the test
// that keeps an array the parser refused for its size from being read.

#include <expected>
#include <string>
#include <string_view>

#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"

namespace kavrel::semantic::values::attributes {

// The inside of `array<...>` as parse_dense_array() reads it, where the
// element type may also be a type alias (`!ae = i32`, or an alias of one):
// the type it stands for is the element type, spelled as MLIR prints it
// (`i32`, `si8`, `bf16`). An alias of another type gives "unsupported dense
// array element type `{}`" with the alias's text; one that does not
// resolve, the type reading's message.
std::expected<DenseArrayElements, std::string> parse_dense_array(
    std::string_view text, const AliasTable& type_aliases, const AliasTable& attribute_aliases,
    AliasExpansionState& state);

// Whether the parser, reading the file with the limits of the lowering's
// caches, refused the array whose inside is `inner` for its size: then its
// finding stands for the array, which is kept as its text and not read.
bool dense_array_past_parser_limit(std::string_view inner, const AliasExpansionState& state);

}  // namespace kavrel::semantic::values::attributes
