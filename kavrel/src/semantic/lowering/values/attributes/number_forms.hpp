#pragma once
// The number forms that attribute spellings are recognised by.

#include <cstddef>
#include <optional>
#include <string_view>

namespace kavrel::semantic::values::attributes {

// A number's sign and what follows it. MLIR reads a `-` as a token of its
// own, so white space may follow it (`- 2` is -2); it reads no `+` at all,
// so a `+` is part of the digits, which it then spoils.
struct SignedDigits {
  bool negative = false;
  std::string_view digits;
};
SignedDigits split_sign(std::string_view text);

// An integer literal as MLIR reads one with its sign: an optional `-`, then
// decimal digits, or `0x` and hexadecimal digits of either case.
bool is_integer_literal(std::string_view text);

// An optional `-`, then decimal digits whose value fits a signed 128-bit
// integer.
bool is_decimal_i128(std::string_view text);

// A decimal floating-point number: an optional `-`, then digits with an
// optional `.` (a digit on at least one side) and an optional exponent, or
// `inf`, `infinity` or `nan` in any letter case.
bool is_decimal_float(std::string_view text);

// A float literal as MLIR's lexer reads one: an optional `-`, digits, a
// `.`, digits if any, and an optional exponent (`1.`, `1.5e-3`; never
// `1`, `.5`, `1e3`, `inf` or `nan`).
bool is_float_literal(std::string_view text);

// The number of bits that the value of hexadecimal digits needs (0 for
// zero), leading zeros aside.
std::size_t hex_active_bits(std::string_view digits);

// `0x` followed by hexadecimal digits of either case whose value is below
// 2^bits.
bool is_hex_pattern_below(std::string_view text, unsigned bits);

// The bit width of each float type name of the value vocabulary (`tf32`
// is 19 bits wide); none for any other name.
std::optional<std::size_t> float_type_width(std::string_view type);

}  // namespace kavrel::semantic::values::attributes
