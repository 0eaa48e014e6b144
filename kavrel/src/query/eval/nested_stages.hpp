#pragma once
// The stages that run a whole expression: Group and Fixpoint.

#include "query/eval/evaluation_context.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// The output of the group's expression run on the current output.
EvaluationResult evaluate_group_stage(const model::Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input);

// Runs the expression on its own output until that stops changing, with
// cycle detection at doubling checkpoints.
EvaluationResult evaluate_fixpoint_stage(const model::Stage& stage, EvaluationContext& context,
                                         QueryOutput&& input);

// A fixpoint of a lone closure: the closure walk in transitive mode, once.
EvaluationResult evaluate_closure_fixpoint(EvaluationContext& context, QueryOutput&& input);

// Whether `stage` is a fixpoint whose expression is a lone closure.
bool is_closure_fixpoint(const model::Stage& stage);

}  // namespace kavrel::query
