#pragma once
// The descriptor tables of the seven built-in core operations and the check
// that ties each descriptor to the schema of its assembly program.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "dialect/operation_descriptor.hpp"
#include "dialect/operation_shape.hpp"

namespace kavrel::dialect {

namespace builtin_detail {
inline constexpr std::array<std::string_view, 2> FUNCTION_ATTRIBUTES{"sym_name", "function_type"};
inline constexpr std::array<std::string_view, 1> CALL_ATTRIBUTES{"callee"};
inline constexpr std::array<std::string_view, 1> CONSTANT_ATTRIBUTES{"value"};
inline constexpr std::array<RegionSpec, 1> ISOLATED_SSA_REGION{RegionSpec{RegionKind::Ssa, true}};

constexpr OperationDescriptor descriptor(std::string_view name, Arity operands, Arity results,
                                         std::span<const std::string_view> attributes,
                                         std::span<const RegionSpec> regions, SymbolRole role,
                                         bool terminator, AssemblyProgram program) {
  OperationDescriptor d;
  d.name = name;
  d.operands = operands;
  d.results = results;
  d.required_attributes = attributes;
  d.regions = regions;
  d.defines_symbol = role.defines_symbol;
  d.symbol_table = role.symbol_table;
  d.references_symbol = role.references_symbol;
  d.terminator = terminator;
  d.program = program;
  return d;
}
}  // namespace builtin_detail

// The seven built-in descriptors; element i is bit i of a built-in
// operation set. Each is also the schema of its assembly program.
inline constexpr std::array<OperationDescriptor, 7> BASELINE_DESCRIPTORS{
    builtin_detail::descriptor("builtin.module", Arity::exact(0), Arity::exact(0), {},
                               builtin_detail::ISOLATED_SSA_REGION, SymbolRole{true, true, false},
                               false, AssemblyProgram::Module),
    builtin_detail::descriptor("func.func", Arity::exact(0), Arity::exact(0),
                               builtin_detail::FUNCTION_ATTRIBUTES,
                               builtin_detail::ISOLATED_SSA_REGION, SymbolRole{true, false, false},
                               false, AssemblyProgram::Function),
    builtin_detail::descriptor("func.return", Arity::any(), Arity::exact(0), {}, {}, SymbolRole{},
                               true, AssemblyProgram::OptionalOperand),
    builtin_detail::descriptor("func.call", Arity::any(), Arity::any(),
                               builtin_detail::CALL_ATTRIBUTES, {}, SymbolRole{false, false, true},
                               false, AssemblyProgram::Call),
    builtin_detail::descriptor("arith.constant", Arity::exact(0), Arity::exact(1),
                               builtin_detail::CONSTANT_ATTRIBUTES, {}, SymbolRole{}, false,
                               AssemblyProgram::TypedAttribute),
    builtin_detail::descriptor("cf.br", Arity::exact(0), Arity::exact(0), {}, {}, SymbolRole{},
                               true, AssemblyProgram::Successor),
    builtin_detail::descriptor("cf.cond_br", Arity::any(), Arity::exact(0), {}, {}, SymbolRole{},
                               true, AssemblyProgram::ConditionalBranch),
};

// builtin.module, func.func, func.return and func.call, as a table of its own.
inline constexpr std::array<OperationDescriptor, 4> CORE_DESCRIPTORS{
    BASELINE_DESCRIPTORS[0], BASELINE_DESCRIPTORS[1], BASELINE_DESCRIPTORS[2],
    BASELINE_DESCRIPTORS[3]};

// The eight names a declarative registry can be built from: the seven
// descriptors (bits 0-6) and the shape operation arith.addi (bit 7).
inline constexpr std::array<std::string_view, 8> BUILTIN_OPERATION_NAMES{
    "builtin.module", "func.func", "func.return", "func.call",
    "arith.constant", "cf.br",     "cf.cond_br",  "arith.addi"};

inline constexpr std::string_view BASELINE_SHAPE_OPERATION = "arith.addi";
inline constexpr OperationShape BASELINE_SHAPE = OperationShape::BinaryOperands;

// The attributes that the module, function, call and constant programs
// write in their own syntax or their attribute dictionary and that MLIR
// keeps as properties (its generic form writes them in `<{...}>`); none
// for the other programs.
std::span<const std::string_view> inherent_attribute_names(AssemblyProgram program);

// The program whose schema is the operation named `name`, for the programs
// that have inherent attributes (`builtin.module`, `func.func`,
// `func.call`, `arith.constant`), which may be stored as attributes or as
// properties alike.
std::optional<AssemblyProgram> program_with_inherent_attributes(std::string_view name);

// The descriptor that is the schema of `program` (its baseline descriptor).
const OperationDescriptor& program_schema(AssemblyProgram program);

// The debug name of a program kind ("ConditionalBranch").
std::string_view assembly_program_name(AssemblyProgram program);

// The first rule of the descriptor check that `descriptor` breaks, as its
// fixed message ("call schema is inconsistent"), or none when it passes.
std::optional<std::string_view> check_descriptor(const OperationDescriptor& descriptor);

}  // namespace kavrel::dialect
