/*
 * Works out whether the type of an elements literal may be one and whether its payload fits it,
 * giving back a message text, or nothing when there is no complaint. The type checks and the
 * payload checks are separate entry points that share `dimensions_of` and `element_count`, so
 * static shape and size mean the same in both. A payload that is one string goes through
 * `hex_payload_refusal` to a byte count, while other payloads are read by `dense_literal_refusal`
 * and compared with the type's shape. Both payload paths first ask `past_parser_payload_bytes` and
 * stay silent when it holds. No state is kept between calls.
 */
#include "semantic/lowering/values/attributes/elements_shape.hpp"

#include <algorithm>
#include <cstdint>
#include <format>
#include <iterator>
#include <vector>

#include "lexer/dialect_body.hpp"
#include "semantic/lowering/values/attributes/integer_ranges.hpp"
#include "semantic/lowering/values/attributes/literal_elements.hpp"
#include "semantic/lowering/values/attributes/number_forms.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

constexpr std::uint64_t BYTE_BITS = 8;

// Rounds up, so `i1` takes one byte and `i9` takes (9 + 7) / 8 = 2.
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
      // A float type without a known width gives none, and its payload string is then not measured
      // at all.
      return width ? std::optional(whole_bytes(*width)) : std::nullopt;
    }
    case TypeValue::Kind::Complex: {
      const TypeValue* part = element.get_if<TypeValue::Complex>()->element.get();
      // Only integer and float parts count, so a complex of `index` or of another complex gives
      // none and the recursion goes one level deep at most. The part is rounded to bytes before
      // doubling: `complex<i1>` takes 2 bytes, not 1.
      const bool scalar = part != nullptr && (part->kind() == TypeValue::Kind::Integer ||
                                              part->kind() == TypeValue::Kind::Float);
      const auto bytes = scalar ? element_bytes(*part) : std::nullopt;
      return bytes ? std::optional(2 * *bytes) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// The dialect types that MLIR makes shaped, by name: an elements literal
// may have one as its type, as it may a tensor, vector or memref. The two
// of the test dialect are there because mlir-opt registers that dialect
// too. MLIR refuses every other dialect type as an elements literal's.
constexpr std::string_view SHAPED_DIALECT_TYPES[] = {
    "emitc.array",      "spirv.arm.tensor", "spirv.coopmatrix", "spirv.matrix",
    "test.test_memref", "test.test_tensor", "x86.amx.tile",     "xegpu.mem_desc",
    "xegpu.tensor_desc",
};

// Whether the type is one of the shaped dialect types (`!emitc.array<2xi32>`).
bool is_shaped_dialect_type(const TypeValue& type) {
  const auto* opaque = type.get_if<TypeValue::Opaque>();
  if (opaque == nullptr) {
    return false;
  }
  // Reduces the spelling to its bare name: `!emitc.array<2xi32>` loses the `!`, then everything
  // from `<`, leaving `emitc.array`. A spelling without `<` is compared whole, because `find` then
  // returns `npos`.
  std::string_view name = trim(opaque->text.view());
  name.remove_prefix(name.starts_with('!') ? 1 : 0);
  name = trim(name.substr(0, name.find('<')));
  return std::ranges::find(SHAPED_DIALECT_TYPES, name) != std::end(SHAPED_DIALECT_TYPES);
}

// Null means no rank, or a type that is no tensor, vector or memref. A ranked type of no
// dimensions gives an empty list instead, so callers must test the pointer and not emptiness. The
// list belongs to `type` and must not outlive it.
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

// The number of bytes of `0x` and an even number of hexadecimal digits,
// read from the literal's bytes as written: an escape is no digit.
std::optional<std::uint64_t> hex_data_bytes(std::string_view text) {
  // The prefix has two characters, so an even total means an even number of digits. A bare `0x`
  // passes and counts as zero bytes.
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
    // Returning at once also keeps zero out of the division below, and makes the count 0 even
    // after earlier dimensions have saturated it.
    if (*dimension.size == 0) {
      return 0;
    }
    // The division tests for overflow before multiplying: two dimensions of 2^32 would wrap to 0,
    // but saturate instead. A saturated count stays so through later nonzero dimensions. A type of
    // no dimensions keeps the initial 1.
    count = count > UINT64_MAX / *dimension.size ? UINT64_MAX : count * *dimension.size;
  }
  return count;
}

std::optional<std::string> elements_type_refusal(const TypeValue& type) {
  switch (type.kind()) {
    case TypeValue::Kind::Tensor:
    case TypeValue::Kind::Vector:
    case TypeValue::Kind::MemRef:
      if (element_count(type)) {
        return std::nullopt;
      }
      return std::string("elements literal type must have static shape");
    // An invalid type is let through, so no message about shape is added for it.
    case TypeValue::Kind::Invalid:
      return std::nullopt;
    default:
      // The payload under a shaped dialect type is not judged.
      if (is_shaped_dialect_type(type)) {
        return std::nullopt;
      }
      return std::string("elements literal must be a shaped type");
  }
}

std::optional<std::string> resource_type_refusal(const TypeValue& type) {
  switch (type.kind()) {
    case TypeValue::Kind::Tensor:
    case TypeValue::Kind::Vector:
    case TypeValue::Kind::MemRef:
    case TypeValue::Kind::Invalid:
      return std::nullopt;
    default:
      if (is_shaped_dialect_type(type)) {
        return std::nullopt;
      }
      return std::string("`dense_resource` expected a shaped type");
  }
}

std::optional<std::string> hex_payload_refusal(std::string_view payload, const TypeValue& type,
                                               std::string_view type_spelling,
                                               const parser::GrammarLimits* limits) {
  if (past_parser_payload_bytes(payload, limits)) {
    return std::nullopt;
  }
  const std::string_view whole = trim(payload);
  // The literal that opens the payload must also end it. In `"0x01", "0x02"` the first string ends
  // early, so the payload is not taken as raw data.
  if (!whole.starts_with('"') || lexer::string_literal_end(whole, 0) != whole.size()) {
    return std::nullopt;
  }
  const TypeValue* element = shaped_element(type);
  return element != nullptr ? hex_data_refusal(whole, *element, element_count(type), type_spelling)
                            : std::nullopt;
}

std::optional<std::string> hex_data_refusal(std::string_view literal, const TypeValue& element,
                                            std::optional<std::uint64_t> count,
                                            std::string_view type_spelling) {
  const auto bytes_per_element = element_bytes(element);
  if (!bytes_per_element) {
    return std::nullopt;
  }
  // Strips the quotes; the length test keeps `size() - 2` from wrapping on text too short to have
  // both.
  const auto data =
      literal.size() >= 2 ? hex_data_bytes(literal.substr(1, literal.size() - 2)) : std::nullopt;
  if (!data) {
    return std::string("expected string containing hex digits starting with `0x`");
  }
  // For `tensor<3xi16>` each element takes 2 bytes, so 2 bytes pass as a splat and 6 as the full
  // data, while 4 are refused. The division guards the product, since a saturated count could
  // otherwise wrap to a small number that matches by accident.
  if (!count || *data == *bytes_per_element ||
      (*count <= UINT64_MAX / *bytes_per_element && *data == *count * *bytes_per_element)) {
    return std::nullopt;
  }
  return std::format("elements hex data size is invalid for provided type `{}`", type_spelling);
}

const std::vector<ShapedDimension>* static_dimensions(const TypeValue& type) {
  const std::vector<ShapedDimension>* dimensions = dimensions_of(type);
  if (dimensions == nullptr) {
    return nullptr;
  }
  for (const ShapedDimension& dimension : *dimensions) {
    if (!dimension.size) {
      return nullptr;
    }
  }
  return dimensions;
}

std::vector<std::uint64_t> dimension_sizes(const std::vector<ShapedDimension>& dimensions) {
  std::vector<std::uint64_t> sizes;
  sizes.reserve(dimensions.size());
  for (const ShapedDimension& dimension : dimensions) {
    // Callers should pass dimensions already known to be static; a dynamic one would come out as 0
    // and look like an empty dimension.
    sizes.push_back(dimension.size.value_or(0));
  }
  return sizes;
}

std::optional<std::string> dense_literal_refusal(std::string_view payload, const TypeValue& type,
                                                 std::string_view type_spelling,
                                                 const parser::GrammarLimits* limits) {
  if (past_parser_payload_bytes(payload, limits)) {
    return std::nullopt;
  }
  const LiteralElementType element_type = literal_element_type(type);
  ValueJudges judges(element_type);
  // Elements are judged during this read, but a bad one is only noted in `element_refusal`. It is
  // reported last, after the shape and the complex count.
  const auto literal =
      read_tensor_literal(payload, 0, true, true, value_judge(element_type, judges), limits);
  if (literal && literal->past_parser_limit) {
    return std::nullopt;
  }
  // Text left after a complete literal is a failure too. For integer elements the message about
  // the first malformed element wins; otherwise it is the reader's own error, or `expected '>'`
  // for the leftover text.
  if (!literal || skip_blanks(payload, literal->end) != payload.size()) {
    return malformed_integer_refusal(payload, element_type)
        .value_or(literal ? std::string("expected '>'") : literal.error());
  }
  const std::vector<ShapedDimension>* dimensions = static_dimensions(type);
  // Without a static shape there is nothing to compare with, so only a payload that cannot be read
  // is refused here.
  if (dimensions == nullptr) {
    return std::nullopt;
  }
  const std::uint64_t count = element_count(type).value_or(0);
  switch (literal->form) {
    case TensorLiteral::Form::List: {
      const std::vector<std::uint64_t> sizes = dimension_sizes(*dimensions);
      // Shapes are compared dimension by dimension, not by element count: `[[1, 2], [3, 4]]` has
      // shape [2, 2] and is refused for `tensor<4xi32>`, though both hold four elements.
      if (literal->shape != sizes) {
        return std::format("inferred shape of elements literal ({}) does not match type ({})",
                           shape_text(literal->shape), shape_text(sizes));
      }
      break;
    }
    case TensorLiteral::Form::Absent:
      // `dense<>` is accepted for a type such as `tensor<0xi32>`, whose count is 0.
      if (count > 0) {
        return std::format("parsed zero elements, but type (`{}`) expected at least 1",
                           type_spelling);
      }
      return std::nullopt;
    case TensorLiteral::Form::String:
      // Hexadecimal data is judged apart; a string element is a splat.
      return std::nullopt;
    // A lone element stands for every element, so it has no shape to check.
    case TensorLiteral::Form::Element:
      break;
  }
  if (element_type.complex) {
    if (auto refusal = complex_count_refusal(*literal, count, type_spelling,
                                             element_spelling(type_spelling))) {
      return refusal;
    }
  }
  return literal->element_refusal;
}

bool past_parser_payload_bytes(std::string_view payload, const parser::GrammarLimits* limits) {
  if (limits == nullptr) {
    return false;
  }
  // A character that is no closer ends a token that is no closer either:
  // closers are tokens of one character.
  std::size_t measured = payload.size();
  // Only closers at the very end are left out. With a limit of 4, `1234]]` measures 4 and is not
  // past it, while `12]34` measures 5 and is.
  while (measured > 0 && std::string_view(")]}>").contains(payload[measured - 1])) {
    --measured;
  }
  return measured > limits->max_payload_bytes;
}

std::optional<std::string> malformed_integer_refusal(std::string_view values,
                                                     const LiteralElementType& element_type) {
  if (element_type.numbers != LiteralElementType::Numbers::Integer) {
    return std::nullopt;
  }
  return first_element_refusal(values, element_type.integers);
}

std::string_view element_spelling(std::string_view type_spelling) {
  const auto parts = types::shape_parts(type_spelling);
  // The element type is the last piece, after the dimensions.
  return parts && !parts->pieces.empty() ? trim(parts->pieces.back()) : type_spelling;
}

std::optional<std::string> complex_count_refusal(const TensorLiteral& literal, std::uint64_t count,
                                                 std::string_view type, std::string_view element) {
  // A list holds `count` elements once its shape is the type's.
  const bool list = literal.form == TensorLiteral::Form::List;
  // `stored` counts single numbers, two for each complex element. For a list and a count of 2, 4
  // numbers pass; 5 also halve to 2, which is why the remainder is tested. Halving `stored` avoids
  // doubling a large count. A splat needs exactly 2 numbers, unless the type has no elements.
  if (list ? literal.stored / 2 == count && literal.stored % 2 == 0
           : count == 0 || literal.stored == 2) {
    return std::nullopt;
  }
  if (list) {
    return std::format("parsed {} elements, but type (`{}`) expected {} elements", literal.stored,
                       type, 2 * count);
  }
  return std::format("parsed {} elements, but type (`{}`) expected 2 elements", literal.stored,
                     element);
}

}  // namespace kavrel::semantic::values::attributes
