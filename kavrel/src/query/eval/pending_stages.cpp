/*
 * Answers stages, set operators and closures with an error that names the operation asked for. The
 * inputs are neither read nor moved from, and nothing is charged.
 */
#include "query/eval/pending_stages.hpp"

#include <format>

#include "query/eval/stage_names.hpp"

namespace kavrel::query {

EvaluationError not_yet_evaluable(std::string_view name) {
  // The name goes in as given: "sort" yields "sort is not yet evaluable".
  return {std::format("{} is not yet evaluable", name)};
}

EvaluationResult evaluate_pending_stage(const model::Stage& stage, EvaluationContext& /*context*/,
                                        QueryOutput&& /*input*/) {
  return std::unexpected(not_yet_evaluable(stage_name(stage.kind())));
}

EvaluationResult evaluate_set_operator(EvaluationContext& /*context*/, model::SetOperator op,
                                       QueryOutput&& /*left*/, QueryOutput&& /*right*/) {
  return std::unexpected(not_yet_evaluable(set_operator_name(op)));
}

std::expected<OperationList, EvaluationError> evaluate_closure(EvaluationContext& /*context*/,
                                                               OperationList&& /*operations*/,
                                                               bool /*transitive*/) {
  // No stage is passed in, so the name comes from the Closure kind, whether or not the closure is
  // transitive.
  return std::unexpected(not_yet_evaluable(stage_name(model::Stage::Kind::Closure)));
}

}  // namespace kavrel::query
