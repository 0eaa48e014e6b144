// The call program: the call's operands and results against its own
// function type, then that type against the signature of the function the
// callee names in the nearest symbol table around the call.

#include "semantic/verify/operation_reading.hpp"
#include "semantic/verify/program_verifiers.hpp"

namespace kavrel::semantic {

std::optional<std::string_view> verify_func_call(const Document& document,
                                                 const OperationId& operation,
                                                 const CallTargets& targets) {
  const Operation* record = document.operation(operation);
  if (record == nullptr) {
    return "missing call type";
  }
  const TypeValue* own_type = document.type_value(record->function_type);
  const auto* signature = own_type == nullptr ? nullptr : own_type->get_if<TypeValue::Function>();
  if (signature == nullptr) {
    return "func.call requires a functional type";
  }
  const auto operands = document.value_reference_pool.list(record->operands);
  if (!operands) {
    return "missing call operands";
  }
  const auto results = document.type_id_pool.list(record->results);
  if (!results) {
    return "missing call results";
  }
  if (operands->size() != signature->inputs.size() ||
      results->size() != signature->results.size()) {
    return "func.call operand or result count does not match its type";
  }
  if (!value_types_match(document, *operands, signature->inputs) ||
      !stored_types_match(document, *results, signature->results)) {
    return "func.call operand or result type does not match its type";
  }
  const auto callee = document.inherent_attribute_id(operation, "callee");
  if (!callee || !document.attribute_spelling_value(*callee)) {
    return "func.call requires a callee";
  }
  // MLIR's callee is a flat symbol reference: `@m::@f` names no function a
  // call may take, even where the path resolves.
  const AttributeValue* callee_value = document.attribute_value(*callee);
  const auto* path =
      callee_value == nullptr ? nullptr : callee_value->get_if<AttributeValue::Symbol>();
  if (path != nullptr && path->segments.size() != 1) {
    return "func.call callee must be a flat symbol reference";
  }
  const auto target = targets.resolve(document, operation, *callee);
  if (!target) {
    return "func.call callee does not resolve in an enclosing symbol table";
  }
  const TypeValue::Function* target_signature = function_type_attribute(document, *target);
  if (target_signature == nullptr) {
    return "resolved func.func has no valid function signature";
  }
  if (!type_lists_match(target_signature->inputs, signature->inputs) ||
      !type_lists_match(target_signature->results, signature->results)) {
    return "func.call type does not match the resolved function signature";
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic
