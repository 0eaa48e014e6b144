/*
 * Checks a type or attribute tree without recursion: verify_type() and verify_attribute() seed
 * stack_ with one step, and run() pops steps until none is left or one fails. A type or attribute
 * step never fails by itself; it only pushes steps for the values inside it and for the rules on
 * them. Steps hold bare pointers into the value being checked, so that value must stay alive and
 * unchanged during the run. The first rule that fails ends the walk, and its error is the result.
 */
#include "semantic/verify/value_verification.hpp"

#include <ranges>

#include "semantic/lowering/values/attributes/attribute_lowering.hpp"

namespace kavrel::semantic {
namespace {

using Result = std::expected<void, SemanticVerificationError>;

Result type_failed(std::string spelling, std::string_view message) {
  return std::unexpected(SemanticVerificationError{
      SemanticVerificationError::TypeFailed{std::move(spelling), message}});
}

// Whether a dense array element fits the element type written before the
// colon: booleans for `i1`, integer literals in range for an integer type,
// floats for a float type (types of whole bytes each).
bool dense_element_fits(std::string_view declared, const AttributeValue& element) {
  if (element.get_if<AttributeValue::Boolean>() != nullptr) {
    return declared == "i1";
  }
  if (const auto* integer = element.get_if<AttributeValue::Integer>()) {
    return values::attributes::dense_integer_literal_is_valid(declared, integer->text);
  }
  if (element.get_if<AttributeValue::Float>() != nullptr) {
    // Only whether a width exists matters; neither the width nor the literal's value is looked at.
    return values::attributes::dense_float_element_width(declared).has_value();
  }
  // An element of another kind, such as a nested array, fits no declared type.
  return false;
}

// Whether every packed member fits the element type, as
// dense_element_fits() tells for one.
bool dense_members_fit(std::string_view declared, const DenseArrayMembers& members) {
  // With no members nothing contradicts the declared type, so it passes whatever it says; without
  // this exit, an empty Boolean packing declared `i32` would be refused below.
  if (members.empty()) {
    return true;
  }
  // Packed members share one kind, so booleans and floats are settled by one look at the declared
  // type. Integers still go literal by literal, through the same check as unpacked ones, because
  // the range depends on each text.
  switch (members.packing()) {
    case DenseArrayMembers::Packing::Boolean:
      return declared == "i1";
    case DenseArrayMembers::Packing::Float:
      return values::attributes::dense_float_element_width(declared).has_value();
    case DenseArrayMembers::Packing::Integer:
      return members.each_spelling([&](std::string_view spelling) {
        return values::attributes::dense_integer_literal_is_valid(declared, spelling);
      });
    // Unpacked members get steps of their own in expand_attribute(); if they arrive here they
    // count as not fitting.
    case DenseArrayMembers::Packing::Values:
      break;
  }
  return false;
}

}  // namespace

Result ValueVerifier::verify_type(const TypeValue& type) {
  // A run that failed leaves its unvisited steps behind, pointing into an earlier value; they must
  // go before a new walk starts.
  stack_.clear();
  push_type(&type);
  return run();
}

Result ValueVerifier::verify_attribute(const AttributeValue& attribute) {
  stack_.clear();
  push_attribute(&attribute);
  return run();
}

void ValueVerifier::push_type(const TypeValue* type) {
  // A null part adds no step and so passes, as for a tensor without an encoding. Where null must
  // be refused, a separate rule step has to do it.
  if (type != nullptr) {
    stack_.push_back({Step::Kind::Type, type});
  }
}

void ValueVerifier::push_attribute(const AttributeValue* attribute) {
  if (attribute != nullptr) {
    stack_.push_back({Step::Kind::Attribute, attribute});
  }
}

// Children are pushed last-first, so that they are checked in order; a
// check that follows its children is pushed beneath them.
void ValueVerifier::expand_type(const TypeValue& type) {
  using T = TypeValue;
  if (const auto* complex = type.get_if<T::Complex>()) {
    // Pushed directly and not through push_type(), so that a null element still reaches the rule
    // in run() and is refused there. For `complex<complex<f32>>` the inner complex is expanded and
    // passes first, then this step refuses it as the element of the outer one.
    stack_.push_back({Step::Kind::ComplexElement, complex->element.get()});
    push_type(complex->element.get());
  } else if (const auto* tuple = type.get_if<T::Tuple>()) {
    for (const TypeValue& element : std::views::reverse(tuple->elements)) {
      push_type(&element);
    }
  } else if (const auto* tensor = type.get_if<T::Tensor>()) {
    push_attribute(tensor->encoding.get());
    push_type(tensor->element.get());
  } else if (const auto* vector = type.get_if<T::Vector>()) {
    push_type(vector->element.get());
  } else if (const auto* memref = type.get_if<T::MemRef>()) {
    // The memory space goes in first and the element type last, so the checks run in the order
    // element, layout, memory space. This decides which error is reported when several parts are
    // wrong.
    push_attribute(memref->memory_space.get());
    if (const MemRefLayout* layout = memref->layout.get()) {
      if (const auto* attribute = layout->get_if<MemRefLayout::Attribute>()) {
        push_attribute(attribute->value.get());
      } else if (const auto* strided = layout->get_if<MemRefLayout::Strided>()) {
        for (const AttributeValue& parameter : std::views::reverse(strided->parameters)) {
          push_attribute(&parameter);
        }
      }
    }
    push_type(memref->element.get());
  } else if (const auto* function = type.get_if<T::Function>()) {
    for (const TypeValue& result : std::views::reverse(function->results)) {
      push_type(&result);
    }
    for (const TypeValue& input : std::views::reverse(function->inputs)) {
      push_type(&input);
    }
  }
}

void ValueVerifier::expand_attribute(const AttributeValue& attribute) {
  using A = AttributeValue;
  if (const auto* type = attribute.get_if<A::Type>()) {
    push_type(&type->value);
  } else if (const auto* array = attribute.get_if<A::Array>()) {
    for (const AttributeValue& element : std::views::reverse(array->elements)) {
      push_attribute(&element);
    }
  } else if (const auto* dictionary = attribute.get_if<A::Dictionary>()) {
    for (const DictionaryEntry& entry : std::views::reverse(dictionary->entries)) {
      push_attribute(&entry.value);
    }
  } else if (const auto* dense = attribute.get_if<A::DenseArray>()) {
    if (dense->elements.packed()) {
      // One step covers the whole packed array, since its booleans, floats or integers hold no
      // nested values to walk. The step borrows the declared type's string from the attribute.
      stack_.push_back({Step::Kind::DenseMembers, &dense->elements, &dense->element_type});
      return;
    }
    for (const AttributeValue& element : std::views::reverse(dense->elements.values())) {
      push_attribute(&element);
      // Lies above the element's own step, so the fit is tested before anything inside the
      // element. For two elements the pops are: fit of the first, contents of the first, fit of
      // the second, contents of the second.
      stack_.push_back({Step::Kind::DenseElement, &element, &dense->element_type});
    }
  }
}

Result ValueVerifier::run() {
  while (!stack_.empty()) {
    // Copied out, because the slot is gone after pop_back() and the expand calls push onto the
    // same vector.
    const Step step = stack_.back();
    stack_.pop_back();
    switch (step.kind) {
      case Step::Kind::Type:
        expand_type(*static_cast<const TypeValue*>(step.value));
        break;
      case Step::Kind::Attribute:
        expand_attribute(*static_cast<const AttributeValue*>(step.value));
        break;
      case Step::Kind::ComplexElement: {
        const auto* element = static_cast<const TypeValue*>(step.value);
        // Only the kind of the direct element counts here; whatever it holds was already checked
        // by the steps that lay above this one.
        if (element == nullptr || (element->kind() != TypeValue::Kind::Integer &&
                                   element->kind() != TypeValue::Kind::Float)) {
          return type_failed("complex", "invalid element type for complex");
        }
        break;
      }
      case Step::Kind::DenseElement:
      case Step::Kind::DenseMembers:
        // Both dense steps end in the same error and differ only in what `value` points to: one
        // attribute, or the whole packed member list. The cast must match the kind set in
        // expand_attribute().
        if (step.kind == Step::Kind::DenseElement
                ? !dense_element_fits(*step.declared,
                                      *static_cast<const AttributeValue*>(step.value))
                : !dense_members_fit(*step.declared,
                                     *static_cast<const DenseArrayMembers*>(step.value))) {
          return std::unexpected(
              SemanticVerificationError{SemanticVerificationError::AttributeFailed{
                  *step.declared, "dense array element does not match its declared type"}});
        }
        break;
    }
  }
  return {};
}

Result verify_type_value(const TypeValue& type) { return ValueVerifier().verify_type(type); }

Result verify_attribute_value(const AttributeValue& attribute) {
  return ValueVerifier().verify_attribute(attribute);
}

}  // namespace kavrel::semantic
