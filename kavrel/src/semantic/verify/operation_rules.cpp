// The registry's answers per operation name, and the rules that look at one
// operation by itself: its schema and program, its stored function type,
// its successors' arguments.

#include "semantic/values/value_depth.hpp"
#include "semantic/verify/operation_reading.hpp"
#include "semantic/verify/program_verifiers.hpp"
#include "semantic/verify/verification_steps.hpp"
#include "semantic/verify/verify_hook_context.hpp"

namespace kavrel::semantic::verification {

SemanticVerificationError operation_failed(const OperationId& operation, std::string_view message) {
  return {SemanticVerificationError::OperationFailed{operation, message}};
}

// One entry per string is allocated here and entry() does not grow the list, so the string table
// must not gain names while these facts are in use.
OperationFacts::OperationFacts(const Document& document, const dialect::DialectRegistry& registry)
    : document_(document), registry_(registry), entries_(document.string_table.size()) {}

const OperationFacts::Entry& OperationFacts::entry(StringIndex name) {
  // `known`, not a non-null descriptor, marks a filled entry, so a name the registry does not have
  // is remembered as well and asked for once. The index is not checked here, which is why
  // descriptor() and symbols() ask has_name first.
  Entry& found = entries_[name.index()];
  if (!found.known) {
    const std::string_view text = document_.string_table[name.index()];
    found.descriptor = registry_.operation(text);
    found.role = registry_.symbols(text);
    found.known = true;
  }
  return found;
}

const dialect::OperationDescriptor* OperationFacts::descriptor(const Operation& operation) {
  return has_name(operation) ? entry(operation.name).descriptor : nullptr;
}

dialect::SymbolRole OperationFacts::symbols(const Operation& operation) {
  return has_name(operation) ? entry(operation.name).role : dialect::SymbolRole{};
}

// An unregistered operation is not a terminator here, while may_end_function_block accepts it as
// the last one. Region checks therefore let an unknown operation stand in the middle of a block or
// at its end.
const dialect::OperationDescriptor* OperationFacts::registered_terminator(const OperationId& id) {
  const Operation* record = document_.operation(id);
  const dialect::OperationDescriptor* found = record == nullptr ? nullptr : descriptor(*record);
  return found != nullptr && found->terminator ? found : nullptr;
}

bool OperationFacts::may_end_function_block(const OperationId& id) {
  const Operation* record = document_.operation(id);
  if (record == nullptr || !has_name(*record)) {
    return false;
  }
  const dialect::OperationDescriptor* found = descriptor(*record);
  // Without a descriptor nothing tells whether the operation terminates, so it gets the benefit of
  // the doubt; a registered one must be marked as a terminator.
  return found == nullptr || found->terminator;
}

bool region_requires_terminator(const dialect::OperationDescriptor& descriptor,
                                std::size_t position) {
  // Position 0 alone can qualify, and the size test asks the descriptor, not the operation: a
  // function descriptor that declares no regions requires no terminator.
  return descriptor.program == dialect::AssemblyProgram::Function && position == 0 &&
         position < descriptor.regions.size();
}

// Runs from cheap to specific and stops at the first failure: counts, required attributes, the
// built-in program, then the descriptor's own hook. The later two thus see only operations whose
// counts and required attributes already fit.
Finding check_schema(OperationFacts& facts, const OperationId& id, const Operation& operation,
                     const dialect::OperationDescriptor& descriptor, const CallTargets& targets) {
  const Document& document = facts.document();
  // A list that cannot be read counts as empty, so against a fixed count of 2 it fails as 0
  // operands.
  const std::size_t operands = document.value_reference_pool.list(operation.operands)
                                   .value_or(std::span<const ValueReference>{})
                                   .size();
  const std::size_t results =
      document.type_id_pool.list(operation.results).value_or(std::span<const TypeId>{}).size();
  // Variadic lifts the test altogether; `count` is not applied as a minimum.
  if ((!descriptor.operands.variadic && operands != descriptor.operands.count) ||
      (!descriptor.results.variadic && results != descriptor.results.count)) {
    return SemanticVerificationError{SemanticVerificationError::SchemaViolation{
        id, "operand or result count does not match the registered schema"}};
  }
  for (const std::string_view required : descriptor.required_attributes) {
    if (!document.inherent_attribute_id(id, required)) {
      return SemanticVerificationError{SemanticVerificationError::SchemaViolation{
          id, "a required registered attribute is missing"}};
    }
  }
  if (descriptor.program) {
    if (const auto message = verify_assembly_program(*descriptor.program, document, id, targets)) {
      return operation_failed(id, *message);
    }
  }
  if (descriptor.verify != nullptr) {
    dialect::VerifyHookContext context{document, id, {}};
    if (!descriptor.verify(context)) {
      return operation_failed(id, context.message);
    }
  }
  return std::nullopt;
}

// Computes the shape of one type-table slot on first use. `known` is set before the function test,
// so a slot holding another kind of type is remembered too, with `function` left false. The caller
// must pass a slot inside the table.
const StoredFunctionTypes::Shape& StoredFunctionTypes::shape(std::uint32_t type) {
  Shape& found = shapes_[type];
  if (found.known) {
    return found;
  }
  found.known = true;
  const auto* function = document_.type_table[type].get_if<TypeValue::Function>();
  if (function == nullptr) {
    return found;
  }
  found.function = true;
  // Inputs and then results are appended to the shared `indices_`. If it holds 5 entries, a type
  // with two inputs and one result gets start 5, its inputs at 5 and 6 and its result at 7.
  found.start = static_cast<std::uint32_t>(indices_.size());
  const auto index_of = [&](const TypeValue& value) {
    const auto hash = values::hash_within_depth(value);
    const auto at =
        hash ? document_.type_table.find(
                   *hash, value, [](const TypeValue& a, const TypeValue& b) { return a == b; })
             : std::nullopt;
    // A value without a hash or a table entry gets NONE, which leaves types_fit to compare it by
    // value.
    return at.value_or(NONE);
  };
  for (const TypeValue& input : function->inputs) {
    indices_.push_back(index_of(input));
  }
  for (const TypeValue& output : function->results) {
    indices_.push_back(index_of(output));
  }
  return found;
}

template <typename TypeOf, typename Values>
bool StoredFunctionTypes::types_fit(const Values& values, TypeOf&& type_of,
                                    const std::vector<TypeValue>& expected,
                                    std::uint32_t start) const {
  // The lengths must agree before the loop, which indexes both `expected` and `indices_` by the
  // position in `values`.
  if (values.size() != expected.size()) {
    return false;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::optional<TypeId> type = type_of(values[i]);
    // Fast path: the handle names the very slot recorded for the expected type, so no values are
    // compared. The index alone is not enough, since a handle that is not current could carry the
    // same number.
    if (type && type->index.value() == indices_[start + i] && document_.is_current(*type)) {
      continue;
    }
    // Reached for placeholders, for types recorded as NONE and for handles that are not current; a
    // type that cannot be found fails.
    const TypeValue* given = type ? document_.type_value(*type) : nullptr;
    if (given == nullptr || !types_match(*given, expected[i])) {
      return false;
    }
  }
  return true;
}

Finding StoredFunctionTypes::check(const OperationId& id, const Operation& operation) {
  const TypeId& stored = operation.function_type;
  // Both tests come before shape(), which indexes the type table directly with this handle.
  const bool valid =
      document_.is_current(stored) && stored.index.index() < document_.type_table.size();
  const Shape* found = valid ? &shape(stored.index.value()) : nullptr;
  if (found == nullptr || !found->function) {
    return operation_failed(id, "stored function type is not a function type");
  }
  // The dereference relies on `found->function`, which shape() sets only when this slot holds a
  // function type.
  const auto& function = *document_.type_table[stored.index.index()].get_if<TypeValue::Function>();
  const auto operands = document_.value_reference_pool.list(operation.operands)
                            .value_or(std::span<const ValueReference>{});
  const auto operand_type = [&](const ValueReference& value) {
    return document_.value_type_id(value);
  };
  if (!types_fit(operands, operand_type, function.inputs, found->start)) {
    return operation_failed(id, "operand types do not match the stored function type inputs");
  }
  const auto results =
      document_.type_id_pool.list(operation.results).value_or(std::span<const TypeId>{});
  const auto result_type = [](const TypeId& type) { return std::optional<TypeId>(type); };
  // Results follow the inputs in `indices_`: with start 5 and two inputs they begin at 7, the
  // order in which shape() appended them.
  const auto outputs_start = found->start + static_cast<std::uint32_t>(function.inputs.size());
  if (!types_fit(results, result_type, function.results, outputs_start)) {
    return operation_failed(id, "result types do not match the stored function type outputs");
  }
  return std::nullopt;
}

namespace {

// Equal types of a successor argument and its block argument: both absent,
// or present and matching (the same table entry is the common case).
bool argument_fits(const Document& document, const ValueReference& argument,
                   const TypeId& parameter) {
  const auto type = document.value_type_id(argument);
  if (type && *type == parameter) {
    return true;
  }
  const TypeValue* given = type ? document.type_value(*type) : nullptr;
  const TypeValue* wanted = document.type_value(parameter);
  if (given == nullptr || wanted == nullptr) {
    // At least one pointer is null here, so they are equal only when both are.
    return given == wanted;
  }
  return types_match(*given, *wanted);
}

}  // namespace

Finding check_successor_arguments(const Document& document, const OperationId& id,
                                  const Operation& operation) {
  const auto successors =
      document.successor_pool.list(operation.successors).value_or(std::span<const Successor>{});
  for (const Successor& successor : successors) {
    const auto arguments =
        document.successor_arguments(successor).value_or(std::span<const ValueReference>{});
    // An unreadable list counts as empty on either side, so a target whose argument types cannot
    // be read accepts only a successor that passes no arguments.
    const auto parameters =
        document.block_argument_types(successor.target).value_or(std::span<const TypeId>{});
    bool fits = arguments.size() == parameters.size();
    // `fits` in the condition keeps `parameters[i]` in range: with 3 arguments for 2 parameters it
    // starts false and the loop never runs. It also ends the loop at the first mismatch.
    for (std::size_t i = 0; fits && i < arguments.size(); ++i) {
      fits = argument_fits(document, arguments[i], parameters[i]);
    }
    if (!fits) {
      return operation_failed(id,
                              "successor argument types do not match the target block arguments");
    }
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic::verification
