#pragma once
// The stages that select, name, count and cut streams: Ops, Filter, Names,
// Tally, Count, Reverse, Head and Tail.

#include <cstddef>

#include "query/eval/evaluation_context.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// Every live operation in arena order; the input is dropped.
EvaluationResult evaluate_ops_stage(const model::Stage& stage, EvaluationContext& context,
                                    QueryOutput&& input);
// The operations for which the stage's predicate holds, in order.
EvaluationResult evaluate_filter_stage(const model::Stage& stage, EvaluationContext& context,
                                       QueryOutput&& input);
// The name of each operation whose handle still answers, in order.
EvaluationResult evaluate_names_stage(const model::Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input);
// How often each distinct string of a string stream occurs, by key.
EvaluationResult evaluate_tally_stage(const model::Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input);
// The count of a stream, map or tally (countable_len).
EvaluationResult evaluate_count_stage(const model::Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input);
// A stream in reverse order.
EvaluationResult evaluate_reverse_stage(const model::Stage& stage, EvaluationContext& context,
                                        QueryOutput&& input);
// The first or last `count` items of a stream (truncate_stream).
EvaluationResult evaluate_head_stage(const model::Stage& stage, EvaluationContext& context,
                                     QueryOutput&& input);
EvaluationResult evaluate_tail_stage(const model::Stage& stage, EvaluationContext& context,
                                     QueryOutput&& input);

// Keeps the first (`head`) or last `count` items of a stream in place; a
// stream of `count` items or fewer stays whole. Any other output fails with
// "head and tail require an operation stream, value stream, or ranked map".
EvaluationResult truncate_stream(QueryOutput&& output, std::size_t count, bool head);

}  // namespace kavrel::query
