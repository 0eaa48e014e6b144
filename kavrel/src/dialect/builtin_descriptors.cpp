/*
 * Compares an operation descriptor with the baseline descriptor of the assembly program it
 * carries, and maps program kinds to schemas, debug names and inherent attributes. Three parallel
 * arrays are indexed by the numeric value of the kind, so adding or reordering a kind means
 * changing them together. Both the check and the lookup by name reach a schema through
 * program_schema. The tables are constants with static storage, so the views and references handed
 * out stay valid for the whole run.
 */
#include "dialect/builtin_descriptors.hpp"

#include <algorithm>
#include <cstddef>

namespace kavrel::dialect {
namespace {

// Element of BASELINE_DESCRIPTORS that is the schema of each program kind,
// indexed by the kind's value.
constexpr std::array<std::size_t, ASSEMBLY_PROGRAM_COUNT> SCHEMA_INDEX{
    0,  // Module: builtin.module
    1,  // Function: func.func
    3,  // Call: func.call
    6,  // ConditionalBranch: cf.cond_br
    4,  // TypedAttribute: arith.constant
    2,  // OptionalOperand: func.return
    5,  // Successor: cf.br
};

constexpr std::array<std::string_view, ASSEMBLY_PROGRAM_COUNT> PROGRAM_NAMES{
    "Module",         "Function",        "Call",     "ConditionalBranch",
    "TypedAttribute", "OptionalOperand", "Successor"};

// In the order of SCHEMA_INDEX. check_descriptor returns these as views, so they must be string
// literals or otherwise outlive the call.
constexpr std::array<std::string_view, ASSEMBLY_PROGRAM_COUNT> SCHEMA_MESSAGES{
    "module schema is inconsistent",
    "function schema is inconsistent",
    "call schema is inconsistent",
    "conditional branch schema is inconsistent",
    "typed attribute schema is inconsistent",
    "optional operand schema is inconsistent",
    "successor schema is inconsistent",
};

// A variadic schema accepts any variadic arity; an exact one needs the same
// count.
bool arity_matches(Arity actual, Arity schema) {
  // An exact count does not satisfy a variadic schema: Arity::exact(2) against Arity::any() is
  // refused.
  return schema.variadic ? actual.variadic : actual == schema;
}

// Lists are compared element by element, so order counts: function_type before sym_name fails
// against the function schema. The name is left to the caller.
bool matches_schema(const OperationDescriptor& d, const OperationDescriptor& schema) {
  return arity_matches(d.operands, schema.operands) && arity_matches(d.results, schema.results) &&
         std::ranges::equal(d.required_attributes, schema.required_attributes) &&
         std::ranges::equal(d.regions, schema.regions) &&
         d.defines_symbol == schema.defines_symbol && d.symbol_table == schema.symbol_table &&
         d.references_symbol == schema.references_symbol && d.terminator == schema.terminator;
}

constexpr std::array<std::string_view, 2> MODULE_INHERENT{"sym_name", "sym_visibility"};
// Wider than the schema's required list, which for func.func holds just sym_name and
// function_type.
constexpr std::array<std::string_view, 6> FUNCTION_INHERENT{
    "arg_attrs", "function_type", "no_inline", "res_attrs", "sym_name", "sym_visibility"};
constexpr std::array<std::string_view, 4> CALL_INHERENT{"arg_attrs", "callee", "no_inline",
                                                        "res_attrs"};
constexpr std::array<std::string_view, 1> CONSTANT_INHERENT{"value"};

}  // namespace

std::span<const std::string_view> inherent_attribute_names(AssemblyProgram program) {
  switch (program) {
    case AssemblyProgram::Module: return MODULE_INHERENT;
    case AssemblyProgram::Function: return FUNCTION_INHERENT;
    case AssemblyProgram::Call: return CALL_INHERENT;
    case AssemblyProgram::TypedAttribute: return CONSTANT_INHERENT;
    // Branch and return programs end here with an empty span, as would a newly added kind.
    default: return {};
  }
}

std::optional<AssemblyProgram> program_with_inherent_attributes(std::string_view name) {
  // These must be the kinds that have a case in inherent_attribute_names. So "func.call" gives
  // Call, while "cf.br" gives none although it has a program.
  for (const AssemblyProgram program : {AssemblyProgram::Module, AssemblyProgram::Function,
                                         AssemblyProgram::Call, AssemblyProgram::TypedAttribute}) {
    if (program_schema(program).name == name) {
      return program;
    }
  }
  return std::nullopt;
}

// Goes through SCHEMA_INDEX because kinds and descriptors are ordered differently:
// ConditionalBranch is kind 3 but its schema is element 6, cf.cond_br. The value must be below
// ASSEMBLY_PROGRAM_COUNT.
const OperationDescriptor& program_schema(AssemblyProgram program) {
  return BASELINE_DESCRIPTORS[SCHEMA_INDEX[static_cast<std::size_t>(program)]];
}

std::string_view assembly_program_name(AssemblyProgram program) {
  return PROGRAM_NAMES[static_cast<std::size_t>(program)];
}

std::optional<std::string_view> check_descriptor(const OperationDescriptor& descriptor) {
  if (descriptor.name.empty()) {
    return "operation name must not be empty";
  }
  if (!descriptor.program) {
    // Without a program there is no schema to compare with, so a parse hook alone is enough and
    // the shape goes unchecked.
    if (descriptor.parse != nullptr) {
      return std::nullopt;
    }
    return "registered custom operation needs syntax handling";
  }
  const OperationDescriptor& schema = program_schema(*descriptor.program);
  // Tested before the shape so that a func.call descriptor carrying the Module program is reported
  // as attached to the wrong operation, not as an inconsistent module schema.
  if (descriptor.name != schema.name) {
    return "assembly program is attached to the wrong operation";
  }
  if (!matches_schema(descriptor, schema)) {
    return SCHEMA_MESSAGES[static_cast<std::size_t>(*descriptor.program)];
  }
  return std::nullopt;
}

}  // namespace kavrel::dialect
