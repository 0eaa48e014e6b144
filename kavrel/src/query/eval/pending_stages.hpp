#pragma once
// Stages whose evaluators are not written yet: ordering, extremes and
// uniqueness, the set operators, and the structural and transitive
// traversals. Each fails with "{name} is not yet evaluable" naming the
// builder operation, so that a query using one is refused clearly instead
// of answering wrongly.

#include <string_view>

#include "query/eval/evaluation_context.hpp"
#include "query/eval/operation_access.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// "{name} is not yet evaluable".
EvaluationError not_yet_evaluable(std::string_view name);

// The stage table's entry for every stage kind that is not evaluated yet.
EvaluationResult evaluate_pending_stage(const model::Stage& stage, EvaluationContext& context,
                                        QueryOutput&& input);

// Combines the running result of an expression (`left`) with the output of
// one set-tail entry (`right`).
EvaluationResult evaluate_set_operator(EvaluationContext& context, model::SetOperator op,
                                       QueryOutput&& left, QueryOutput&& right);

// The operations `operations` depend on: one step, or to the end when
// `transitive` is set; in arena order.
std::expected<OperationList, EvaluationError> evaluate_closure(EvaluationContext& context,
                                                               OperationList&& operations,
                                                               bool transitive);

}  // namespace kavrel::query
