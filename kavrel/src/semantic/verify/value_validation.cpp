/*
 * Checks that values refer only to what their document holds: affine entries by owner and index,
 * and invalid forms by the sentinel rule. Each valid() call puts one pointer on stack_, and
 * drain() pops items until none is left, handing each to the check overload for its type, which
 * tests its own references and pushes the values nested in it. Deep nesting therefore grows stack_
 * and not the call stack. References from values into the affine tables are only tested for range
 * here; valid_affine_storage() looks inside those tables, so a full check needs both.
 */
#include "semantic/verify/value_validation.hpp"

#include <type_traits>

#include "semantic/verify/sentinel_rule.hpp"

namespace kavrel::semantic {

// The stack holds the address and not a copy, so the value must stay in place until drain()
// returns. Each call starts with an empty stack, because drain() leaves it empty on success and on
// failure.
bool ValueValidator::valid(const TypeValue& value) {
  stack_.emplace_back(&value);
  return drain();
}

bool ValueValidator::valid(const AttributeValue& value) {
  stack_.emplace_back(&value);
  return drain();
}

bool ValueValidator::valid(const LocationValue& value) {
  stack_.emplace_back(&value);
  return drain();
}

bool ValueValidator::drain() {
  while (!stack_.empty()) {
    // The item is copied out before the pop, since check() pushes onto the same stack and may
    // reallocate it.
    const Item item = stack_.back();
    stack_.pop_back();
    if (!std::visit([this](const auto* value) { return check(*value); }, item)) {
      // Without this, pointers left over from a failed value would be checked by the next valid()
      // call, which could then fail for the wrong value or read one that is gone.
      stack_.clear();
      return false;
    }
  }
  return true;
}

// Each check decides what it can alone and pushes the values it holds.
bool ValueValidator::check(const TypeValue& value) {
  return std::visit(
      [this](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, TypeValue::Complex>) {
          push(form.element);
        } else if constexpr (std::is_same_v<Form, TypeValue::Tuple>) {
          push_all(form.elements);
        } else if constexpr (std::is_same_v<Form, TypeValue::Tensor>) {
          push(form.element);
          push(form.encoding);
          // The nested values are already pushed when a dimension fails here; drain() discards
          // them along with the rest.
          return check_dimensions(form.dimensions);
        } else if constexpr (std::is_same_v<Form, TypeValue::Vector>) {
          push(form.element);
          return check_dimensions(form.dimensions);
        } else if constexpr (std::is_same_v<Form, TypeValue::MemRef>) {
          push(form.element);
          push(form.layout);
          push(form.memory_space);
          return check_dimensions(form.dimensions);
        } else if constexpr (std::is_same_v<Form, TypeValue::Function>) {
          push_all(form.inputs);
          push_all(form.results);
        } else if constexpr (std::is_same_v<Form, TypeValue::Invalid>) {
          return sentinel(form.diagnostic);
        }
        // A form with no branch above passes unexamined, so a new form that holds values,
        // references or a diagnostic needs a branch of its own.
        return true;
      },
      value.variant());
}

bool ValueValidator::check(const AttributeValue& value) {
  return std::visit(
      [this](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, AttributeValue::Type>) {
          stack_.emplace_back(&form.value);
        } else if constexpr (std::is_same_v<Form, AttributeValue::Array>) {
          push_all(form.elements);
        } else if constexpr (std::is_same_v<Form, AttributeValue::DenseArray>) {
          // Packed members are numbers and booleans: nothing in them refers
          // to the document.
          push_all(form.elements.values());
        } else if constexpr (std::is_same_v<Form, AttributeValue::Dictionary>) {
          // Only the entry's value goes on the stack; the rest of the entry is not examined.
          for (const DictionaryEntry& entry : form.entries) {
            stack_.emplace_back(&entry.value);
          }
        } else if constexpr (std::is_same_v<Form, AttributeValue::Location>) {
          stack_.emplace_back(&form.value);
        } else if constexpr (std::is_same_v<Form, AttributeValue::AffineMap>) {
          // The map itself is not followed: its result expressions are covered by
          // valid_affine_storage(), once per table entry, however many attributes share the map.
          return map_reference(form.map);
        } else if constexpr (std::is_same_v<Form, AttributeValue::IntegerSet>) {
          return set_reference(form.set);
        } else if constexpr (std::is_same_v<Form, AttributeValue::Invalid>) {
          return sentinel(form.diagnostic);
        }
        return true;
      },
      value.variant());
}

bool ValueValidator::check(const LocationValue& value) {
  return std::visit(
      [this](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, LocationValue::Name>) {
          push(form.child);
        } else if constexpr (std::is_same_v<Form, LocationValue::CallSite>) {
          push(form.callee);
          push(form.caller);
        } else if constexpr (std::is_same_v<Form, LocationValue::Fused>) {
          push_all(form.locations);
        } else if constexpr (std::is_same_v<Form, LocationValue::Invalid>) {
          return sentinel(form.diagnostic);
        }
        return true;
      },
      value.variant());
}

// A layout is checked apart from the memref that holds it, so an affine map inside it meets the
// same reference test as an affine map attribute.
bool ValueValidator::check(const MemRefLayout& layout) {
  return std::visit(
      [this](const auto& form) {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, MemRefLayout::AffineMap>) {
          return map_reference(form.map);
        } else if constexpr (std::is_same_v<Form, MemRefLayout::Strided>) {
          push_all(form.parameters);
        } else if constexpr (std::is_same_v<Form, MemRefLayout::Attribute>) {
          push(form.value);
        } else if constexpr (std::is_same_v<Form, MemRefLayout::Invalid>) {
          return sentinel(form.diagnostic);
        }
        return true;
      },
      layout.variant());
}

// A dimension without a diagnostic passes whatever its extent; one with a diagnostic marks a size
// that could not be built and must obey the sentinel rule.
bool ValueValidator::check_dimensions(const std::vector<ShapedDimension>& dimensions) const {
  for (const ShapedDimension& dimension : dimensions) {
    if (dimension.diagnostic && !sentinel(*dimension.diagnostic)) {
      return false;
    }
  }
  return true;
}

// Walks the flat tables and tests each id they hold without following it. That suffices for nested
// expressions, because an operand in range is itself an entry of affine_expressions and gets its
// own turn in the first loop, so no stack is needed.
bool ValueValidator::valid_affine_storage() const {
  for (const AffineExprValue& expression : document_.affine_expressions.values()) {
    if (const auto* arithmetic = expression.get_if<AffineExprValue::Arithmetic>()) {
      if (!expression_reference(arithmetic->lhs) || !expression_reference(arithmetic->rhs)) {
        return false;
      }
    } else if (const auto* invalid = expression.get_if<AffineExprValue::Invalid>()) {
      if (!sentinel(invalid->diagnostic)) {
        return false;
      }
    }
  }
  for (const AffineMapValue& map : document_.affine_maps.values()) {
    for (const AffineExprId& result : map.results) {
      if (!expression_reference(result)) {
        return false;
      }
    }
  }
  for (const IntegerSetValue& set : document_.integer_sets.values()) {
    for (const IntegerSetConstraint& constraint : set.constraints) {
      if (!expression_reference(constraint.lhs) || !expression_reference(constraint.rhs)) {
        return false;
      }
      // The relation of a constraint can be a sentinel too, apart from its two sides; it yields a
      // diagnostic only in that case.
      if (const auto diagnostic = constraint.relation.diagnostic();
          diagnostic && !sentinel(*diagnostic)) {
        return false;
      }
    }
  }
  return true;
}

bool ValueValidator::sentinel(const DiagnosticId& diagnostic) const {
  return sentinel_allowed(document_, diagnostic);
}

// The owner is compared first because an index taken from another document could happen to be in
// range here. With 4 expressions stored, index 3 of this document passes and index 4 fails.
bool ValueValidator::expression_reference(const AffineExprId& id) const {
  return id.owner == document_.identity_value &&
         id.index.index() < document_.affine_expressions.size();
}

bool ValueValidator::map_reference(const AffineMapId& id) const {
  return id.owner == document_.identity_value && id.index.index() < document_.affine_maps.size();
}

bool ValueValidator::set_reference(const IntegerSetId& id) const {
  return id.owner == document_.identity_value && id.index.index() < document_.integer_sets.size();
}

// Checks one value and what is nested in it, using a validator that lives for this call. The
// affine tables it may refer to are not checked, so callers that need them sound call
// valid_affine_storage() as well.
bool valid_type_value(const Document& document, const TypeValue& value) {
  return ValueValidator(document).valid(value);
}

bool valid_attribute_value(const Document& document, const AttributeValue& value) {
  return ValueValidator(document).valid(value);
}

bool valid_location_value(const Document& document, const LocationValue& value) {
  return ValueValidator(document).valid(value);
}

bool valid_affine_storage(const Document& document) {
  return ValueValidator(document).valid_affine_storage();
}

}  // namespace kavrel::semantic
