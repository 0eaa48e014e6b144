#pragma once
// The lowerings of function definitions and direct calls, shared by the
// built-in `func.func` and `func.call` programs and the `func_like` and
// `call_like` shapes.

#include <optional>
#include <string>
#include <string_view>

#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::semantic::lowering {

// The spelling of the `sym_name` that a definition written `@name` stores:
// the string attribute `"name"`, as MLIR stores symbol names. A text that is
// not one symbol stays as written.
std::string symbol_name_spelling(std::string_view symbol);

// `name visibility? @symbol(%a: T {attrs}, ...) -> results attributes {..}`,
// or a declaration's `@symbol(T {attrs}, ...)`:
// the attributes `sym_name`, `function_type` (the signature), and when
// written `sym_visibility`, `arg_attrs` and `res_attrs`; the operation's
// own function type is `() -> ()`. None without a symbol, with an argument
// that has no type, or with a malformed result list.
std::optional<RegisteredLowering> lower_func_like(const RegisteredLoweringContext& context);

// `name @callee(operands) : (inputs) -> results`: the written function type
// and the attribute `callee`. None without a symbol or a function type.
std::optional<RegisteredLowering> lower_call_like(const RegisteredLoweringContext& context);

}  // namespace kavrel::semantic::lowering
