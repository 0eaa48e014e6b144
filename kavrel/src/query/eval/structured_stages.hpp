#pragma once
// The structured stages: those that turn operations into strings, types,
// attributes or a map, or a string stream into one string.

#include "query/eval/evaluation_context.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// The stage table's entry for Structured stages.
EvaluationResult evaluate_structured_stage(const model::Stage& stage, EvaluationContext& context,
                                           QueryOutput&& input);

// Stages that run a query from each operation alone (per_operation_stages.cpp).

// A map from each operation's key string to its value output, in key order;
// a repeated key fails.
EvaluationResult evaluate_map_by(const model::StructuredStage::MapBy& stage,
                                 EvaluationContext& context, QueryOutput&& input);
// The operations from which the expression yields at least one operation.
EvaluationResult evaluate_where_exists(const model::StructuredStage::WhereExists& stage,
                                       EvaluationContext& context, QueryOutput&& input);

}  // namespace kavrel::query

namespace kavrel::query::builder {

// Evaluates one structured stage on the current output, taken over.
EvaluationResult evaluate_structured(const model::StructuredStage& stage,
                                     EvaluationContext& context, QueryOutput&& input);

}  // namespace kavrel::query::builder
