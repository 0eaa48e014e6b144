// The typed-attribute program of `arith.constant`.

#include <string>
#include <string_view>

#include "parser/parse_limits.hpp"
#include "semantic/lowering/registered/assembly_program_lowering.hpp"
#include "semantic/lowering/registered/shape_lowering.hpp"
#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using values::is_ascii_digit;
using values::trim;

constexpr std::string_view CONSTANT_NAME = "arith.constant";

enum class ValueClass { Integer, Float, Other };
enum class TypeClass { Integer, Float, Other };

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

TypeClass classify_type_value(const TypeValue& type) {
  switch (type.kind()) {
    case TypeValue::Kind::Integer:
    case TypeValue::Kind::Index:
      return TypeClass::Integer;
    case TypeValue::Kind::Float:
      return TypeClass::Float;
    default:
      return TypeClass::Other;
  }
}

// What the type spelling names, through the file's type aliases. Only an
// alias can name a scalar type without spelling it, and only through a
// chain of aliases that ends in the scalar's spelling; the chain is
// followed without expanding anything else, so that a type built of
// aliases naming aliases costs no more than its chain.
TypeClass classify_type(std::string_view type, FileAliases& aliases) {
  if (const auto scalar = values::types::scalar_type(type)) {
    return classify_type_value(*scalar);
  }
  const std::uint64_t limit = parser::ParseLimits{}.max_alias_expansion_depth;
  std::string_view spelling = trim(type);
  for (std::uint64_t followed = 0; spelling.starts_with('!'); ++followed) {
    // `!dialect.name` and `!name<...>` are types of their own, not aliases;
    // a name that is also an attribute alias names no type.
    if (spelling.find_first_of(".<") != std::string_view::npos || followed >= limit ||
        aliases.attribute_aliases().find_twin('#', spelling) != nullptr) {
      return TypeClass::Other;
    }
    const values::AliasDefinition* definition = aliases.type_aliases().find(spelling);
    if (definition == nullptr) {
      return TypeClass::Other;
    }
    spelling = trim(definition->value);
    if (const auto scalar = values::types::scalar_type(spelling)) {
      return classify_type_value(*scalar);
    }
  }
  return TypeClass::Other;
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

RegisteredLowering boolean_constant(std::string_view value) {
  RegisteredLowering lowering;
  lowering.result_types.emplace_back("i1");
  lowering.function_type = "() -> i1";
  lowering.attributes.emplace_back("value", std::string(value));
  return lowering;
}

std::string_view before_brace(std::string_view text) {
  return trim(text.substr(0, text.find('{')));
}

}  // namespace

std::optional<RegisteredLowering> lower_typed_attribute(const RegisteredLoweringContext& context,
                                                        FileAliases& aliases) {
  const auto after = text_after_name(context.text_without_location, CONSTANT_NAME);
  if (!after) {
    return std::nullopt;
  }
  const std::string_view rest = trim(*after);
  const auto colon = last_top_level_colon(rest);
  if (!colon) {
    const std::string_view value = before_brace(rest);
    if (is_boolean(value)) {
      return boolean_constant(value);
    }
    return std::nullopt;
  }
  const std::string_view value = before_brace(rest.substr(0, *colon));
  const std::string_view type = trim(rest.substr(*colon + 1));
  if (value.empty() || type.empty()) {
    return std::nullopt;
  }
  const ValueClass value_class = classify_value(value);
  bool keeps_type = true;
  if (value_class != ValueClass::Other) {
    // A float value of an integer type keeps the type, so that the value's
    // own reading says what is wrong with it.
    const TypeClass type_class = classify_type(type, aliases);
    keeps_type = value_class == ValueClass::Integer
                     ? type_class == TypeClass::Integer
                     : type_class == TypeClass::Float || type_class == TypeClass::Integer;
  }
  RegisteredLowering lowering;
  if (keeps_type) {
    lowering.result_types.emplace_back(type);
  }
  lowering.function_type = "() -> ";
  lowering.function_type += type;
  lowering.attributes.emplace_back("value", typed_value(value, value_class, type));
  return lowering;
}

}  // namespace kavrel::semantic::lowering
