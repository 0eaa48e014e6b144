#pragma once
// The set operators that an expression's set tail applies: union,
// intersection and difference of two operation streams or of two string
// streams.

#include "query/eval/evaluation_context.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/stage.hpp"

namespace kavrel::query {

// Combines the running result of an expression (`left`) with the output of
// one set-tail entry (`right`), both taken over. Operations come out as the
// document's live operations in arena order, each once, whatever the
// operands' orders; strings in `left`'s order followed, for a union, by
// `right`'s new strings, each once. An operation stream and a string stream
// fail with "set operands must produce the same kind of stream"; any other
// kind with "set operands require operation or value streams".
EvaluationResult evaluate_set_operator(EvaluationContext& context, model::SetOperator op,
                                       QueryOutput&& left, QueryOutput&& right);

}  // namespace kavrel::query
