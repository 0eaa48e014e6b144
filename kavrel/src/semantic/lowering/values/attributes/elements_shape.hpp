#pragma once
// What the type of a `dense<...>` or `sparse<...>` literal asks of it, as
// MLIR reads it: a shaped type of static shape, a payload of its shape or
// one element of it, and in a hexadecimal payload the raw bytes of its
// elements.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parse_limits.hpp"
#include "semantic/lowering/values/attributes/literal_elements.hpp"
#include "semantic/lowering/values/attributes/tensor_literal.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic::values::attributes {

// The payload refusals below take the limits the parser read the payload
// with, when a parser did: a payload the parser refused for one of them
// (longer than max_payload_bytes, nested as deep as max_delimiter_depth, a
// number longer than max_numeric_literal_bytes) is refused by the parser's
// finding alone, so they judge it no further. Its shape and elements would
// only give findings that grow with the text refused.

// The refusal of the type of a dense or sparse literal: a type that is not
// shaped ("elements literal must be a shaped type"), and a tensor, vector
// or memref with a dynamic dimension or no rank ("elements literal type
// must have static shape"). Shaped are tensors, vectors, memrefs and the
// few dialect types that MLIR makes shaped (`!emitc.array<2xi32>`,
// `!spirv.arm.tensor<2xi8>`, ...), whose payload is not judged; every
// other dialect type is not.
std::optional<std::string> elements_type_refusal(const TypeValue& type);

// The refusal of the type of a `dense_resource<...>` literal: a type that
// is not shaped, as above ("`dense_resource` expected a shaped type"); a
// dynamic shape is no refusal.
std::optional<std::string> resource_type_refusal(const TypeValue& type);

// When the elements are integers, `index`, floats or complex numbers, a
// dense payload that is one string literal holds their raw bytes,
// little-endian, each element in whole bytes (`i1` in one byte, `index` in
// eight, a complex number in twice its part's bytes). The refusal of such a
// payload under the shaped `type` spelled `type_spelling`: a string that is
// not `0x` and an even number of hexadecimal digits ("expected string
// containing hex digits starting with `0x`"), and data that is neither one
// element (a splat) nor every element of a static shape ("elements hex data
// size is invalid for provided type `{type}`"). None for every other
// payload, and for elements of other types, which read such a string as a
// string element.
std::optional<std::string> hex_payload_refusal(std::string_view payload, const TypeValue& type,
                                               std::string_view type_spelling,
                                               const parser::GrammarLimits* limits = nullptr);

// The refusal of hexadecimal data, `literal` being a string literal with
// its quotes, for `count` elements of `element` under the type spelled
// `type_spelling`: the refusals of hex_payload_refusal(). Any data is
// accepted for a count of none; elements of other types refuse nothing.
std::optional<std::string> hex_data_refusal(std::string_view literal, const TypeValue& element,
                                            std::optional<std::uint64_t> count,
                                            std::string_view type_spelling);

// The number of elements of a tensor, vector or memref of static shape,
// saturated at the largest 64-bit value; none for any other type.
std::optional<std::uint64_t> element_count(const TypeValue& type);

// The dimensions of a tensor, vector or memref of static shape; null for
// any other type.
const std::vector<ShapedDimension>* static_dimensions(const TypeValue& type);

// The sizes of static dimensions.
std::vector<std::uint64_t> dimension_sizes(const std::vector<ShapedDimension>& dimensions);

// The refusal of the payload of `dense<payload> : type`, the type spelled
// `type_spelling`, as MLIR reads the payload whatever its type: a literal
// it does not read, lists side by side of different shapes. Under a shaped
// type of static shape: a list whose shape is not the type's ("inferred
// shape of elements literal ([2]) does not match type ([3])"), no payload
// for a type with elements ("parsed zero elements, but type (`{type}`)
// expected at least 1"), a complex element that is not two numbers
// ("parsed 1 elements, but type (`complex<i32>`) expected 2 elements"),
// elements of other forms or ranges (IntegerJudge, FloatJudge,
// StringJudge); among integers a payload MLIR does not read is refused for
// its first malformed element, when it has one (first_element_refusal()).
// Hexadecimal data is judged apart.
std::optional<std::string> dense_literal_refusal(std::string_view payload, const TypeValue& type,
                                                 std::string_view type_spelling,
                                                 const parser::GrammarLimits* limits = nullptr);

// The refusal of the payload of `sparse<indices, values> : type`: a
// literal MLIR does not read; indices that are no 64-bit integers; values
// refused as dense_literal_refusal() refuses them, hexadecimal data of the
// wrong size for one value or one value per index included; values that
// are not one list ("expected 1-d tensor for sparse element values");
// indices that are not one per value, each with one integer per dimension
// of the type (a list of integers for a type of one dimension; one
// integer standing for every dimension of one index) ("expected shape
// ([2, 3]); inferred shape of indices literal ([1, 1]); inferred shape of
// values literal ([1])"); and an index outside the shape ("sparse index #0
// is not contained within the value shape, with index=[5, 1], and
// type=`tensor<2x3xi32>`").
std::optional<std::string> sparse_literal_refusal(std::string_view payload, const TypeValue& type,
                                                  std::string_view type_spelling,
                                                  const parser::GrammarLimits* limits = nullptr);

// Whether the parser, reading `payload` (the text inside `dense<...>` or
// `sparse<...>`) with `limits`, refused it for its size: it measures every
// token but the closers, so the text before the closers that end the
// payload is longer than max_payload_bytes. False without limits.
bool past_parser_payload_bytes(std::string_view payload, const parser::GrammarLimits* limits);

// The refusal of the first malformed element of `values`, a payload that
// is not read, when the elements are integers: "invalid integer element
// `--1` for `i8`" says more than the reading's refusal.
std::optional<std::string> malformed_integer_refusal(std::string_view values,
                                                     const LiteralElementType& element_type);

// The element type in the spelling of a tensor, vector or memref
// (`complex<i32>` of `tensor<2xcomplex<i32>>`); the whole spelling of any
// other type.
std::string_view element_spelling(std::string_view type_spelling);

// The refusal of a complex literal's count of numbers, two an element: a
// splat of elements `element` ("parsed 1 elements, but type
// (`complex<i32>`) expected 2 elements") or a list of `count` elements
// under the type `type`.
std::optional<std::string> complex_count_refusal(const TensorLiteral& literal, std::uint64_t count,
                                                 std::string_view type, std::string_view element);

}  // namespace kavrel::semantic::values::attributes
