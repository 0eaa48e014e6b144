// The optional-operand program of `func.return`: where it stands, and its
// operands against its own signature and against the enclosing function's
// results.

#include "semantic/verify/operation_reading.hpp"
#include "semantic/verify/program_verifiers.hpp"

namespace kavrel::semantic {
namespace {

// The enclosing function's signature: its `function_type` attribute when
// that holds a type, else its stored function type; null unless the type
// found is a function type.
const TypeValue::Function* function_signature(const Document& document,
                                              const OperationId& function) {
  const AttributeValue* attribute = inherent_attribute_value(document, function, "function_type");
  const auto* type_attribute =
      attribute == nullptr ? nullptr : attribute->get_if<AttributeValue::Type>();
  const TypeValue* type = type_attribute != nullptr ? &type_attribute->value : nullptr;
  if (type == nullptr) {
    const Operation* record = document.operation(function);
    type = record == nullptr ? nullptr : document.type_value(record->function_type);
  }
  return type == nullptr ? nullptr : type->get_if<TypeValue::Function>();
}

}  // namespace

std::optional<std::string_view> verify_func_return(const Document& document,
                                                   const OperationId& operation) {
  const Operation* record = document.operation(operation);
  if (record == nullptr || !record->parent) {
    return "func.return must be inside a function";
  }
  const Block* block = document.block(*record->parent);
  if (block == nullptr) {
    return "missing parent block";
  }
  const Region* region = document.region(block->parent);
  if (region == nullptr) {
    return "missing parent region";
  }
  // A current handle carries the document's identity, which the return's
  // own current handle carries too.
  if (document.operation_name(region->parent) != "func.func") {
    return "func.return must be directly enclosed by func.func";
  }
  const TypeValue::Function* function = function_signature(document, region->parent);
  if (function == nullptr) {
    return "func.func has no function signature";
  }
  const auto operands = document.value_reference_pool.list(record->operands);
  if (!operands) {
    return "missing return operands";
  }
  const TypeValue* own_type = document.type_value(record->function_type);
  if (own_type == nullptr) {
    return "func.return has no operation signature";
  }
  const auto* own = own_type->get_if<TypeValue::Function>();
  if (own == nullptr || !own->results.empty()) {
    return "func.return has an invalid operation signature";
  }
  if (operands->size() != own->inputs.size() ||
      !value_types_match(document, *operands, own->inputs)) {
    return "func.return operands do not match its operation signature";
  }
  if (operands->size() != function->results.size()) {
    return "func.return operand count does not match function results";
  }
  if (!value_types_match(document, *operands, function->results)) {
    return "func.return operand type does not match function result";
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic
