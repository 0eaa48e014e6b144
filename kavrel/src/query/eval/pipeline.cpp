/*
 * Runs an expression by passing one output through its stages and then folding in the set tail.
 * Nested queries re-enter through evaluate_expression with the same context, so nesting depth and
 * work budget are shared by the whole evaluation. The first error ends the run and is returned
 * unchanged.
 */
#include "query/eval/pipeline.hpp"

#include <algorithm>
#include <utility>

#include "query/builder/limits.hpp"
#include "query/eval/nested_stages.hpp"
#include "query/eval/set_operator.hpp"
#include "query/eval/stage_table.hpp"

namespace kavrel::query {
namespace {

// Counts one level of expression nesting for as long as it lives.
class NestingLevel {
 public:
  explicit NestingLevel(EvaluationContext& context) : context_(context) { ++context_.nesting; }
  // A copy would lower the count a second time when destroyed.
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  ~NestingLevel() { --context_.nesting; }

 private:
  EvaluationContext& context_;
};

}  // namespace

const model::Expression& boxed(const model::Box<model::Expression>& box) {
  // Static, so the returned reference outlives the call. Running the empty expression hands its
  // input back unchanged.
  static const model::Expression EMPTY;
  return box ? *box : EMPTY;
}

EvaluationResult evaluate_expression(const model::Expression& expression,
                                     EvaluationContext& context, QueryOutput&& input) {
  // Tested before the level is counted, so a refused expression leaves `nesting` as it was.
  if (context.nesting >= builder::MAX_QUERY_DEPTH || !context.stack.has_room()) {
    return std::unexpected(EvaluationError::from_text(builder::QUERY_NESTING_LIMIT_EXCEEDED));
  }
  const NestingLevel level(context);
  // Without a tail nobody needs the input again, so it is moved rather than copied.
  if (expression.set_tail.empty()) {
    return evaluate_pipeline(expression.stages, context, std::move(input));
  }
  auto left = evaluate_pipeline(expression.stages, context, QueryOutput(input));
  if (!left) {
    return left;
  }
  for (const model::SetTailEntry& entry : expression.set_tail) {
    // Each entry starts from the expression's input, not from `left`.
    auto right = evaluate_pipeline(entry.stages, context, QueryOutput(input));
    if (!right) {
      return right;
    }
    // The fold runs left to right: a tail of A then B gives (pipeline op A) op B.
    left = evaluate_set_operator(context, entry.op, std::move(*left), std::move(*right));
    if (!left) {
      return left;
    }
    if (auto fits = context.state.check_items(output_size(*left)); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
  }
  return left;
}

EvaluationResult evaluate_pipeline(std::span<const model::Stage> stages, EvaluationContext& context,
                                   QueryOutput&& input) {
  QueryOutput current = std::move(input);
  for (const model::Stage& stage : stages) {
    if (auto charged = context.state.charge(entry_units(current)); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    // Must be tested before the table lookup, which goes by kind alone and would run the stage as
    // an ordinary one.
    if (is_closure_fixpoint(stage)) {
      auto closed = evaluate_closure_fixpoint(context, std::move(current));
      if (!closed) {
        return closed;
      }
      current = std::move(*closed);
      continue;
    }
    // The stage takes over `current`, which is unusable until the result is assigned back below.
    auto next = stage_function(stage.kind())(stage, context, std::move(current));
    if (!next || stage.kind() == model::Stage::Kind::Count) {
      return next;
    }
    current = std::move(*next);
    if (auto fits = context.state.check_items(output_size(current)); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
  }
  return current;
}

}  // namespace kavrel::query
