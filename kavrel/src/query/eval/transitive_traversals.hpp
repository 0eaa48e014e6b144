#pragma once
// The stages that follow references between operations: closure (what an
// operation depends on: operand definitions, callees, the scopes of its
// successors and block arguments), reachable (what control can reach:
// nested operations, callee bodies, successor blocks, operand definitions)
// and slice (the transitive definitions of operands). Each grows one
// selection and answers it in arena order, each operation once. What an
// operation references comes from the evaluation's registry.

#include "query/eval/evaluation_context.hpp"
#include "query/eval/operation_access.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// The operations and what they reference: one step, or until nothing new
// turns up when `transitive` is set. An operation the registry does not
// describe, an unresolvable call target or successor scope, an invalid
// operand, or a successor or symbol reference of an unsupported kind
// fails.
std::expected<OperationList, EvaluationError> evaluate_closure(EvaluationContext& context,
                                                               OperationList&& operations,
                                                               bool transitive);

// The operations and everything reachable from them, transitively. An
// operation the registry does not describe is followed no further, or
// fails under the strict flag.
std::expected<OperationList, EvaluationError> evaluate_reachable(EvaluationContext& context,
                                                                 OperationList&& operations);

// The operations and the transitive definers of their operands.
std::expected<OperationList, EvaluationError> evaluate_slice(EvaluationContext& context,
                                                             OperationList&& operations);

// Stage table entries.
EvaluationResult evaluate_closure_stage(const model::Stage& stage, EvaluationContext& context,
                                        QueryOutput&& input);
EvaluationResult evaluate_reachable_stage(const model::Stage& stage, EvaluationContext& context,
                                          QueryOutput&& input);
EvaluationResult evaluate_slice_stage(const model::Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input);

}  // namespace kavrel::query
