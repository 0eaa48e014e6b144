#pragma once
// The lowering half of the built-in assembly programs: the custom forms of
// `builtin.module`, `func.func`, `func.call`, `cf.cond_br`,
// `arith.constant`, `func.return` and `cf.br`, read from the pieces of the
// operation's text.

#include <optional>
#include <string_view>

#include "dialect/operation_descriptor.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/file_aliases.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::semantic::lowering {

// The lowering of `program` for the operation, or none when its text does
// not fit. `aliases` tell the constant program what a type alias names.
std::optional<RegisteredLowering> lower_assembly_program(dialect::AssemblyProgram program,
                                                         const RegisteredLoweringContext& context,
                                                         FileAliases& aliases);
std::optional<RegisteredLowering> lower_assembly_program(dialect::AssemblyProgram program,
                                                         const RegisteredLoweringContext& context);

// `arith.constant value : type`: the one result of the type, unless an
// integer value has a type that is no integer or index type or a float
// value one that is no float type (compared as types, so aliases count);
// the attribute `value` spelled with its type (`42 : i32`). `true` and
// `false` need no type: they are i1.
std::optional<RegisteredLowering> lower_typed_attribute(const RegisteredLoweringContext& context,
                                                        FileAliases& aliases);

}  // namespace kavrel::semantic::lowering
