// The typed-attribute program of `arith.constant`.

#include <optional>
#include <string>
#include <string_view>

#include "semantic/lowering/registered/assembly_program_lowering.hpp"
#include "semantic/lowering/registered/shape_lowering.hpp"
#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using values::is_ascii_digit;
using values::trim;

constexpr std::string_view CONSTANT_NAME = "arith.constant";

enum class ValueClass { Integer, Float, Other };

// The number after its `-` and any white space, which MLIR allows there;
// MLIR reads no `+`, so a value that begins with one is no number.
std::string_view without_sign(std::string_view text) {
  return text.starts_with('-') ? values::trim_start(text.substr(1)) : text;
}

std::size_t digit_run(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_ascii_digit(text[end])) {
    ++end;
  }
  return end - at;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != lower[i]) {
      return false;
    }
  }
  return true;
}

// A decimal floating-point literal: digits with an optional fraction and
// exponent, or inf, infinity or nan in any case, after an optional sign.
bool is_decimal_float(std::string_view text) {
  const std::string_view body = without_sign(text);
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity") ||
      equals_ignoring_case(body, "nan")) {
    return true;
  }
  std::size_t at = 0;
  std::size_t digits = digit_run(body, at);
  at += digits;
  if (at < body.size() && body[at] == '.') {
    ++at;
    const std::size_t fraction = digit_run(body, at);
    digits += fraction;
    at += fraction;
  }
  if (digits == 0) {
    return false;
  }
  if (at < body.size() && (body[at] == 'e' || body[at] == 'E')) {
    ++at;
    if (at < body.size() && (body[at] == '+' || body[at] == '-')) {
      ++at;
    }
    const std::size_t exponent = digit_run(body, at);
    if (exponent == 0) {
      return false;
    }
    at += exponent;
  }
  return at == body.size();
}

// Decimal digits of any length are an integer: its type holds it or the
// value's own reading refuses it as out of range.
ValueClass classify_value(std::string_view value) {
  const std::string_view digits = without_sign(value);
  if (!digits.empty() && digit_run(digits, 0) == digits.size()) {
    return ValueClass::Integer;
  }
  return is_decimal_float(value) ? ValueClass::Float : ValueClass::Other;
}

bool is_boolean(std::string_view value) { return value == "true" || value == "false"; }

// Whether the value reads as a typed attribute once its type follows it:
// numbers (hexadecimal integers too) and elements literals.
bool takes_type(std::string_view value, ValueClass value_class) {
  if (value_class != ValueClass::Other) {
    return true;
  }
  const std::string_view digits = without_sign(value);
  if (digits.size() > 2 && digits.starts_with("0x")) {
    return true;
  }
  for (const std::string_view keyword : {"dense<", "sparse<", "dense_resource<"}) {
    if (value.starts_with(keyword)) {
      return value.find(':') == std::string_view::npos;
    }
  }
  return false;
}

// `{value} : {type}`, unless the value needs or has no type of its own.
std::string typed_value(std::string_view value, ValueClass value_class, std::string_view type) {
  std::string spelling(value);
  if (takes_type(value, value_class)) {
    spelling += " : ";
    spelling += type;
  }
  return spelling;
}

// A constant of `type` holding `value`, spelled as given.
RegisteredLowering constant_of(std::string_view type, std::string value) {
  RegisteredLowering lowering;
  lowering.result_types.emplace_back(type);
  lowering.function_type = "() -> ";
  lowering.function_type += type;
  lowering.attributes.emplace_back("value", std::move(value));
  return lowering;
}

// The type MLIR gives a number written without one: i64 to an integer
// literal (decimal, or `0x` and hexadecimal digits), f64 to a float literal
// (digits, a point, digits if any and an exponent if any). None for any
// other value (`1e3`, `inf` and `.5` are no number literals).
std::optional<std::string_view> untyped_number_type(std::string_view value) {
  if (values::attributes::is_integer_literal(value)) {
    return "i64";
  }
  if (values::attributes::is_float_literal(value)) {
    return "f64";
  }
  return std::nullopt;
}

std::string_view before_brace(std::string_view text) {
  return trim(text.substr(0, text.find('{')));
}

}  // namespace

std::optional<RegisteredLowering> lower_typed_attribute(const RegisteredLoweringContext& context) {
  const auto after = text_after_name(context.text_without_location, CONSTANT_NAME);
  if (!after) {
    return std::nullopt;
  }
  const std::string_view rest = trim(*after);
  const auto colon = last_top_level_colon(rest);
  if (!colon) {
    const std::string_view value = before_brace(rest);
    if (is_boolean(value)) {
      return constant_of("i1", std::string(value));
    }
    if (const auto type = untyped_number_type(value)) {
      return constant_of(*type, typed_value(value, classify_value(value), *type));
    }
    return std::nullopt;
  }
  const std::string_view value = before_brace(rest.substr(0, *colon));
  const std::string_view type = trim(rest.substr(*colon + 1));
  if (value.empty() || type.empty()) {
    return std::nullopt;
  }
  // The type is the result's whatever the value: a value the type does not
  // hold (`1 : f32`, `1.5 : i32`) is refused by its own reading, as MLIR
  // refuses it.
  return constant_of(type, typed_value(value, classify_value(value), type));
}

}  // namespace kavrel::semantic::lowering
