#pragma once
// Checks of a document's interned values: every reference a value holds
// (into the affine tables, or to a diagnostic through an invalid sentinel)
// must name an entry of this document, and a complete document holds no
// invalid sentinel at all.

#include <span>
#include <variant>
#include <vector>

#include "semantic/document.hpp"

namespace kavrel::semantic {

// Walks values with an explicit stack, so that no nesting of values, however
// deep, reaches the call stack. One checker serves any number of values and
// keeps its stack between them.
class ValueValidator {
 public:
  explicit ValueValidator(const Document& document) : document_(document) {}

  // Types check their element, member, input and result types, their
  // dimensions' sentinels, and their encodings, layouts and memory spaces.
  bool valid(const TypeValue& value);
  // Attributes check the types, members, entry values and locations they
  // hold and their affine-map and integer-set references.
  bool valid(const AttributeValue& value);
  // Locations check their child, callee, caller and fused members.
  bool valid(const LocationValue& value);
  // Every expression node, map result and integer-set constraint refers to
  // entries of the expression table; invalid nodes and relations follow the
  // sentinel rule.
  bool valid_affine_storage() const;

 private:
  using Item = std::variant<const TypeValue*, const AttributeValue*, const LocationValue*,
                            const MemRefLayout*>;

  // Pops and checks items until the stack is empty; false at the first
  // invalid one, leaving the stack empty.
  bool drain();
  bool check(const TypeValue& value);
  bool check(const AttributeValue& value);
  bool check(const LocationValue& value);
  bool check(const MemRefLayout& layout);
  bool check_dimensions(const std::vector<ShapedDimension>& dimensions) const;

  template <typename T>
  void push(const Box<T>& box) {
    if (box) {
      stack_.emplace_back(box.get());
    }
  }
  template <typename T>
  void push_all(std::span<const T> values) {
    for (const T& value : values) {
      stack_.emplace_back(&value);
    }
  }

  template <typename T>
  void push_all(const std::vector<T>& values) {
    push_all(std::span<const T>(values));
  }

  bool sentinel(const DiagnosticId& diagnostic) const;
  bool expression_reference(const AffineExprId& id) const;
  bool map_reference(const AffineMapId& id) const;
  bool set_reference(const IntegerSetId& id) const;

  const Document& document_;
  std::vector<Item> stack_;
};

// One-value forms of the checker.
bool valid_type_value(const Document& document, const TypeValue& value);
bool valid_attribute_value(const Document& document, const AttributeValue& value);
bool valid_location_value(const Document& document, const LocationValue& value);
bool valid_affine_storage(const Document& document);

}  // namespace kavrel::semantic
