#pragma once
// The number forms that attribute spellings are recognised by.

#include <string_view>

namespace kavrel::semantic::values::attributes {

// An optional `+` or `-`, then decimal digits whose value fits a signed
// 128-bit integer.
bool is_decimal_i128(std::string_view text);

// A decimal floating-point number: an optional sign, then digits with an
// optional `.` (a digit on at least one side) and an optional exponent, or
// `inf`, `infinity` or `nan` in any letter case.
bool is_decimal_float(std::string_view text);

// `0x` followed by hexadecimal digits of either case whose value is below
// 2^bits; a `+` may follow the `0x`.
bool is_hex_pattern_below(std::string_view text, unsigned bits);

}  // namespace kavrel::semantic::values::attributes
