/*
 * Builds the messages with which the closure and reachable walks fail, each naming the operation,
 * attribute or callee at fault. The step functions of those walks call these at the point of
 * failure, and the first error made ends the walk. Texts with nothing to insert are constants in
 * `evaluation_text` instead.
 */
#include "query/eval/traversal_errors.hpp"

#include <format>

namespace kavrel::query {

// Also covers an operation with a known name that was left unparsed, and one whose name cannot be
// read, shown as "<invalid operation>".
EvaluationError closure_unregistered(std::string_view operation) {
  return {std::format(
      "closure cannot determine reference semantics for unregistered operation `{}`", operation)};
}

EvaluationError closure_without_call_target(std::string_view operation,
                                            std::string_view attribute) {
  return {std::format("closure encountered `{}` without call-target attribute `{}`", operation,
                      attribute)};
}

// The text spells out func.call, so closure_call picks it for that name alone; other call-like
// operations get closure_unresolved_target.
EvaluationError closure_unresolved_call(std::string_view callee) {
  return {std::format(
      "closure could not resolve func.call callee `{}` in an enclosing symbol table", callee)};
}

EvaluationError closure_unresolved_target(std::string_view operation, std::string_view callee) {
  return {std::format("closure could not resolve `{}` target `{}` in an enclosing symbol table",
                      operation, callee)};
}

// One target block without an owning scope is enough, even if cf.cond_br's other target has one.
EvaluationError closure_invalid_successor(std::string_view operation) {
  return {std::format("closure encountered an invalid successor target on `{}`", operation)};
}

EvaluationError closure_successors_unsupported(std::string_view operation) {
  return {std::format("closure does not yet support successor references on `{}`", operation)};
}

EvaluationError closure_symbols_unsupported(std::string_view operation) {
  return {std::format("closure does not yet support symbol references on `{}`", operation)};
}

EvaluationError closure_invalid_operand(std::string_view operation) {
  return {std::format("closure encountered an invalid SSA operand on `{}`", operation)};
}

// `operation` is the one using the argument, not the owner of its block.
EvaluationError closure_argument_without_scope(std::string_view operation) {
  return {std::format("closure could not resolve the owning scope for a block argument on `{}`",
                      operation)};
}

// Made only under the strict flag; otherwise the walk passes over the operation.
EvaluationError reachable_unregistered(std::string_view operation) {
  return {std::format(
      "reachable cannot determine reference semantics for `{}`; load the appropriate registry",
      operation)};
}

EvaluationError reachable_without_call_target(std::string_view operation,
                                              std::string_view attribute) {
  return {std::format("reachable encountered `{}` without call-target attribute `{}`", operation,
                      attribute)};
}

EvaluationError reachable_unresolved_callee(std::string_view callee) {
  return {std::format("reachable could not resolve callee `{}`", callee)};
}

// The callee did resolve, but none of its regions holds a block.
EvaluationError reachable_external_callee(std::string_view callee) {
  return {std::format("reachable cannot inspect external callee `{}` without a body", callee)};
}

EvaluationError reachable_symbols_unsupported(std::string_view operation) {
  return {std::format("reachable does not yet support symbol references on `{}`", operation)};
}

EvaluationError reachable_successors_unsupported(std::string_view operation) {
  return {std::format("reachable does not yet support successor references on `{}`", operation)};
}

}  // namespace kavrel::query
