#pragma once
// The stages that move an operation stream along the document's structure:
// to parents, children, whole subtrees, the nearest ancestor satisfying a
// predicate, operand definitions and result users. Each keeps the order of
// its input, producing its output input item by input item; unusable
// handles, unresolved operands and indexes out of range contribute nothing.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "query/eval/evaluation_context.hpp"
#include "query/eval/operation_access.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

using TraversalResult = std::expected<OperationList, EvaluationError>;

// Parent, Children, Defs and Users collect at most max_items + 1 items and
// fail with the stream size limit text when they got more than max_items.
// Their work is charged as it is done: each item beyond the `prepaid`
// units of their entry charge (one per input item) costs one unit, and the
// operands, results, regions and blocks they read cost one unit per
// ENTRIES_PER_UNIT beyond the first quantum of each operation.

// The operation owning each operation's parent block; repeats stay.
TraversalResult evaluate_parent(const semantic::Document& document,
                                std::span<const semantic::OperationId> operations,
                                EvaluationState& state, std::size_t prepaid);
// The operations directly inside each operation's regions, in region,
// block and block-list order.
TraversalResult evaluate_children(const semantic::Document& document,
                                  std::span<const semantic::OperationId> operations,
                                  EvaluationState& state, std::size_t prepaid);
// The definer of each operand (or of the operand at `index`): a result's
// operation, or the owner of a block argument's region.
TraversalResult evaluate_defs(const semantic::Document& document,
                              std::span<const semantic::OperationId> operations,
                              std::optional<std::size_t> index, EvaluationState& state,
                              std::size_t prepaid);
// The user of each use of each result (or of the result at `index`), in
// the use index's order; a user reading a result twice appears twice.
TraversalResult evaluate_users(const semantic::Document& document,
                               std::span<const semantic::OperationId> operations,
                               std::optional<std::size_t> index, EvaluationState& state,
                               std::size_t prepaid);

// Appends `root` and everything nested in it, depth first in document
// order, spending one unit per operation (and one per ENTRIES_PER_UNIT of
// the regions and blocks an operation holds beyond the first quantum) and
// failing once `output` holds max_items items and another would follow.
std::expected<void, EvaluationError> append_subtree(const semantic::Document& document,
                                                    const semantic::OperationId& root,
                                                    OperationList& output, EvaluationState& state);

// The subtrees of the operations one after another (append_subtree): an
// operation inside two of them appears twice.
TraversalResult evaluate_subtree(const semantic::Document& document,
                                 std::span<const semantic::OperationId> operations,
                                 EvaluationState& state);

// For each operation, the nearest of itself and its ancestors for which
// `predicate` holds; one unit per candidate besides the predicate's own.
// `stack` is the evaluation's stack budget (made on this thread).
TraversalResult evaluate_root(const semantic::Document& document,
                              std::span<const semantic::OperationId> operations,
                              const model::Predicate& predicate, EvaluationState& state,
                              const support::StackBudget& stack);

// Stage table entries.
EvaluationResult evaluate_parent_stage(const model::Stage& stage, EvaluationContext& context,
                                       QueryOutput&& input);
EvaluationResult evaluate_children_stage(const model::Stage& stage, EvaluationContext& context,
                                         QueryOutput&& input);
EvaluationResult evaluate_defs_stage(const model::Stage& stage, EvaluationContext& context,
                                     QueryOutput&& input);
EvaluationResult evaluate_users_stage(const model::Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input);
EvaluationResult evaluate_subtree_stage(const model::Stage& stage, EvaluationContext& context,
                                        QueryOutput&& input);
EvaluationResult evaluate_root_stage(const model::Stage& stage, EvaluationContext& context,
                                     QueryOutput&& input);

}  // namespace kavrel::query
