#pragma once
// The checks of the built-in core operations, one per assembly program:
// what `builtin.module`, `func.func`, `func.call`, `cf.cond_br`,
// `arith.constant`, `func.return` and `cf.br` must satisfy beyond their
// registered schema. Each verifier reads one operation and what lies around
// it, and answers none (valid) or the fixed message of the first check that
// fails. Every handle and range is checked before it is read, so a
// document that fails structural validation is answered too.
//
// Inherent attributes (`function_type`, `callee`, `value`, ...) are read as
// attributes first and as properties failing that, and a placeholder type
// (`!kavrel.unparsed<>`, a type the input did not give) matches any type.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "dialect/operation_descriptor.hpp"
#include "semantic/document.hpp"
#include "semantic/semantic_verification_error.hpp"
#include "semantic/verify/call_targets.hpp"

namespace kavrel::semantic {

// One region holding one block, and a `sym_name`, when there is one, that
// is a string.
std::optional<std::string_view> verify_builtin_module(const Document& document,
                                                      const OperationId& operation);

// A `function_type` attribute holding a function type; a body, when there
// is one, whose entry block takes the inputs; `arg_attrs` and `res_attrs`
// arrays of one entry per input and result; `no_inline` only as `unit`; a
// string `sym_name`.
std::optional<std::string_view> verify_func_func(const Document& document,
                                                 const OperationId& operation);

// None when the operation has no attribute `name`; else it must be an array
// of `expected` elements.
std::optional<std::string_view> verify_positional_attribute_list(const Document& document,
                                                                 const OperationId& operation,
                                                                 std::string_view name,
                                                                 std::size_t expected);

// Operands and results that fit the call's own function type, and a callee
// that names a `func.func` of that type, found through `targets`.
std::optional<std::string_view> verify_func_call(const Document& document,
                                                 const OperationId& operation,
                                                 const CallTargets& targets = CallTargets());

// An `i1` condition, two successors whose arguments have the types of
// their blocks' arguments, and `branch_weights` as two non-negative `i32`
// weights in a dense vector.
std::optional<std::string_view> verify_cf_cond_br(const Document& document,
                                                  const OperationId& operation);

// Directly inside a `func.func`, with operands of its signature's inputs
// that are the function's results.
std::optional<std::string_view> verify_func_return(const Document& document,
                                                   const OperationId& operation);

// One successor whose arguments have the types of its block's arguments.
std::optional<std::string_view> verify_cf_br(const Document& document,
                                             const OperationId& operation);

// No operands, one result, and an integer or float `value` that suits the
// result's type; an integer result type, or element type, must be signless.
std::optional<std::string_view> verify_arith_constant(const Document& document,
                                                      const OperationId& operation);

// The verifier of `program`.
std::optional<std::string_view> verify_assembly_program(dialect::AssemblyProgram program,
                                                        const Document& document,
                                                        const OperationId& operation,
                                                        const CallTargets& targets = CallTargets());

// verify_assembly_program for one operation, its message as
// SemanticVerificationError::OperationFailed. Callers hold neither the
// document's registry query lock nor its cache lock: a `func.call` resolves
// its callee through the document's symbol index, taking both.
std::expected<void, SemanticVerificationError> verify_program(const Document& document,
                                                              const OperationId& operation,
                                                              dialect::AssemblyProgram program);

}  // namespace kavrel::semantic
