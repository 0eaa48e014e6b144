#pragma once
// The evaluator of each stage kind, looked up by the kind's index. The
// pipeline charges a stage before it calls the function and checks the
// size of what it returns.

#include "query/eval/evaluation_context.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// Takes over `input`, the current output, and returns the next one.
using StageFunction = EvaluationResult (*)(const model::Stage& stage, EvaluationContext& context,
                                           QueryOutput&& input);

StageFunction stage_function(model::Stage::Kind kind);

}  // namespace kavrel::query
