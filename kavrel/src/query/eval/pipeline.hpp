#pragma once
// Running an expression: its pipeline stage by stage under the budgets,
// then its set tail. Every nested query (groups, fixpoint iterations, map
// keys and values, where-exists and ordering keys) comes back here with
// the same context.

#include <algorithm>
#include <cstddef>
#include <span>

#include "query/eval/evaluation_context.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// Runs the pipeline on `input`, then each set-tail entry's stages on a copy
// of `input`, combining the running result with each by the entry's
// operator and checking the combined size against the item limit.
EvaluationResult evaluate_expression(const model::Expression& expression,
                                     EvaluationContext& context, QueryOutput&& input);

// Charges each stage max(1, size of its input), runs it and checks the size
// of its output. Count ends the pipeline at once without the check; a
// fixpoint of a lone closure goes on without it.
EvaluationResult evaluate_pipeline(std::span<const model::Stage> stages, EvaluationContext& context,
                                   QueryOutput&& input);

// What the pipeline charges a stage on entry: max(1, output_size(input)).
// A stage whose work grows past one unit per input item charges the rest
// itself, counting these units as paid.
inline std::size_t entry_units(const QueryOutput& input) {
  return std::max<std::size_t>(1, output_size(input));
}

// The boxed expression, or the empty expression when the box was left
// empty by a move.
const model::Expression& boxed(const model::Box<model::Expression>& box);

}  // namespace kavrel::query
