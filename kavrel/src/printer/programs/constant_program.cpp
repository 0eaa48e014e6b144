// The typed-attribute program of `arith.constant`.
//
// The form writes the number without its type and the type once, after
// the colon, and lowering gives the type back to both: `arith.constant
// 42 : i32` holds the value `42 : i32` and the result type `i32`. So a
// number prints in this form only when it carries exactly the result's
// type, and only in a spelling that reads back as the same kind of number:
// a decimal integer, a decimal float with its point, or hexadecimal bits.
// `true` and `false` carry no type: MLIR reads them as `i1` and refuses a
// type clause after them, so a boolean constant prints without one.
// MLIR's own form puts the attribute dictionary before the value, ours
// after it; a constant with attributes beside its value stays generic so
// that both readers take the text the same way.

#include <optional>
#include <string_view>

#include "printer/programs/program_printers.hpp"

namespace kavrel::printer::programs {
namespace {

using semantic::AttributeValue;
using semantic::TypeValue;

enum class NumberForm : std::uint8_t { Decimal, DecimalFloat, Hexadecimal, Other };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) {
    ++end;
  }
  return end - at;
}

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The form of a number literal as MLIR's lexer reads it: digits; digits,
// a point, digits and an exponent; `0x` and hexadecimal digits; each after
// an optional sign.
NumberForm number_form(std::string_view text) {
  if (text.starts_with('-') || text.starts_with('+')) {
    text.remove_prefix(1);
  }
  if (text.size() > 2 && text.starts_with("0x")) {
    for (const char c : text.substr(2)) {
      if (!is_hex_digit(c)) {
        return NumberForm::Other;
      }
    }
    return NumberForm::Hexadecimal;
  }
  std::size_t at = digits_from(text, 0);
  if (at == 0) {
    return NumberForm::Other;
  }
  if (at == text.size()) {
    return NumberForm::Decimal;
  }
  if (text[at] != '.') {
    return NumberForm::Other;
  }
  at += 1 + digits_from(text, at + 1);
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
      ++at;
    }
    const std::size_t exponent = digits_from(text, at);
    if (exponent == 0) {
      return NumberForm::Other;
    }
    at += exponent;
  }
  return at == text.size() ? NumberForm::DecimalFloat : NumberForm::Other;
}

// Decimal integers of up to 38 digits fit a signed 128-bit integer, which
// lowering reads as an integer; longer ones it may read as a float.
constexpr std::size_t SAFE_DECIMAL_DIGITS = 38;

// The number of a typed number attribute (`42:i32` gives `42`) when its
// type is `type` and the number reads back as the attribute's own kind;
// `true` and `false` as they are. None for every other value.
std::optional<std::string_view> untyped_value(const AttributeValue& value, std::string_view type) {
  std::string_view text;
  switch (value.kind()) {
    case AttributeValue::Kind::Boolean:
      return value.get_if<AttributeValue::Boolean>()->value ? "true" : "false";
    case AttributeValue::Kind::Integer: text = value.get_if<AttributeValue::Integer>()->text; break;
    case AttributeValue::Kind::Float: text = value.get_if<AttributeValue::Float>()->text; break;
    case AttributeValue::Kind::WideNumber:
      text = value.get_if<AttributeValue::WideNumber>()->text.view();
      break;
    default: return std::nullopt;
  }
  // Lowering writes the value typed as `number : type`; it keeps that text
  // for a wide number and drops the blanks from the others.
  const std::string_view separator = value.kind() == AttributeValue::Kind::WideNumber ? " : " : ":";
  const std::size_t colon = text.find(separator);
  if (colon == std::string_view::npos || text.substr(colon + separator.size()) != type) {
    return std::nullopt;
  }
  const std::string_view number = text.substr(0, colon);
  const NumberForm form = number_form(number);
  const bool fits = value.kind() == AttributeValue::Kind::Integer
                        ? form == NumberForm::Decimal &&
                              number.size() - (is_digit(number.front()) ? 0 : 1) <=
                                  SAFE_DECIMAL_DIGITS
                    : value.kind() == AttributeValue::Kind::Float
                        ? form == NumberForm::DecimalFloat || form == NumberForm::Hexadecimal
                        : form == NumberForm::Hexadecimal;
  return fits ? std::optional(number) : std::nullopt;
}

}  // namespace

// constant ::= `arith.constant` value attr-dict? `:` type
bool print_arith_constant(CustomText& text) {
  const semantic::Document& document = text.document();
  const auto results = document.type_id_pool.list(text.record().results);
  const auto entries = text.entries();
  const TypeValue::Function* type = own_function_type(document, text.record());
  if (!results || results->size() != 1 || type == nullptr || !type->inputs.empty() ||
      type->results.size() != 1) {
    return false;
  }
  const TypeValue* result = document.type_value(results->front());
  const AttributeValue* value = single_attribute(document, entries, "value");
  if (entries.size() != 1 || result == nullptr || value == nullptr ||
      !(*result == type->results.front())) {
    return false;
  }
  const auto result_text = text.type_text(*result);
  const auto number = result_text ? untyped_value(*value, *result_text) : std::nullopt;
  if (!number) {
    return false;
  }
  if (value->kind() == AttributeValue::Kind::Boolean) {
    return *result_text == "i1" && text.write("arith.constant ") && text.write(*number);
  }
  return text.write("arith.constant ") && text.write(*number) && text.write(" : ") &&
         text.write(*result_text);
}

}  // namespace kavrel::printer::programs
