/*
 * Tells whether an operation has the given name and fits what the baseline registry declares for
 * it: operand count, result count and required attributes. An unregistered name, or operands or
 * results that the document cannot give, count as no match.
 */
#include "semantic/registered_schema.hpp"

#include "dialect/registry.hpp"

namespace kavrel::semantic {

bool registered_schema_matches(const Document& document, const OperationId& id,
                               std::string_view name) {
  const dialect::OperationDescriptor* descriptor =
      dialect::DialectRegistry::baseline().operation(name);
  if (descriptor == nullptr || document.operation_name(id) != name) {
    return false;
  }
  const auto operands = document.operands(id);
  const auto results = document.result_types(id);
  if (!operands || !results) {
    return false;
  }
  // A variadic descriptor skips the count test altogether, so its `count` is not applied even as a
  // minimum.
  if (!descriptor->operands.variadic && operands->size() != descriptor->operands.count) {
    return false;
  }
  if (!descriptor->results.variadic && results->size() != descriptor->results.count) {
    return false;
  }
  // Required attributes are inherent, which MLIR's generic form writes as
  // properties.
  for (const std::string_view required : descriptor->required_attributes) {
    if (!document.inherent_attribute_id(id, required)) {
      return false;
    }
  }
  return true;
}

}  // namespace kavrel::semantic
