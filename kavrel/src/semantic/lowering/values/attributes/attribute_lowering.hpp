#pragma once
// Attribute spellings to attribute values: `resolve_attribute` reads a
// spelling without a document and stops at the first problem;
// `lower_attribute_value_with_depth` lowers it into a document, where
// affine maps and integer sets are interned, every problem becomes a
// diagnostic at the given range and containers are bounded by the
// document's attribute nesting limit.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/values/attributes.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values::attributes {

// The attribute a spelling names, or the message of the first problem.
std::expected<AttributeValue, std::string> resolve_attribute(std::string_view spelling,
                                                             const AliasTable& type_aliases,
                                                             const AliasTable& attribute_aliases,
                                                             AliasExpansionState& state);

// The type spelling of an elements literal: `T` of `dense<...> : T`,
// `sparse<...> : T` or `dense_resource<...> : T`; none for any other
// spelling.
std::optional<std::string_view> elements_literal_type(std::string_view spelling);

// The attribute a spelling names in `document`; what cannot be read is
// AttributeValue::Invalid after a diagnostic at `range`. `depth` counts the
// arrays, dictionaries and dense arrays around the spelling (0 at the top).
AttributeValue lower_attribute_value_with_depth(std::string_view spelling, source::TextRange range,
                                                const AliasTable& type_aliases,
                                                const AliasTable& attribute_aliases,
                                                AliasExpansionState& state, Document& document,
                                                std::uint64_t depth);

// Lowers the spelling at depth 0 with a fresh expansion state (the
// document's alias expansion limit) and interns the value: an equal entry
// keeps its handle and spelling, a new one is stored with the trimmed
// spelling and `stamp`. With caches, a spelling that once lowered without
// a diagnostic is not lowered again, and pieces are taken from them.
AttributeId intern_attribute(std::string_view spelling, source::TextRange range,
                             const AliasTable& type_aliases, const AliasTable& attribute_aliases,
                             std::uint32_t stamp, Document& document,
                             LoweringCaches* caches = nullptr);

struct DenseArrayElements {
  std::string element_type;
  DenseArrayMembers elements;
};

// The inside of `array<...>`: the element type and the elements, or the
// message of the first problem. Line comments are ignored.
std::expected<DenseArrayElements, std::string> parse_dense_array(std::string_view text);

// Whether `literal` is an integer literal (an optional `-`, then decimal
// digits or `0x` hex) that fits the integer element type `type` (`iN`,
// `siN`, `uiN`, N a multiple of 8) at any width: from -2^(N-1) to 2^N - 1
// (to 2^(N-1) - 1 for `siN`), a negative zero excluded.
bool dense_integer_literal_is_valid(std::string_view type, std::string_view literal);

// The width and signedness (`siN`) of an integer element type of a dense
// array: `iN`, `siN` or `uiN` with N a multiple of 8 (0 included).
std::optional<std::pair<std::size_t, bool>> dense_integer_element(std::string_view type);

// The width of a float element type of a dense array: a float type whose
// width is a multiple of 8 (`f16`, `bf16`, `f8E4M3FN`, `f80`, ...).
std::optional<std::size_t> dense_float_element_width(std::string_view type);

// Whether the text is an integer literal (decimal or `0x` hex, after an
// optional `-`) with a type suffix `iN`, `siN`, `uiN` or `index`, or a
// hexadecimal one without a suffix (a 64-bit integer, as MLIR reads it).
bool is_valid_wide_number(std::string_view text);

// Whether the text is a hexadecimal float bit pattern that fits the width
// of its float type suffix (`0x7F : f8E4M3FN`, `0x3F800000 : f32`).
bool is_valid_hex_float_attribute(std::string_view text);

}  // namespace kavrel::semantic::values::attributes
