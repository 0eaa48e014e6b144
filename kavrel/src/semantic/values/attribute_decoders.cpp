// Reading plain data out of attribute values on demand: numbers from their
// text, strings from their literal, and the spellings of children from the
// text an attribute was written with.

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "semantic/values/attributes.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"
#include "support/utf8.hpp"

namespace kavrel::semantic {
namespace {

using values::hex_digit_value;
using values::is_ascii_digit;

// Folds only `text`, and only its ASCII letters, so `lower_word` must already be in lower case.
// "INF" matches "inf".
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower_word[i]) {
      return false;
    }
  }
  return true;
}

// The parts of a decimal number: digits with an optional `.` and an
// optional exponent.
struct DecimalShape {
  // Both views point into the text that was read, so it must outlive the shape. Zeros are kept,
  // because magnitude_above_one counts positions.
  std::string_view integer_digits;
  std::string_view fraction_digits;
  std::int64_t exponent = 0;  // saturated
};

// Accepts unsigned numbers and must consume the whole text: "12.5e-3" gives "12", "5" and -3. The
// caller takes any sign off first.
std::optional<DecimalShape> read_decimal_shape(std::string_view text) {
  DecimalShape shape;
  std::size_t i = 0;
  while (i < text.size() && is_ascii_digit(text[i])) {
    ++i;
  }
  shape.integer_digits = text.substr(0, i);
  if (i < text.size() && text[i] == '.') {
    const std::size_t start = ++i;
    while (i < text.size() && is_ascii_digit(text[i])) {
      ++i;
    }
    shape.fraction_digits = text.substr(start, i - start);
  }
  // One side of the point may be empty, so "5." and ".5" pass while "." does not.
  if (shape.integer_digits.empty() && shape.fraction_digits.empty()) {
    return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negative = text[i] == '-';
      ++i;
    }
    const std::size_t start = i;
    std::int64_t exponent = 0;
    while (i < text.size() && is_ascii_digit(text[i])) {
      // Capping after every digit keeps the next multiplication far inside 64 bits, however many
      // digits the exponent has.
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
      ++i;
    }
    // An `e` without digits after it makes the whole number unreadable.
    if (i == start) {
      return std::nullopt;
    }
    shape.exponent = negative ? -exponent : exponent;
  }
  if (i != text.size()) {
    return std::nullopt;
  }
  return shape;
}

// Whether a number that does not fit a double is too large (rather than
// too small): the position of its first significant digit decides.
bool magnitude_above_one(const DecimalShape& shape) {
  const std::size_t first = shape.integer_digits.find_first_not_of('0');
  if (first != std::string_view::npos) {
    // Counts the integer digits from the first nonzero one. For "12e400" this is 2, and 2 + 400 is
    // above zero, so the number is too large.
    const auto digits = static_cast<std::int64_t>(shape.integer_digits.size() - first);
    return digits + shape.exponent > 0;
  }
  const std::size_t zeros = shape.fraction_digits.find_first_not_of('0');
  // Counts the zeros between the point and the first significant digit. For "0.001e-400" this is
  // 2, and -400 - 2 is below zero, so the number is too small.
  const auto leading = static_cast<std::int64_t>(
      zeros == std::string_view::npos ? shape.fraction_digits.size() : zeros);
  return shape.exponent - leading > 0;
}

// Reads a decimal number or one of the words for infinity and NaN. The sign is set aside first and
// applied at the end, so "+1.5" is accepted although from_chars takes no plus, and "-0.0" keeps
// its negative zero.
std::optional<double> read_decimal_float(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  double value = 0;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // The shape check comes before from_chars, which by itself would accept a second minus sign or
    // stop early at trailing text. The shape is also needed if the value is out of range.
    const auto shape = read_decimal_shape(text);
    if (!shape) {
      return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves `value` untouched when the result is out of range, so it is chosen here:
    // "1e400" becomes infinity and "1e-400" becomes zero.
    if (error == std::errc::result_out_of_range) {
      value = magnitude_above_one(*shape) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc() || end != text.data() + text.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

// `digits` read as an unsigned hex number of exactly `count` characters; the
// first may be `+`.
std::optional<std::uint64_t> read_hex_pattern(std::string_view digits, std::size_t count) {
  // A leading plus counts towards `count`, so "+123" passes for 4 with just three digits. `count`
  // must be above zero, since front() is read next.
  if (digits.size() != count) {
    return std::nullopt;
  }
  if (digits.front() == '+') {
    digits.remove_prefix(1);
  }
  std::uint64_t bits = 0;
  for (const char c : digits) {
    const int digit = hex_digit_value(c);
    if (digit < 0) {
      return std::nullopt;
    }
    // Each digit takes four bits, so the 16 characters asked for with f64 exactly fill the
    // integer.
    bits = (bits << 4) | static_cast<std::uint64_t>(digit);
  }
  return bits;
}

// The type fixes both how many characters the pattern must have and how its bits are read. A type
// other than these four, including an empty one, gives none.
std::optional<double> read_hex_float(std::string_view pattern, std::string_view type) {
  if (type == "bf16") {
    const auto bits = read_hex_pattern(pattern, 4);
    // A bf16 pattern is the upper half of an f32 pattern: "4000" shifts to 0x40000000, which is
    // 2.0.
    return bits ? std::optional<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*bits << 16)))
                : std::nullopt;
  }
  if (type == "f16") {
    const auto bits = read_hex_pattern(pattern, 4);
    return bits ? std::optional<double>(decode_f16(static_cast<std::uint16_t>(*bits)))
                : std::nullopt;
  }
  if (type == "f32") {
    const auto bits = read_hex_pattern(pattern, 8);
    return bits ? std::optional<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*bits)))
                : std::nullopt;
  }
  if (type == "f64") {
    const auto bits = read_hex_pattern(pattern, 16);
    return bits ? std::optional<double>(std::bit_cast<double>(*bits)) : std::nullopt;
  }
  return std::nullopt;
}

// The text of the first piece whose key (the text before its first `=`,
// trimmed) is `name`: what follows the `=`, trimmed.
std::optional<std::string> entry_value_spelling(const std::vector<std::string_view>& pieces,
                                                std::string_view name) {
  for (const std::string_view piece : pieces) {
    // A piece without `=` is passed over, so an entry written as a bare name has no value
    // spelling.
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos && values::trim(piece.substr(0, equals)) == name) {
      return std::string(values::trim(piece.substr(equals + 1)));
    }
  }
  return std::nullopt;
}

}  // namespace

// Widens a half-precision pattern of one sign bit, five exponent bits and ten fraction bits. Every
// such value fits a double exactly.
double decode_f16(std::uint16_t bits) {
  const bool negative = (bits & 0x8000) != 0;
  const int exponent = (bits >> 10) & 0x1F;
  const int fraction = bits & 0x3FF;
  double value = 0;
  if (exponent == 0) {
    // Exponent zero has no implied leading one, so a fraction of 1 gives 2^-24 and a fraction of 0
    // gives zero.
    value = std::ldexp(static_cast<double>(fraction), -24);
  } else if (exponent == 31) {
    // Any nonzero fraction gives the same quiet NaN; its payload bits are not carried over.
    value = fraction == 0 ? std::numeric_limits<double>::infinity()
                          : std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
  } else {
    // For 0x3C00 the exponent is 15 and the fraction 0, giving 1.0 * 2^0 = 1.0.
    value = std::ldexp(1.0 + fraction / 1024.0, exponent - 15);
  }
  return negative ? -value : value;
}

// Returns the digits as text with their radix, so a number of any width survives. "-0x1F : i32"
// gives "-1F" and 16. The digits themselves are not checked here.
std::optional<std::pair<std::string, std::uint32_t>> AttributeValue::decoded_integer() const {
  std::string_view text;
  if (const auto* integer = get_if<Integer>()) {
    text = integer->text;
  } else if (const auto* wide = get_if<WideNumber>()) {
    text = wide->text.view();
    // The result is handed out as text, so wide bytes that are not valid UTF-8 give none.
    if (support::first_invalid_utf8(text).has_value()) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // Without a colon, find returns npos and substr keeps the whole text.
  const std::string_view number = values::trim(text.substr(0, text.find(':')));
  std::string_view digits = number;
  // All leading signs are dropped, but the minus put back below depends on the first character
  // alone. A plus does not appear in the result.
  while (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  std::uint32_t radix = 10;
  if (digits.size() >= 2 && digits.starts_with("0x")) {
    digits.remove_prefix(2);
    radix = 16;
  }
  std::string result = number.starts_with('-') ? "-" : "";
  result += digits;
  return std::pair{std::move(result), radix};
}

// Only hex patterns need the type after the colon: "0x4000 : f16" gives 2.0, while "0x4000" alone
// gives none. A decimal such as "0.1 : f32" is read as a double and not rounded to f32.
std::optional<double> AttributeValue::decoded_float() const {
  const auto* number = get_if<Float>();
  if (number == nullptr) {
    return std::nullopt;
  }
  const std::string_view text = number->text;
  const std::size_t colon = text.find(':');
  const std::string_view value = values::trim(text.substr(0, colon));
  const std::string_view type =
      colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
  // A signed hex text does not start with "0x", so it takes the decimal path and is refused there
  // at the `x`.
  if (value.size() < 2 || !value.starts_with("0x")) {
    return read_decimal_float(value);
  }
  return read_hex_float(value.substr(2), values::trim(type));
}

std::optional<std::string> AttributeValue::decoded_string() const {
  const auto* string = get_if<String>();
  return string == nullptr ? std::nullopt : decode_mlir_bytes(string->text);
}

// Gives one entry per child, in the order of the stored children, with none where no text can be
// found. A kind of attribute without children here gives an empty list.
std::vector<std::optional<std::string>> AttributeValue::child_spellings(
    std::string_view spelling) const {
  std::vector<std::optional<std::string>> children;
  if (const auto* array = get_if<Array>()) {
    const auto pieces = split_attribute_elements(spelling, '[', ']');
    children.reserve(array->elements.size());
    for (std::size_t i = 0; i < array->elements.size(); ++i) {
      // The pieces come from the text and the count from the value, so the two can differ.
      // Elements beyond the last piece get none.
      if (pieces && i < pieces->size()) {
        children.emplace_back(std::string((*pieces)[i]));
      } else {
        children.emplace_back();
      }
    }
  } else if (const auto* dense = get_if<DenseArray>()) {
    children.reserve(dense->elements.size());
    // Dense arrays take their spellings from the stored elements, not from `spelling`. Packed ones
    // hand out the text directly, without an AttributeValue for each.
    if (dense->elements.packed()) {
      dense->elements.each_spelling([&](std::string_view member) {
        children.emplace_back(std::string(member));
        return true;
      });
      return children;
    }
    for (const AttributeValue& element : dense->elements.values()) {
      if (const auto* integer = element.get_if<Integer>()) {
        children.emplace_back(integer->text);
      } else if (const auto* number = element.get_if<Float>()) {
        children.emplace_back(number->text);
      } else if (const auto* flag = element.get_if<Boolean>()) {
        children.emplace_back(flag->value ? "true" : "false");
      } else {
        children.emplace_back();
      }
    }
  } else if (const auto* dictionary = get_if<Dictionary>()) {
    const auto pieces = split_attribute_elements(spelling, '{', '}');
    children.reserve(dictionary->entries.size());
    // Entries are matched to pieces by name, so the text may list them in another order than the
    // value does.
    for (const DictionaryEntry& entry : dictionary->entries) {
      if (!pieces || pieces->empty()) {
        children.emplace_back();
      } else {
        children.push_back(entry_value_spelling(*pieces, entry.name));
      }
    }
  }
  return children;
}

// Splits a bracketed list at its outermost commas: "[1, [2, 3], 4]" gives "1", "[2, 3]" and "4".
// The pieces are views into `text`, which must outlive them. Text not enclosed in `open` and
// `close` gives none.
std::optional<std::vector<std::string_view>> split_attribute_elements(std::string_view text,
                                                                      char open, char close) {
  text = values::trim(text);
  if (text.size() < 2 || text.front() != open || text.back() != close) {
    return std::nullopt;
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::vector<std::string_view> pieces;
  // Returns before the loop, since the final push would otherwise make one empty piece out of
  // "[]".
  if (values::trim(inner).empty()) {
    return pieces;
  }
  std::string closers;  // the expected closing characters, innermost last
  values::LiteralTracker literals;
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // Characters claimed by the tracker do not reach the switch, so commas and brackets among them
    // neither split nor nest.
    if (literals.skips(inner, i)) {
      continue;
    }
    switch (c) {
      case '(':
        closers.push_back(')');
        break;
      case '[':
        closers.push_back(']');
        break;
      case '{':
        closers.push_back('}');
        break;
      case '<':
        closers.push_back('>');
        break;
      case '-':
        // An arrow is one unit: its `>` closes nothing.
        if (i + 1 < inner.size() && inner[i + 1] == '>') {
          // Steps over the `>` too. In "x<() -> i1, 2>" it would otherwise close the `<`, and the
          // comma would split the element in two.
          ++i;
        }
        break;
      case ')':
      case ']':
      case '}':
      case '>':
        // A closer that does not match the innermost open bracket is ignored, and the split goes
        // on at the same depth.
        if (!closers.empty() && closers.back() == c) {
          closers.pop_back();
        }
        break;
      case ',':
        // A comma inside open brackets belongs to the current piece, so only one at depth zero
        // ends it.
        if (closers.empty()) {
          pieces.push_back(values::trim(inner.substr(piece_start, i - piece_start)));
          piece_start = i + 1;
        }
        break;
      default:
        break;
    }
  }
  // The last piece has no comma after it and is added here. A trailing comma therefore leaves an
  // empty piece: "[1,]" gives "1" and "".
  pieces.push_back(values::trim(inner.substr(piece_start)));
  return pieces;
}

}  // namespace kavrel::semantic
