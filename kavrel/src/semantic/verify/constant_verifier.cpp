// The typed-attribute program of `arith.constant`, and the dispatch of every
// program kind to its verifier. A constant holds a number or an elements
// literal (`dense<...> : T` and its sparse and resource kin) of its result
// type, and an integer result type, or element type, is signless.

#include "semantic/lowering/registered/file_aliases.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/attributes/attribute_spelling.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/values/white_space.hpp"
#include "semantic/verify/program_verifiers.hpp"

namespace kavrel::semantic {
namespace {

// The type spelled after a number's first colon (`42:i32`, `0x7fff : i16`),
// or MLIR's type of a number written without one: i64 for an integer, f64
// for a float.
std::string_view number_type_spelling(std::string_view text, std::string_view untyped) {
  const std::size_t colon = text.find(':');
  return colon == std::string_view::npos ? untyped : values::trim(text.substr(colon + 1));
}

// The type a spelling kept in a value names. A number or an elements
// literal keeps its type as written, so it may name a type alias of the
// file (`1:!t`, `dense<1> : !t`); the file's alias definitions are read
// only for such a spelling.
std::optional<TypeValue> read_value_type(const Document& document, std::string_view spelling) {
  if (auto scalar = values::types::scalar_type(spelling)) {
    return scalar;
  }
  static const values::AliasTable NO_ALIASES;
  values::AliasExpansionState state(document.alias_expansion_limit);
  if (auto read = values::types::resolve_type(spelling, NO_ALIASES, NO_ALIASES, state)) {
    return std::move(*read);
  }
  values::AliasTable type_aliases;
  values::AliasTable attribute_aliases;
  std::vector<lowering::RedefinedAlias> redefinitions;
  for (const SharedBytes& definition : document.alias_definitions) {
    lowering::define_alias(definition.view(), {}, type_aliases, attribute_aliases, redefinitions);
  }
  values::AliasExpansionState aliased(document.alias_expansion_limit);
  auto read = values::types::resolve_type(spelling, type_aliases, attribute_aliases, aliased);
  return read ? std::optional<TypeValue>(std::move(*read)) : std::nullopt;
}

// Whether a number or boolean value has the result type: `true` and
// `false` are i1, a number has the type written after it.
bool scalar_type_is(const Document& document, const AttributeValue& value, const TypeId& result,
                    const TypeValue& result_value) {
  std::string_view spelling = "i1";
  if (const auto* integer = value.get_if<AttributeValue::Integer>()) {
    spelling = number_type_spelling(integer->text, "i64");
  } else if (const auto* wide = value.get_if<AttributeValue::WideNumber>()) {
    spelling = number_type_spelling(wide->text.view(), "i64");
  } else if (const auto* number = value.get_if<AttributeValue::Float>()) {
    spelling = number_type_spelling(number->text, "f64");
  }
  if (document.type_spelling(result) == spelling) {
    return true;
  }
  const auto read = read_value_type(document, spelling);
  return read && *read == result_value;
}

// Whether an elements literal's own type (`T` of `dense<...> : T`) is the
// result type. Printed files spell both alike, so the spellings are
// compared first; the literal's type is read only when they differ.
bool elements_type_is(const Document& document, const AttributeValue::ElementsLiteral& literal,
                      const TypeId& result, const TypeValue& result_value) {
  const auto type = values::attributes::elements_literal_type(literal.payload.view());
  if (!type) {
    return false;
  }
  if (document.type_spelling(result) == *type) {
    return true;
  }
  const auto read = read_value_type(document, *type);
  return read && *read == result_value;
}

// Whether the type is an integer type with a sign (`si32`, `ui8`), or a
// shaped type of such elements. MLIR's arithmetic works on signless
// integers only, so a constant of such a type is refused.
bool is_signed_integer_type(const TypeValue& type) {
  const TypeValue* shaped = shaped_element(type);
  const TypeValue* element = shaped != nullptr ? shaped : &type;
  const auto* integer = element == nullptr ? nullptr : element->get_if<TypeValue::Integer>();
  return integer != nullptr && integer->signedness != Signedness::Signless;
}

// The value against the constant's one result type.
std::optional<std::string_view> check_value(const Document& document, const AttributeValue* value,
                                            const TypeId& result_id, const TypeValue& result) {
  const auto kind = value == nullptr ? AttributeValue::Kind::Invalid : value->kind();
  if (kind == AttributeValue::Kind::Float) {
    if (result.kind() != TypeValue::Kind::Float) {
      return "arith.constant floating-point value requires a floating-point result";
    }
    if (!scalar_type_is(document, *value, result_id, result)) {
      return "arith.constant value type does not match its result type";
    }
    return std::nullopt;
  }
  if (const auto* elements =
          value == nullptr ? nullptr : value->get_if<AttributeValue::ElementsLiteral>()) {
    if (!elements_type_is(document, *elements, result_id, result)) {
      return "arith.constant elements value type does not match its result type";
    }
    return std::nullopt;
  }
  // MLIR's `true` and `false` are 1-bit integers, and a hexadecimal or very
  // wide integer is an integer all the same.
  if (kind == AttributeValue::Kind::Integer || kind == AttributeValue::Kind::Boolean ||
      kind == AttributeValue::Kind::WideNumber) {
    if (result.kind() != TypeValue::Kind::Integer && result.kind() != TypeValue::Kind::Index) {
      return "arith.constant integer value requires an integer or index result";
    }
    if (!scalar_type_is(document, *value, result_id, result)) {
      return "arith.constant value type does not match its result type";
    }
    return std::nullopt;
  }
  return "arith.constant value must be an integer or floating-point attribute";
}

}  // namespace

std::optional<std::string_view> verify_arith_constant(const Document& document,
                                                      const OperationId& operation) {
  const Operation* record = document.operation(operation);
  const auto results =
      record == nullptr ? std::nullopt : document.type_id_pool.list(record->results);
  if (!results) {
    return "missing result list";
  }
  const auto operands = document.value_reference_pool.list(record->operands);
  if (results->size() != 1 || !operands || !operands->empty()) {
    return "arith.constant expects zero operands and one result";
  }
  const auto value_id = document.inherent_attribute_id(operation, "value");
  if (!value_id) {
    return "arith.constant requires `value`";
  }
  const TypeValue* result = document.type_value(results->front());
  if (result == nullptr) {
    return "arith.constant has an invalid result type";
  }
  if (const auto message =
          check_value(document, document.attribute_value(*value_id), results->front(), *result)) {
    return message;
  }
  if (is_signed_integer_type(*result)) {
    return "arith.constant integer result type must be signless";
  }
  return std::nullopt;
}

std::optional<std::string_view> verify_assembly_program(dialect::AssemblyProgram program,
                                                        const Document& document,
                                                        const OperationId& operation,
                                                        const CallTargets& targets) {
  using dialect::AssemblyProgram;
  switch (program) {
    case AssemblyProgram::Module:
      return verify_builtin_module(document, operation);
    case AssemblyProgram::Function:
      return verify_func_func(document, operation);
    case AssemblyProgram::Call:
      return verify_func_call(document, operation, targets);
    case AssemblyProgram::ConditionalBranch:
      return verify_cf_cond_br(document, operation);
    case AssemblyProgram::TypedAttribute:
      return verify_arith_constant(document, operation);
    case AssemblyProgram::OptionalOperand:
      return verify_func_return(document, operation);
    case AssemblyProgram::Successor:
      return verify_cf_br(document, operation);
  }
  return std::nullopt;
}

std::expected<void, SemanticVerificationError> verify_program(const Document& document,
                                                              const OperationId& operation,
                                                              dialect::AssemblyProgram program) {
  if (const auto message = verify_assembly_program(program, document, operation)) {
    return std::unexpected(
        SemanticVerificationError{SemanticVerificationError::OperationFailed{operation, *message}});
  }
  return {};
}

}  // namespace kavrel::semantic
