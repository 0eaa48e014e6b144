#pragma once
// The semantic check of interned types and attributes: complex numbers of
// integers or floats, dense arrays whose elements fit their declared type,
// and the same for every value nested inside. Opaque types and attributes
// pass: no registry carries checks for a dialect's own values.

#include <expected>
#include <string>
#include <vector>

#include "semantic/semantic_verification_error.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic {

// Walks values with a stack of its own, so that nesting costs no native
// stack, and keeps that stack from one value to the next.
class ValueVerifier {
 public:
  // None, or TypeFailed / AttributeFailed for the first value inside
  // (children before the checks of their parents) that breaks a rule.
  std::expected<void, SemanticVerificationError> verify_type(const TypeValue& type);
  std::expected<void, SemanticVerificationError> verify_attribute(const AttributeValue& attribute);

 private:
  struct Step {
    enum class Kind : std::uint8_t { Type, Attribute, ComplexElement, DenseElement, DenseMembers };
    Kind kind;
    const void* value;
    // The declared element type of a dense array element or of packed
    // dense array members.
    const std::string* declared = nullptr;
  };

  std::expected<void, SemanticVerificationError> run();
  void expand_type(const TypeValue& type);
  void expand_attribute(const AttributeValue& attribute);
  void push_type(const TypeValue* type);
  void push_attribute(const AttributeValue* attribute);

  std::vector<Step> stack_;
};

std::expected<void, SemanticVerificationError> verify_type_value(const TypeValue& type);
std::expected<void, SemanticVerificationError> verify_attribute_value(
    const AttributeValue& attribute);

}  // namespace kavrel::semantic
