#pragma once
// The failures of the transitive traversals (closure, reachable, slice).
// Operations are named by their name ("<invalid operation>" when it cannot
// be read), callees by the stored spelling of their call-target attribute.

#include <string_view>

#include "query/eval/evaluation_error.hpp"

namespace kavrel::query {

namespace evaluation_text {

inline constexpr std::string_view INVALID_OPERATION_NAME = "<invalid operation>";

inline constexpr std::string_view CLOSURE_CALL_WITHOUT_CALLEE =
    "closure encountered a func.call without a callee";
inline constexpr std::string_view CLOSURE_BRANCH_WITHOUT_SUCCESSOR =
    "closure encountered cf.br without a successor";
inline constexpr std::string_view CLOSURE_CONDITIONAL_BRANCH_WITHOUT_SUCCESSORS =
    "closure encountered cf.cond_br without successors";
inline constexpr std::string_view REACHABLE_INVALID_OPERAND =
    "reachable encountered an invalid SSA operand";
inline constexpr std::string_view SLICE_REQUIRES_PARSED =
    "slice requires parsed SSA operands; load the appropriate registry";
inline constexpr std::string_view SLICE_INVALID_OPERAND =
    "slice encountered an invalid SSA operand";

}  // namespace evaluation_text

// "closure cannot determine reference semantics for unregistered operation `{}`".
EvaluationError closure_unregistered(std::string_view operation);
// "closure encountered `{}` without call-target attribute `{}`".
EvaluationError closure_without_call_target(std::string_view operation, std::string_view attribute);
// "closure could not resolve func.call callee `{}` in an enclosing symbol table".
EvaluationError closure_unresolved_call(std::string_view callee);
// "closure could not resolve `{}` target `{}` in an enclosing symbol table".
EvaluationError closure_unresolved_target(std::string_view operation, std::string_view callee);
// "closure encountered an invalid successor target on `{}`".
EvaluationError closure_invalid_successor(std::string_view operation);
// "closure does not yet support successor references on `{}`".
EvaluationError closure_successors_unsupported(std::string_view operation);
// "closure does not yet support symbol references on `{}`".
EvaluationError closure_symbols_unsupported(std::string_view operation);
// "closure encountered an invalid SSA operand on `{}`".
EvaluationError closure_invalid_operand(std::string_view operation);
// "closure could not resolve the owning scope for a block argument on `{}`".
EvaluationError closure_argument_without_scope(std::string_view operation);

// "reachable cannot determine reference semantics for `{}`; load the
// appropriate registry".
EvaluationError reachable_unregistered(std::string_view operation);
// "reachable encountered `{}` without call-target attribute `{}`".
EvaluationError reachable_without_call_target(std::string_view operation,
                                              std::string_view attribute);
// "reachable could not resolve callee `{}`".
EvaluationError reachable_unresolved_callee(std::string_view callee);
// "reachable cannot inspect external callee `{}` without a body".
EvaluationError reachable_external_callee(std::string_view callee);
// "reachable does not yet support symbol references on `{}`".
EvaluationError reachable_symbols_unsupported(std::string_view operation);
// "reachable does not yet support successor references on `{}`".
EvaluationError reachable_successors_unsupported(std::string_view operation);

}  // namespace kavrel::query
