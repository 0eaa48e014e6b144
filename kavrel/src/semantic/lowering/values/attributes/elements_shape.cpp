#include "semantic/lowering/values/attributes/elements_shape.hpp"

#include <cstdint>
#include <format>
#include <vector>

#include "lexer/dialect_body.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

constexpr std::uint64_t BYTE_BITS = 8;

std::uint64_t whole_bytes(std::uint64_t bits) { return (bits + BYTE_BITS - 1) / BYTE_BITS; }

// The bytes one element takes in a hexadecimal payload; none for an
// element type whose payload string is no hexadecimal data.
std::optional<std::uint64_t> element_bytes(const TypeValue& element) {
  switch (element.kind()) {
    case TypeValue::Kind::Integer:
      return whole_bytes(element.get_if<TypeValue::Integer>()->width);
    case TypeValue::Kind::Index:
      return 8;
    case TypeValue::Kind::Float: {
      const auto width = float_type_width(element.get_if<TypeValue::Float>()->name);
      return width ? std::optional(whole_bytes(*width)) : std::nullopt;
    }
    case TypeValue::Kind::Complex: {
      const TypeValue* part = element.get_if<TypeValue::Complex>()->element.get();
      const bool scalar = part != nullptr && (part->kind() == TypeValue::Kind::Integer ||
                                              part->kind() == TypeValue::Kind::Float);
      const auto bytes = scalar ? element_bytes(*part) : std::nullopt;
      return bytes ? std::optional(2 * *bytes) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

const std::vector<ShapedDimension>* dimensions_of(const TypeValue& type) {
  if (const auto* tensor = type.get_if<TypeValue::Tensor>()) {
    return tensor->unranked ? nullptr : &tensor->dimensions;
  }
  if (const auto* vector = type.get_if<TypeValue::Vector>()) {
    return &vector->dimensions;
  }
  if (const auto* memref = type.get_if<TypeValue::MemRef>()) {
    return memref->unranked ? nullptr : &memref->dimensions;
  }
  return nullptr;
}

// The number of elements of a static shape, saturated at the largest
// 64-bit value (no payload is that long); none for a shape with a dynamic
// or unreadable dimension.
std::optional<std::uint64_t> element_count(const TypeValue& type) {
  const std::vector<ShapedDimension>* dimensions = dimensions_of(type);
  if (dimensions == nullptr) {
    return std::nullopt;
  }
  std::uint64_t count = 1;
  for (const ShapedDimension& dimension : *dimensions) {
    if (!dimension.size) {
      return std::nullopt;
    }
    if (*dimension.size == 0) {
      return 0;
    }
    count = count > UINT64_MAX / *dimension.size ? UINT64_MAX : count * *dimension.size;
  }
  return count;
}

// The number of bytes of `0x` and an even number of hexadecimal digits,
// read from the literal's bytes as written: an escape is no digit.
std::optional<std::uint64_t> hex_data_bytes(std::string_view text) {
  if (!text.starts_with("0x") || text.size() % 2 != 0) {
    return std::nullopt;
  }
  for (const char c : text.substr(2)) {
    if (hex_digit_value(c) < 0) {
      return std::nullopt;
    }
  }
  return (text.size() - 2) / 2;
}

}  // namespace

std::optional<std::string> elements_type_refusal(const TypeValue& type) {
  switch (type.kind()) {
    case TypeValue::Kind::Tensor:
    case TypeValue::Kind::Vector:
    case TypeValue::Kind::MemRef:
      if (element_count(type)) {
        return std::nullopt;
      }
      return std::string("elements literal type must have static shape");
    case TypeValue::Kind::Opaque:
    case TypeValue::Kind::Invalid:
      return std::nullopt;
    default:
      return std::string("elements literal must be a shaped type");
  }
}

std::optional<std::string> hex_payload_refusal(std::string_view payload, const TypeValue& type,
                                               std::string_view type_spelling) {
  const std::string_view whole = trim(payload);
  if (!whole.starts_with('"') || lexer::string_literal_end(whole, 0) != whole.size()) {
    return std::nullopt;
  }
  const TypeValue* element = shaped_element(type);
  const auto bytes_per_element = element != nullptr ? element_bytes(*element) : std::nullopt;
  if (!bytes_per_element) {
    return std::nullopt;
  }
  const auto data = hex_data_bytes(whole.substr(1, whole.size() - 2));
  if (!data) {
    return std::string("expected string containing hex digits starting with `0x`");
  }
  const auto count = element_count(type);
  if (!count || *data == *bytes_per_element ||
      (*count <= UINT64_MAX / *bytes_per_element && *data == *count * *bytes_per_element)) {
    return std::nullopt;
  }
  return std::format("elements hex data size is invalid for provided type `{}`", type_spelling);
}

std::optional<std::string> exponent_refusal(std::string_view payload) {
  std::size_t at = 0;
  while (at < payload.size()) {
    const char c = payload[at];
    if (c == '"') {
      at = lexer::string_literal_end(payload, at);
      continue;
    }
    const bool joined = at > 0 && (is_ascii_digit(payload[at - 1]) || payload[at - 1] == '.' ||
                                   payload[at - 1] == '_' || is_ascii_letter(payload[at - 1]));
    if (!is_ascii_digit(c) || joined) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < payload.size() && is_ascii_digit(payload[end])) {
      ++end;
    }
    if (end < payload.size() && (payload[end] == 'e' || payload[end] == 'E')) {
      std::size_t last = end + 1;
      while (last < payload.size() &&
             (is_ascii_digit(payload[last]) || payload[last] == '+' || payload[last] == '-')) {
        ++last;
      }
      return std::format("number `{}` has an exponent but no fraction",
                         payload.substr(at, last - at));
    }
    at = end;
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic::values::attributes
