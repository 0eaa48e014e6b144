/*
 * Recognises the spellings of numbers and of the types that may follow them, working on the text
 * alone. Most checks peel off the sign with split_sign(), test the characters with all_of() or
 * digit_run(), and only then compute a value or a bit count. Where a value is computed, each step
 * is tested against a bound, so a literal of any length can be given. The functions that take a
 * whole attribute split it at the first `:` and judge number and type separately.
 */
#include "semantic/lowering/values/attributes/number_forms.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <utility>

#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/attributes/integer_ranges.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

// Unsigned, so that it can hold 2^127, the magnitude of the lowest signed 128-bit integer.
// `__extension__` keeps pedantic builds from warning about the non-standard type.
__extension__ using Wide = unsigned __int128;

bool all_of(std::string_view text, bool (*accepts)(char)) {
  // Empty text fails, which is what refuses a lone `-`, a `0x` without digits and an `i` without a
  // width.
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (!accepts(c)) {
      return false;
    }
  }
  return true;
}

bool digit(char c) { return is_ascii_digit(c); }
// hex_digit_value() is negative for a character that is no hexadecimal digit, and 0 is a valid
// digit.
bool hex_digit(char c) { return hex_digit_value(c) >= 0; }

// Folds only ASCII letters of `text`; `lower` must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

std::size_t digit_run(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_ascii_digit(text[end])) {
    ++end;
  }
  return end - at;
}

// Whether `text` ends at `at` or holds just an exponent there (`e-3`,
// `E+10`, `e7`): the tail of a decimal float literal.
bool ends_with_exponent(std::string_view text, std::size_t at) {
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    const std::size_t exponent = digit_run(text, at);
    // Once an `e` is seen digits must follow, so `1.5e` and `1.5e+` are refused.
    if (exponent == 0) {
      return false;
    }
    at += exponent;
  }
  return at == text.size();
}

// The value of a decimal digit string, or none past `limit`.
bool decimal_at_most(std::string_view digits, Wide limit) {
  Wide value = 0;
  for (const char c : digits) {
    const auto d = static_cast<unsigned>(c - '0');
    // Tests value * 10 + d > limit without computing the product, which could overflow. With limit
    // 255 and value 25, the digit 5 passes as (255 - 5) / 10 is 25, and 6 fails as 249 / 10 is 24.
    // The limit must be at least 9, or the subtraction wraps.
    if (value > (limit - d) / 10) {
      return false;
    }
    value = value * 10 + d;
  }
  return true;
}

// Whether the width digits of an integer type fit 32 bits.
bool is_integer_type_name(std::string_view type) {
  std::string_view digits;
  if (type.starts_with("si") || type.starts_with("ui")) {
    digits = type.substr(2);
  } else if (type.starts_with('i')) {
    digits = type.substr(1);
  } else {
    return false;
  }
  // The order matters: decimal_at_most() subtracts '0' from each character and relies on all_of()
  // having let through digits only.
  return all_of(digits, digit) && decimal_at_most(digits, 0xFFFFFFFFu);
}

}  // namespace

std::optional<std::size_t> float_type_width(std::string_view type) {
  static constexpr std::pair<std::string_view, std::size_t> WIDTHS[] = {
      {"f16", 16},        {"bf16", 16},          {"f32", 32},        {"f64", 64},
      {"f80", 80},        {"f128", 128},         {"tf32", 19},       {"f4E2M1FN", 4},
      {"f6E2M3FN", 6},    {"f6E3M2FN", 6},       {"f8E4M3", 8},      {"f8E5M2", 8},
      {"f8E3M4", 8},      {"f8E4M3FN", 8},       {"f8E8M0FNU", 8},   {"f8E5M2FNUZ", 8},
      {"f8E4M3FNUZ", 8},  {"f8E4M3B11FNUZ", 8},
  };
  for (const auto& [name, width] : WIDTHS) {
    if (name == type) {
      return width;
    }
  }
  return std::nullopt;
}

// Takes off one `-` only; in `--1` the second stays in the digits, where the digit tests refuse
// it. The digits are a view into `text`.
SignedDigits split_sign(std::string_view text) {
  if (!text.starts_with('-')) {
    return {false, text};
  }
  return {true, trim_start(text.substr(1))};
}

bool is_integer_literal(std::string_view text) {
  const std::string_view digits = split_sign(text).digits;
  // Only a lower-case `0x` opens a hexadecimal literal; `0X1F` is tested as decimal and fails at
  // the `X`.
  return digits.starts_with("0x") ? all_of(digits.substr(2), hex_digit) : all_of(digits, digit);
}

bool is_decimal_i128(std::string_view text) {
  const auto [negative, digits] = split_sign(text);
  if (!all_of(digits, digit)) {
    return false;
  }
  // The negative side reaches one further: 2^127 with a sign, 2^127 - 1 without.
  const Wide largest = (Wide{1} << 127) - (negative ? 0 : 1);
  return decimal_at_most(digits, largest);
}

bool is_decimal_float(std::string_view text) {
  text = split_sign(text).digits;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
      equals_ignoring_case(text, "nan")) {
    return true;
  }
  std::size_t at = digit_run(text, 0);
  std::size_t mantissa_digits = at;
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = digit_run(text, at + 1);
    mantissa_digits += fraction;
    at += 1 + fraction;
  }
  // A digit on either side of the point is enough: `.5` and `5.` pass, a lone `.` does not. A
  // plain `12` passes as well, so this does not tell floats from integers.
  if (mantissa_digits == 0) {
    return false;
  }
  return ends_with_exponent(text, at);
}

bool is_hex_pattern_below(std::string_view text, unsigned bits) {
  if (!text.starts_with("0x")) {
    return false;
  }
  const std::string_view digits = text.substr(2);
  if (!all_of(digits, hex_digit)) {
    return false;
  }
  Wide value = 0;
  // `bits` must be at most 124: a value below 2^124 can still take one more hexadecimal digit
  // within 128 bits before it is compared.
  const Wide bound = Wide{1} << bits;
  for (const char c : digits) {
    value = value * 16 + static_cast<unsigned>(hex_digit_value(c));
    if (value >= bound) {
      return false;
    }
  }
  return true;
}

bool dense_integer_literal_is_valid(std::string_view type, std::string_view literal) {
  const auto element = dense_integer_element(type);
  if (!element || !is_integer_literal(literal)) {
    return false;
  }
  // MLIR reads an element as it reads an integer attribute of the type,
  // except that an unsigned element may be negative: it stores the bits.
  const auto [width, is_signed] = *element;
  // `ui8` is read as signless, so -1 and 255 both pass; `si8` ends at 127.
  const IntegerRange range{static_cast<std::uint32_t>(width),
                           is_signed ? Signedness::Signed : Signedness::Signless, false};
  return !is_out_of_range(literal, range);
}

std::optional<std::pair<std::size_t, bool>> dense_integer_element(std::string_view type) {
  bool is_signed = false;
  std::string_view digits;
  if (type.starts_with("si") || type.starts_with("ui")) {
    is_signed = type.front() == 's';
    digits = type.substr(2);
  } else if (type.starts_with('i')) {
    digits = type.substr(1);
  } else {
    return std::nullopt;
  }
  // MLIR's own bound on integer widths.
  constexpr std::size_t MAX_WIDTH = 16777215;
  // Bounding the width first keeps the sum below from overflowing.
  if (!all_of(digits, digit) || !decimal_at_most(digits, MAX_WIDTH)) {
    return std::nullopt;
  }
  std::size_t width = 0;
  for (const char c : digits) {
    width = width * 10 + static_cast<std::size_t>(c - '0');
  }
  // Elements are stored whole bytes each; `i1` holds booleans instead.
  if (width % 8 != 0) {
    return std::nullopt;
  }
  return std::pair{width, is_signed};
}

std::optional<std::size_t> dense_float_element_width(std::string_view type) {
  const auto width = float_type_width(type);
  // Leaves out the widths that fill no whole bytes, such as the 19 bits of `tf32` and the 4 and 6
  // bit floats.
  return width && *width % 8 == 0 ? width : std::nullopt;
}

bool is_valid_wide_number(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::string_view number = trim(text.substr(0, colon));
  if (!is_integer_literal(number)) {
    return false;
  }
  // Without a type only a hexadecimal literal is wide: a decimal one is an
  // integer or, past 128 bits, a float.
  if (colon == std::string_view::npos) {
    return split_sign(number).digits.starts_with("0x");
  }
  const std::string_view type = trim(text.substr(colon + 1));
  // Only the form counts here: `300 : i8` passes, since the value is not compared with the width.
  return type == "index" || (type.size() >= 2 && is_integer_type_name(type));
}

bool is_valid_hex_float_attribute(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  const std::string_view number = trim(text.substr(0, colon));
  const auto width = float_type_width(trim(text.substr(colon + 1)));
  if (!number.starts_with("0x") || !width) {
    return false;
  }
  // MLIR reads the digits as the bit pattern of the type: leading zeros
  // are allowed, set bits beyond its width are not.
  const std::string_view pattern = number.substr(2);
  // all_of() must come first, because hex_active_bits() takes a leading character that is no digit
  // for zero.
  return all_of(pattern, hex_digit) && hex_active_bits(pattern) <= *width;
}

std::size_t hex_active_bits(std::string_view digits) {
  // Keeps the last digit, so `000` becomes `0` and needs 0 bits. `01F` becomes `1F`: 4 for the `F`
  // and 1 for the leading 1 make 5.
  while (digits.size() > 1 && digits.front() == '0') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return 0;
  }
  const auto leading = static_cast<unsigned>(std::max(hex_digit_value(digits.front()), 0));
  return 4 * (digits.size() - 1) + static_cast<std::size_t>(std::bit_width(leading));
}

bool is_float_literal(std::string_view text) {
  text = split_sign(text).digits;
  const std::size_t integral = digit_run(text, 0);
  if (integral == 0 || integral >= text.size() || text[integral] != '.') {
    return false;
  }
  // The fraction may be empty: for `1.` this is 2, the end of the text.
  std::size_t at = integral + 1 + digit_run(text, integral + 1);
  return ends_with_exponent(text, at);
}

}  // namespace kavrel::semantic::values::attributes
