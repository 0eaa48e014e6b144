/*
 * Decides what form the elements of a dense or sparse literal must have and checks them one by one
 * as the literal is read. literal_element_type() sorts a type into integers, floats, strings or
 * unjudged, and value_judge() picks the matching judge from a ValueJudges. The tensor reader calls
 * judge() on a scalar, takes an empty result as acceptance, and asks no more after the first
 * refusal. IndexJudge alone gathers results, the index values that the sparse check later compares
 * with the shape.
 */
#include "semantic/lowering/values/attributes/literal_elements.hpp"

#include <format>
#include <string_view>

#include "semantic/lowering/values/attributes/integer_ranges.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/values/text_scan.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

using Numbers = LiteralElementType::Numbers;

// The elements of one scalar element type (a complex number's part).
LiteralElementType scalar_elements(const TypeValue& element) {
  switch (element.kind()) {
    case TypeValue::Kind::Integer:
    case TypeValue::Kind::Index:
      // The dereference relies on integer_range() having an answer for integer types and `index`;
      // a kind without one must not join these cases.
      return {Numbers::Integer, false, 0, *integer_range(element)};
    case TypeValue::Kind::Float: {
      const auto width = float_type_width(element.get_if<TypeValue::Float>()->name);
      if (!width) {
        return {};
      }
      return {Numbers::Float, false, static_cast<std::uint32_t>(*width), {}};
    }
    default:
      return {};
  }
}

// The value of an integer literal's digits, which a 64-bit integer holds.
std::uint64_t digits_value(std::string_view digits) {
  // Nothing here checks for overflow: callers pass at most 18 decimal or 15 hexadecimal digits,
  // which stay below 2^60, or a literal already found to fit 64 bits. `0x1f` gives 1 * 16 + 15 =
  // 31.
  const bool hex = digits.starts_with("0x");
  std::uint64_t value = 0;
  for (const char c : hex ? digits.substr(2) : digits) {
    value = hex ? value * 16 + static_cast<std::uint64_t>(hex_digit_value(c))
                : value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

LiteralElementType literal_element_type(const TypeValue& type) {
  const TypeValue* element = shaped_element(type);
  if (element == nullptr) {
    return {};
  }
  switch (element->kind()) {
    case TypeValue::Kind::Complex: {
      const TypeValue* part = element->get_if<TypeValue::Complex>()->element.get();
      LiteralElementType parts = part != nullptr ? scalar_elements(*part) : LiteralElementType{};
      // A complex type whose part is not known stays Unjudged and is not marked complex, so no
      // pair count is asked of it.
      parts.complex = parts.numbers != Numbers::Unjudged;
      return parts;
    }
    case TypeValue::Kind::Invalid:
      return {};
    case TypeValue::Kind::Integer:
    case TypeValue::Kind::Index:
    case TypeValue::Kind::Float:
      return scalar_elements(*element);
    default:
      return {Numbers::Strings, false, 0, {}};
  }
}

std::optional<std::string> FloatJudge::judge(const LiteralElement& element) {
  switch (element.token) {
    case LiteralToken::Float:
      return std::nullopt;
    case LiteralToken::Integer:
      return std::string("unexpected decimal integer literal for a floating point value");
    case LiteralToken::HexInteger:
      if (element.negative) {
        return std::string("hexadecimal float literal should not have a leading minus");
      }
      // Leading zeros do not count: for a width of 16, `0x07C00` needs 15 bits and passes, while
      // `0x10000` needs 17.
      if (hex_active_bits(element.digits.substr(2)) > width_) {
        return std::string("hexadecimal float constant out of range for type");
      }
      return std::nullopt;
    default:
      return std::string("expected floating point literal");
  }
}

std::optional<std::string> IntegerJudge::judge(const LiteralElement& element) {
  // Most elements are short integers well inside their range: their value
  // says so without the general reading of integer_element_refusal().
  const bool hex = element.token == LiteralToken::HexInteger;
  const std::size_t digits = element.digits.size() - (hex ? 2 : 0);
  if ((element.token == LiteralToken::Integer || hex) && range_.width >= 2 &&
      digits <= (hex ? 15u : 18u)) {
    const std::uint64_t value = digits_value(element.digits);
    // For width 8 this is 128. Widths above 64 take the largest value instead, because shifting a
    // 64-bit one by 64 or more is undefined.
    const std::uint64_t half = range_.width > 64 ? UINT64_MAX : std::uint64_t{1}
                                                                    << (range_.width - 1);
    // The test may be too strict but never too lax: 200 for `i8` is not below 128 and goes on to
    // the general reading, which knows the signless upper half. A negative zero goes there too,
    // through `value > 0`.
    const bool inside = element.negative
                            ? value > 0 && value <= half && range_.signedness != Signedness::Unsigned
                            : value < half;
    if (inside) {
      return std::nullopt;
    }
  }
  return integer_element_refusal(element.text, range_);
}

std::optional<std::string> StringJudge::judge(const LiteralElement& element) {
  if (element.token == LiteralToken::String) {
    return std::nullopt;
  }
  // The message quotes the digits, not the whole text, so `- 5` is reported as `5`.
  return std::format("expected string token, got {}", element.digits);
}

std::optional<std::string> IndexJudge::judge(const LiteralElement& element) {
  if (element.token != LiteralToken::Integer && element.token != LiteralToken::HexInteger) {
    return invalid_element_message(element.text, UNTYPED_INTEGER_RANGE);
  }
  // An index of at most 18 decimal or 15 hexadecimal digits fits 64 bits
  // whatever its sign; only longer ones need the general reading.
  const std::size_t digits =
      element.digits.size() - (element.token == LiteralToken::HexInteger ? 2 : 0);
  if (digits > (element.token == LiteralToken::HexInteger ? 15u : 18u) &&
      is_out_of_range(element.text, UNTYPED_INTEGER_RANGE)) {
    return out_of_range_message(element.text, UNTYPED_INTEGER_RANGE);
  }
  const std::uint64_t magnitude = digits_value(element.digits);
  // Unsigned subtraction wraps, so -1 is stored as 2^64 - 1 and lies outside every dimension.
  values_.push_back(element.negative ? 0 - magnitude : magnitude);
  return std::nullopt;
}

// The result points into `judges`, which must outlive the reading. With null the reader still
// checks the syntax but judges no element.
ElementJudge* value_judge(const LiteralElementType& element_type, ValueJudges& judges) {
  switch (element_type.numbers) {
    case Numbers::Integer:
      return &judges.integers;
    case Numbers::Float:
      return &judges.floats;
    case Numbers::Strings:
      return &judges.strings;
    default:
      return nullptr;
  }
}

}  // namespace kavrel::semantic::values::attributes
