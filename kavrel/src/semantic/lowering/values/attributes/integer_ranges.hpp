#pragma once
// Which integer literals an integer type holds, as MLIR reads them. A
// literal of a signless `iN` stands for its bits, read signed or unsigned,
// so it holds -2^(N-1) to 2^N - 1; `siN` holds -2^(N-1) to 2^(N-1) - 1,
// `uiN` 0 to 2^N - 1, and `index` what a signed 64-bit integer holds. MLIR
// reads a negative zero (`-0`, `-0x0`) as a value of no integer type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic::values::attributes {

struct IntegerRange {
  std::uint32_t width = 0;
  Signedness signedness = Signedness::Signless;
  bool index = false;
};

// What an integer literal without a type stands for: a signless 64-bit
// integer.
inline constexpr IntegerRange UNTYPED_INTEGER_RANGE{64, Signedness::Signless, false};

// What an integer type or `index` holds; none for every other type.
std::optional<IntegerRange> integer_range(const TypeValue& type);

// The spelling that the type after the `:` of a number stands for: the
// spelling itself, or behind a chain of type aliases (`!t = i8`) of at most
// `alias_limit` links the spelling the last one names; none when a link of
// the chain is missing.
std::optional<std::string_view> unaliased_suffix(std::string_view type,
                                                 const AliasTable& type_aliases,
                                                 std::uint64_t alias_limit);

// What the type after the `:` of a number holds, `iN`, `siN`, `uiN` or
// `index`, also behind a chain of type aliases (`!t = i8`) of at most
// `alias_limit` links; none for every other type.
std::optional<IntegerRange> integer_suffix_range(std::string_view type,
                                                 const AliasTable& type_aliases,
                                                 std::uint64_t alias_limit);

// Whether the text is an integer literal (an optional `-` and white space,
// then decimal digits or `0x` and hexadecimal digits) that the range does
// not hold, whatever its length. Any other text is out of no range.
bool is_out_of_range(std::string_view literal, IntegerRange range);

// The refusal of the first element of the values of a `dense<...>` or
// `sparse<...>` payload (a splat, nested `[...]` lists, `(re, im)` pairs)
// that is no integer of the range, as MLIR reads integer elements: a
// literal it does not hold, `true` or `false` unless the width is 1, and
// anything else, a float, a doubled sign, a `+` or a string among the
// elements. A payload that is one string literal (a hexadecimal blob) is
// not examined.
std::optional<std::string> first_element_refusal(std::string_view payload, IntegerRange range);

// The refusal of one element of such a payload, as written (`- 1`, `true`,
// `"a"`).
std::optional<std::string> integer_element_refusal(std::string_view element, IntegerRange range);

// "integer constant `{literal}` out of range for `{type}`".
std::string out_of_range_message(std::string_view literal, IntegerRange range);

// "floating point value `{literal}` not valid for `{type}`".
std::string float_value_message(std::string_view literal, IntegerRange range);

// "invalid integer element `{element}` for `{type}`".
std::string invalid_element_message(std::string_view element, IntegerRange range);

}  // namespace kavrel::semantic::values::attributes
