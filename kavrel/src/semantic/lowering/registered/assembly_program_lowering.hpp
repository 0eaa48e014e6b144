#pragma once
// The lowering half of the built-in assembly programs: the custom forms of
// `builtin.module`, `func.func`, `func.call`, `cf.cond_br`,
// `arith.constant`, `func.return` and `cf.br`, read from the pieces of the
// operation's text.

#include <optional>
#include <string_view>

#include "dialect/operation_descriptor.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::semantic::lowering {

// The lowering of `program` for the operation, or none when its text does
// not fit.
std::optional<RegisteredLowering> lower_assembly_program(dialect::AssemblyProgram program,
                                                         const RegisteredLoweringContext& context);

// `arith.constant value : type`: the one result of the type, and the
// attribute `value` spelled with its type (`42 : i32`); whether the type
// holds the value is the value's reading's to say. `true` and `false` need
// no type: they are i1. A number written without a type has MLIR's: i64
// for an integer (`arith.constant 1` holds `1 : i64`), f64 for a float.
std::optional<RegisteredLowering> lower_typed_attribute(const RegisteredLoweringContext& context);

}  // namespace kavrel::semantic::lowering
