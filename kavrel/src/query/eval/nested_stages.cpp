#include "query/eval/nested_stages.hpp"

#include <cstddef>
#include <limits>
#include <utility>

#include "query/eval/operation_access.hpp"
#include "query/eval/pipeline.hpp"
#include "query/eval/stage_names.hpp"
#include "query/eval/transitive_traversals.hpp"

namespace kavrel::query {
namespace {

using model::Stage;

bool counts_or_tallies(const QueryOutput& output) {
  return output.kind() == QueryOutput::Kind::Count || output.kind() == QueryOutput::Kind::Tally;
}

}  // namespace

EvaluationResult evaluate_group_stage(const Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input) {
  return evaluate_expression(boxed(std::get<Stage::Group>(stage.value).expression), context,
                             std::move(input));
}

bool is_closure_fixpoint(const Stage& stage) {
  const auto* fixpoint = std::get_if<Stage::Fixpoint>(&stage.value);
  return fixpoint != nullptr && boxed(fixpoint->expression).is_single_closure();
}

EvaluationResult evaluate_closure_fixpoint(EvaluationContext& context, QueryOutput&& input) {
  auto list = take_operations(std::move(input), stage_name(Stage::Kind::Closure));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  return evaluate_closure(context, std::move(*list), true).transform([](OperationList closed) {
    return QueryOutput(QueryOutput::Operations{std::move(closed)});
  });
}

// A selection that grows to a fixed point stops one iteration after its
// last change. A selection that cycles is caught once a checkpoint lands on
// the cycle: checkpoints are taken after 1, 2, 4, ... further steps, so a
// cycle of any period is met within twice its period plus its run-up; any
// other run is bounded by the work budget.
EvaluationResult evaluate_fixpoint_stage(const Stage& stage, EvaluationContext& context,
                                         QueryOutput&& input) {
  const model::Expression& step = boxed(std::get<Stage::Fixpoint>(stage.value).expression);
  QueryOutput current = std::move(input);
  QueryOutput checkpoint = current;
  std::size_t power = 1;
  std::size_t steps = 0;
  for (;;) {
    auto next = evaluate_expression(step, context, QueryOutput(current));
    if (!next) {
      return next;
    }
    if (counts_or_tallies(*next)) {
      return std::unexpected(EvaluationError::from_text(evaluation_text::FIXPOINT_REQUIRES_STREAM));
    }
    if (auto charged = context.state.charge(1); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    if (*next == current) {
      return current;
    }
    if (*next == checkpoint) {
      return std::unexpected(EvaluationError::from_text(evaluation_text::FIXPOINT_CYCLES));
    }
    current = std::move(*next);
    if (++steps == power) {
      checkpoint = current;
      steps = 0;
      power = power > std::numeric_limits<std::size_t>::max() / 2
                  ? std::numeric_limits<std::size_t>::max()
                  : 2 * power;
    }
  }
}

}  // namespace kavrel::query
