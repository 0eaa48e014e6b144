#pragma once
// Type values: what a type is (an integer of some width, a tensor of some
// shape, a dialect's opaque type, ...), as a self-contained tree with no
// reference back to the text it came from. Nested types are whole values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "semantic/document_reference.hpp"
#include "semantic/values/box.hpp"
#include "semantic/values/shared_bytes.hpp"

namespace kavrel::semantic {

class TypeValue;
class AttributeValue;
class MemRefLayout;
class LocationValue;

// The deep copy and release of boxed values, defined with the values.
TypeValue* box_clone(const TypeValue& value);
void box_destroy(TypeValue* value) noexcept;
AttributeValue* box_clone(const AttributeValue& value);
void box_destroy(AttributeValue* value) noexcept;
MemRefLayout* box_clone(const MemRefLayout& value);
void box_destroy(MemRefLayout* value) noexcept;
LocationValue* box_clone(const LocationValue& value);
void box_destroy(LocationValue* value) noexcept;

// How an integer type's bits are read: `ui32`, `si32` and `i32`.
enum class Signedness : std::uint8_t { Unsigned, Signed, Signless };

// "unsigned", "signed", "signless": the names the Python module reports.
std::string_view signedness_name(Signedness signedness);

// One dimension of a tensor, vector or memref.
struct ShapedDimension {
  // The static extent; none for `?` and `*` and for a dimension that could
  // not be read.
  std::optional<std::uint64_t> size;
  // Written in square brackets in a vector (`[4]`).
  bool scalable = false;
  // The diagnostic that explains a dimension that could not be read.
  std::optional<DiagnosticId> diagnostic;

  friend bool operator==(const ShapedDimension&, const ShapedDimension&) = default;
};

struct TypeValueForms {
  // The kind index is fixed: the Python module reports kind_name().
  enum class Kind : std::uint8_t {
    Integer, Float, Index, Complex, Tuple, Tensor, Vector, MemRef, Function, Opaque, Invalid,
  };

  struct Integer {
    std::uint32_t width = 0;
    Signedness signedness = Signedness::Signless;
  };
  // Two float types are one type exactly when their names are equal.
  struct Float {
    std::string name;
  };
  struct Index {};
  struct Complex {
    Box<TypeValue> element;
  };
  struct Tuple {
    std::vector<TypeValue> elements;
  };
  // `tensor<*xf32>` holds one dimension without a size, like
  // `tensor<?xf32>`; `unranked` tells them apart.
  struct Tensor {
    std::vector<ShapedDimension> dimensions;
    Box<TypeValue> element;
    Box<AttributeValue> encoding;  // empty when absent
    bool unranked = false;
  };
  struct Vector {
    std::vector<ShapedDimension> dimensions;
    Box<TypeValue> element;
    // One flag per dimension, equal to that dimension's own flag.
    std::vector<bool> scalable;
  };
  // `memref<*xf32>` is unranked, as a tensor can be.
  struct MemRef {
    std::vector<ShapedDimension> dimensions;
    Box<TypeValue> element;
    Box<MemRefLayout> layout;          // empty when absent
    Box<AttributeValue> memory_space;  // empty when absent
    bool unranked = false;
  };
  struct Function {
    std::vector<TypeValue> inputs;
    std::vector<TypeValue> results;
  };
  // The whole spelling, from the leading `!`, trimmed at both ends only.
  // Two are one type as values::same_dialect_spelling tells.
  struct Opaque {
    SharedBytes text;
  };
  // A spelling that best-effort lowering could not resolve.
  struct Invalid {
    DiagnosticId diagnostic;
  };

  using Variant = std::variant<Integer, Float, Index, Complex, Tuple, Tensor, Vector, MemRef,
                               Function, Opaque, Invalid>;
};

class TypeValue : public TypeValueForms,
    public TaggedValue<TypeValueForms::Variant, TypeValueForms::Kind> {
 public:
  using TaggedValue::TaggedValue;

  // "integer", "float", ..., "invalid".
  std::string_view kind_name() const;

  // Structural equality; see values::MAX_VALUE_DEPTH for very deep values.
  friend bool operator==(const TypeValue& a, const TypeValue& b);
};

// "integer", "float", ... for a kind.
std::string_view type_kind_name(TypeValue::Kind kind);

// The element type of a tensor, vector or memref; null for any other type.
inline const TypeValue* shaped_element(const TypeValue& type) {
  if (const auto* tensor = type.get_if<TypeValue::Tensor>()) {
    return tensor->element.get();
  }
  if (const auto* vector = type.get_if<TypeValue::Vector>()) {
    return vector->element.get();
  }
  if (const auto* memref = type.get_if<TypeValue::MemRef>()) {
    return memref->element.get();
  }
  return nullptr;
}

// Hashes that visit exactly what equality compares, in declaration order,
// so that equal values hash equally.
std::uint64_t hash_value(const TypeValue& value);
std::uint64_t hash_value(const ShapedDimension& dimension);

}  // namespace kavrel::semantic

template <>
struct std::hash<kavrel::semantic::TypeValue> {
  std::size_t operator()(const kavrel::semantic::TypeValue& value) const {
    return static_cast<std::size_t>(kavrel::semantic::hash_value(value));
  }
};
