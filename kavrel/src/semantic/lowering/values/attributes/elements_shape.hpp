#pragma once
// What the type of a `dense<...>` or `sparse<...>` literal asks of it, as
// MLIR reads it: a shaped type of static shape, and in a hexadecimal
// payload the raw bytes of its elements.

#include <optional>
#include <string>
#include <string_view>

#include "semantic/values/types.hpp"

namespace kavrel::semantic::values::attributes {

// The refusal of the type of a dense or sparse literal: a builtin type that
// is not shaped ("elements literal must be a shaped type"; a dialect's type
// may be shaped, and is not judged), and a tensor, vector or memref with a
// dynamic dimension or no rank ("elements literal type must have static
// shape").
std::optional<std::string> elements_type_refusal(const TypeValue& type);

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
                                               std::string_view type_spelling);

// The refusal of a number in the payload of a dense or sparse literal that
// has an exponent but no fraction (`1e3`): MLIR reads an exponent only after
// a fraction, so it reads no such number ("number `1e3` has an exponent but
// no fraction"). String literals are passed over.
std::optional<std::string> exponent_refusal(std::string_view payload);

}  // namespace kavrel::semantic::values::attributes
