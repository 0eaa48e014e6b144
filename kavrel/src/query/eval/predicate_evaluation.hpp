#pragma once
// Testing one operation against a predicate. Every node visited costs one
// work unit; the document's content never makes a test fail, it only makes
// a leaf false.

#include <expected>

#include "query/eval/evaluation_error.hpp"
#include "query/eval/evaluation_state.hpp"
#include "query/model/predicate.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

// Whether `predicate` holds for `operation`. Fails only when the work runs
// out (or, for a predicate model made by hand, when it nests deeper than a
// built one may).
std::expected<bool, EvaluationError> evaluate_predicate(const model::Predicate& predicate,
                                                        const semantic::Document& document,
                                                        const semantic::OperationId& operation,
                                                        EvaluationState& state);

}  // namespace kavrel::query
