// Copying and releasing boxed values, where every value type is complete,
// and the fixed names of kinds.

#include <array>
#include <string_view>

#include "semantic/values/affine.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic {

// types.hpp declares these pairs while the value classes are still incomplete, so that a `Box`
// member such as `Complex::element` can be declared there. The new and delete need the complete
// classes and so live here. A clone belongs to its caller until the matching box_destroy.
TypeValue* box_clone(const TypeValue& value) { return new TypeValue(value); }
void box_destroy(TypeValue* value) noexcept { delete value; }
AttributeValue* box_clone(const AttributeValue& value) { return new AttributeValue(value); }
void box_destroy(AttributeValue* value) noexcept { delete value; }
MemRefLayout* box_clone(const MemRefLayout& value) { return new MemRefLayout(value); }
void box_destroy(MemRefLayout* value) noexcept { delete value; }
LocationValue* box_clone(const LocationValue& value) { return new LocationValue(value); }
void box_destroy(LocationValue* value) noexcept { delete value; }

std::string_view signedness_name(Signedness signedness) {
  switch (signedness) {
    case Signedness::Unsigned:
      return "unsigned";
    case Signedness::Signed:
      return "signed";
    case Signedness::Signless:
      return "signless";
  }
  // Reached only by a number outside the enumerators. The switch has no default label, so a
  // compiler can warn when a new enumerator gets no case.
  return "signless";
}

std::string_view type_kind_name(TypeValue::Kind kind) {
  // The cast kind is the index, so the names must keep the order of `Kind`: Tensor is 5 and gives
  // "tensor". The index is not range-checked.
  static constexpr std::array<std::string_view, 11> NAMES{
      "integer", "float",  "index",    "complex", "tuple",  "tensor",
      "vector",  "memref", "function", "opaque",  "invalid",
  };
  return NAMES[static_cast<std::size_t>(kind)];
}

std::string_view TypeValue::kind_name() const { return type_kind_name(kind()); }

std::string_view AttributeValue::kind_name() const {
  static constexpr std::array<std::string_view, 16> NAMES{
      "boolean",  "integer",    "float",       "string",  "type",        "symbol",
      "array",    "array",      "dictionary",  "location", "affine_map", "integer_set",
      "elements", "wide_number", "opaque",     "invalid",
  };
  // An elements literal reports its own form, such as "dense", so the table's "elements" is used
  // only when none of the three cases matches.
  if (const auto* elements = get_if<ElementsLiteral>()) {
    switch (elements->kind) {
      case ElementsKind::Dense:
        return "dense";
      case ElementsKind::Sparse:
        return "sparse";
      case ElementsKind::DenseResource:
        return "resource";
    }
  }
  return NAMES[static_cast<std::size_t>(kind())];
}

std::string_view affine_operator_text(AffineOperator op) {
  // Indexed by the operator's number, so the order must follow the AffineOperator enumerators.
  static constexpr std::array<std::string_view, 6> TEXTS{"+",       "-",       "*",
                                                         "floordiv", "ceildiv", "mod"};
  return TEXTS[static_cast<std::size_t>(op)];
}

}  // namespace kavrel::semantic
