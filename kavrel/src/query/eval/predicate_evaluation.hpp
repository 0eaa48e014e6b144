#pragma once
// Testing one operation against a predicate. Every node visited costs one
// work unit; the document's content never makes a test fail, it only makes
// a leaf false.

#include <expected>

#include "query/eval/evaluation_error.hpp"
#include "query/eval/evaluation_state.hpp"
#include "query/model/predicate.hpp"
#include "semantic/document.hpp"
#include "support/stack_budget.hpp"

namespace kavrel::query {

// Whether `predicate` holds for `operation`. Fails only when the work runs
// out, or with "predicate nesting limit exceeded" when it nests deeper than
// a built one may (a model made by hand) or than the calling thread's stack
// has room for. Leaves that read many results or attributes, or long texts,
// charge that reading beyond their node's unit.
std::expected<bool, EvaluationError> evaluate_predicate(const model::Predicate& predicate,
                                                        const semantic::Document& document,
                                                        const semantic::OperationId& operation,
                                                        EvaluationState& state);

// The same with the stack budget of the evaluation, made on this thread.
std::expected<bool, EvaluationError> evaluate_predicate(const model::Predicate& predicate,
                                                        const semantic::Document& document,
                                                        const semantic::OperationId& operation,
                                                        EvaluationState& state,
                                                        const support::StackBudget& stack);

}  // namespace kavrel::query
