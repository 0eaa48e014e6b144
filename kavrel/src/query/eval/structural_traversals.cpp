/*
 * Walks from each operation of a stream to related operations and gathers them in input order.
 * Parents, children, definers and users go through one collecting loop, which skips handles
 * without a record, charges work as it is done and stops early once the output is full or a charge
 * fails. Subtrees and nearest matching ancestors charge for themselves in their own loops. The
 * stage functions at the end read the operations out of the previous output, run the matching walk
 * and wrap its list as the next output.
 */
#include "query/eval/structural_traversals.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "query/builder/limits.hpp"
#include "query/eval/document_links.hpp"
#include "query/eval/predicate_evaluation.hpp"
#include "query/eval/record_prefetch.hpp"
#include "query/eval/stage_names.hpp"
#include "query/eval/use_lookup.hpp"
#include "support/hot_inline.hpp"

namespace kavrel::query {
namespace {

using model::Stage;

// An output that takes items until it holds one more than the item limit,
// which is enough to tell that the limit is exceeded. Items beyond the
// stage's input count are charged as they come, and so are the list
// entries read on the way; the first failed charge ends the collection.
class CollectedOutput {
 public:
  // The limit plus one saturates, so a limit of the largest size_t does not wrap to 0 and make the
  // output full from the start. With a limit of 10, the walk stops at 11 items and finish() then
  // sees 11 > 10.
  CollectedOutput(EvaluationState& state, std::size_t prepaid)
      : state_(state),
        emitted_(state, prepaid),
        wanted_(builder::saturating_add(state.max_items, 1)) {}

  // Adds `id`; false once no more is wanted.
  KAVREL_HOT_INLINE bool add(const semantic::OperationId& id) {
    // Charged before it is stored, so an item whose charge fails does not enter the list.
    if (!keep(emitted_.emit())) {
      return false;
    }
    items_.push_back(id);
    return items_.size() < wanted_;
  }
  // Charges `count` list entries read for one input operation; false when
  // the work ran out.
  KAVREL_HOT_INLINE bool read(std::size_t count) { return keep(state_.charge_entries(count)); }
  // A failure leaves nothing wanted, so that the walk stops at once.
  bool full() const { return items_.size() >= wanted_; }

  // Consumes the collector. A failed charge is reported ahead of the item limit, because it is
  // what cut the list short.
  TraversalResult finish() && {
    if (failure_) {
      return std::unexpected(std::move(*failure_));
    }
    if (auto fits = state_.check_items(items_.size()); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    return std::move(items_);
  }

 private:
  KAVREL_HOT_INLINE bool keep(std::expected<void, EvaluationError>&& charged) {
    if (!charged) [[unlikely]] {
      failure_ = std::move(charged.error());
      // Any size, even 0, now counts as full, which is how the loop in collect() learns of the
      // failure.
      wanted_ = 0;
      return false;
    }
    return true;
  }

  EvaluationState& state_;
  EmissionCharge emitted_;
  // The size at which collecting stops: the item limit plus one, or 0 after a failed charge.
  std::size_t wanted_;
  OperationList items_;
  // Set by a failed charge and handed out by finish().
  std::optional<EvaluationError> failure_;
};

// Calls `step(operation, record, output)` for each usable operation of the stream
// until the output is full, then checks its size.
template <typename Step>
TraversalResult collect(const semantic::Document& document,
                        std::span<const semantic::OperationId> operations, EvaluationState& state,
                        std::size_t prepaid, Step&& step) {
  CollectedOutput output(state, prepaid);
  // The step returns nothing to this loop; full() is tested before each operation instead, so a
  // step may ignore the result of its last add or read.
  for (std::size_t at = 0; at < operations.size() && !output.full(); ++at) {
    prefetch_record_ahead(document, operations, at);
    if (const semantic::Operation* record = document.operation(operations[at])) {
      step(operations[at], *record, output);
    }
  }
  return std::move(output).finish();
}

// Position `index` of a list of `count`, or every position.
struct Positions {
  // A half-open range; the default, 0 to 0, selects nothing.
  std::size_t first = 0;
  std::size_t end = 0;
};

// For a count of 3, no index gives 0 to 3, index 1 gives 1 to 2, and index 3 gives the empty
// range. The sum index + 1 cannot overflow, since it is formed only when the index is below the
// count.
Positions positions(std::size_t count, std::optional<std::size_t> index) {
  if (!index) {
    return {.first = 0, .end = count};
  }
  return *index < count ? Positions{.first = *index, .end = *index + 1} : Positions{};
}

}  // namespace

TraversalResult evaluate_parent(const semantic::Document& document,
                                std::span<const semantic::OperationId> operations,
                                EvaluationState& state, std::size_t prepaid) {
  return collect(document, operations, state, prepaid,
                 [&](const semantic::OperationId& operation, const semantic::Operation&,
                     CollectedOutput& output) {
                   // An operation without a parent adds nothing, so the output can be shorter than
                   // the input.
                   if (const auto parent = parent_operation(document, operation)) {
                     output.add(*parent);
                   }
                 });
}

TraversalResult evaluate_children(const semantic::Document& document,
                                  std::span<const semantic::OperationId> operations,
                                  EvaluationState& state, std::size_t prepaid) {
  return collect(document, operations, state, prepaid,
                 [&](const semantic::OperationId&, const semantic::Operation& record,
                     CollectedOutput& output) {
                   // Filled by for_each_child during the walk. The lambda passes on the answer of
                   // add(), so the walk can end as soon as no more children are wanted.
                   std::size_t containers = 0;
                   for_each_child(
                       document, record,
                       [&](const semantic::OperationId& child) { return output.add(child); },
                       &containers);
                   // The number of containers is known only after the walk, so it is charged here.
                   // If that fails, the output becomes full and no further operation is visited.
                   output.read(containers);
                 });
}

TraversalResult evaluate_defs(const semantic::Document& document,
                              std::span<const semantic::OperationId> operations,
                              std::optional<std::size_t> index, EvaluationState& state,
                              std::size_t prepaid) {
  return collect(document, operations, state, prepaid,
                 [&](const semantic::OperationId&, const semantic::Operation& record,
                     CollectedOutput& output) {
                   const auto operands = document.value_reference_pool.list(record.operands);
                   if (!operands) {
                     return;
                   }
                   const auto [first, end] = positions(operands->size(), index);
                   // Paid before the operands are looked at, and only for the selected range: a
                   // single index costs one entry however many operands there are.
                   if (!output.read(end - first)) {
                     return;
                   }
                   for (std::size_t at = first; at < end; ++at) {
                     const semantic::ValueReference& operand = (*operands)[at];
                     // Stays empty for an operand that is neither a result nor a block argument,
                     // or a block without an owner; such operands are skipped. Two operands from
                     // one operation add it twice.
                     std::optional<semantic::OperationId> definer;
                     if (const auto result = operand.operation_result()) {
                       definer = result->operation;
                     } else if (const auto argument = operand.block_argument()) {
                       definer = owning_scope(document, argument->block);
                     }
                     if (definer && !output.add(*definer)) {
                       return;
                     }
                   }
                 });
}

TraversalResult evaluate_users(const semantic::Document& document,
                               std::span<const semantic::OperationId> operations,
                               std::optional<std::size_t> index, EvaluationState& state,
                               std::size_t prepaid) {
  // Made once and shared by the steps of all operations, which capture it by reference.
  UseLookup lookup(document);
  return collect(document, operations, state, prepaid,
                 [&](const semantic::OperationId& operation, const semantic::Operation& record,
                     CollectedOutput& output) {
                   const auto results = document.type_id_pool.list(record.results);
                   if (!results) {
                     return;
                   }
                   const auto [first, end] = positions(results->size(), index);
                   if (!output.read(end - first)) {
                     return;
                   }
                   for (std::size_t at = first; at < end; ++at) {
                     // A result is identified by its operation and its position in the result
                     // list, so the loop index is the value's identity and must count from the
                     // start of the full list, not of the selected range.
                     const semantic::ValueId value = semantic::OperationResult{
                         .operation = operation, .result = static_cast<std::uint32_t>(at)};
                     // The read above covers only the results; each use found here is paid for by
                     // add() as an emitted item.
                     for (const semantic::UseSite& use : lookup.uses(value)) {
                       if (!output.add(use.operation)) {
                         return;
                       }
                     }
                   }
                 });
}

std::expected<void, EvaluationError> append_subtree(const semantic::Document& document,
                                                    const semantic::OperationId& root,
                                                    OperationList& output, EvaluationState& state) {
  // An explicit stack instead of recursion, so deeply nested documents use heap memory and not the
  // thread's stack.
  std::vector<semantic::OperationId> stack{root};
  while (!stack.empty()) {
    const semantic::OperationId operation = stack.back();
    stack.pop_back();
    // The charge comes before the size test, so when both the work and the room are used up, the
    // work error is the one reported.
    if (auto charged = state.charge(1); !charged) {
      return charged;
    }
    // Tests the whole list, including what earlier calls appended. With a limit of 5 and 5 items
    // held, the next operation fails here before it is added.
    if (output.size() >= state.max_items) {
      return std::unexpected(
          EvaluationError::from_text(evaluation_text::STREAM_SIZE_LIMIT_EXCEEDED));
    }
    output.push_back(operation);
    // Pushed last child first, so that the first child is walked next.
    if (auto pushed = push_children<true>(document, operation, stack, state); !pushed) {
      return pushed;
    }
  }
  return {};
}

TraversalResult evaluate_root(const semantic::Document& document,
                              std::span<const semantic::OperationId> operations,
                              const model::Predicate& predicate, EvaluationState& state,
                              const support::StackBudget& stack) {
  // Each input adds at most one item, so the result cannot outgrow the input and needs no item
  // check. Two operations below the same match both add it, and the repeat stays.
  OperationList roots;
  for (const semantic::OperationId& operation : operations) {
    // The walk starts at the operation itself, so one that satisfies the predicate is its own
    // root.
    std::optional<semantic::OperationId> candidate = operation;
    while (candidate) {
      // Paid per step upward, so a long chain of ancestors is bounded by the work limit even when
      // the predicate is cheap.
      if (auto charged = state.charge(1); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
      auto held = evaluate_predicate(predicate, document, *candidate, state, stack);
      if (!held) {
        return std::unexpected(std::move(held.error()));
      }
      if (*held) {
        roots.push_back(*candidate);
        // Stopping at the first match is what makes it the nearest; ancestors further up are not
        // tested.
        break;
      }
      // Becomes empty above the outermost operation, which ends the walk with nothing added for
      // this input.
      candidate = parent_operation(document, *candidate);
    }
  }
  return roots;
}

TraversalResult evaluate_subtree(const semantic::Document& document,
                                 std::span<const semantic::OperationId> operations,
                                 EvaluationState& state) {
  // One list for all inputs, so the item limit applies to the sum of the subtrees and not to each
  // alone.
  OperationList walked;
  for (const semantic::OperationId& operation : operations) {
    if (auto appended = append_subtree(document, operation, walked, state); !appended) {
      return std::unexpected(std::move(appended.error()));
    }
  }
  return walked;
}

namespace {

// What the pipeline charged for a stage over `items`: max(1, their count).
std::size_t paid_for(std::span<const semantic::OperationId> items) {
  // An empty stream still counts as 1 unit, three items as 3. The walks take this as already paid,
  // so the two amounts must agree.
  return std::max<std::size_t>(1, items.size());
}

// Reads the stage's operations under its name and runs `traverse` on them.
template <typename Traverse>
EvaluationResult traversal_stage(Stage::Kind kind, const QueryOutput& input, Traverse&& traverse) {
  // The list is reached through a pointer and the span below views it, so the input must stay
  // alive and unchanged until the walk has returned.
  auto list = operations(input, stage_name(kind));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  // Only a successful list is wrapped; an error passes through unchanged.
  return traverse(std::span<const semantic::OperationId>(**list))
      .transform([](OperationList result) {
        return QueryOutput(QueryOutput::Operations{std::move(result)});
      });
}

}  // namespace

EvaluationResult evaluate_parent_stage(const Stage& /*stage*/, EvaluationContext& context,
                                       QueryOutput&& input) {
  return traversal_stage(Stage::Kind::Parent, input, [&](auto items) {
    return evaluate_parent(context.document, items, context.state, paid_for(items));
  });
}

EvaluationResult evaluate_children_stage(const Stage& /*stage*/, EvaluationContext& context,
                                         QueryOutput&& input) {
  return traversal_stage(Stage::Kind::Children, input, [&](auto items) {
    return evaluate_children(context.document, items, context.state, paid_for(items));
  });
}

EvaluationResult evaluate_defs_stage(const Stage& stage, EvaluationContext& context,
                                     QueryOutput&& input) {
  // The stage must hold the Defs alternative, as std::get throws on any other.
  return traversal_stage(Stage::Kind::Defs, input, [&](auto items) {
    return evaluate_defs(context.document, items, std::get<Stage::Defs>(stage.value).index,
                         context.state, paid_for(items));
  });
}

EvaluationResult evaluate_users_stage(const Stage& stage, EvaluationContext& context,
                                      QueryOutput&& input) {
  return traversal_stage(Stage::Kind::Users, input, [&](auto items) {
    return evaluate_users(context.document, items, std::get<Stage::Users>(stage.value).index,
                          context.state, paid_for(items));
  });
}

EvaluationResult evaluate_subtree_stage(const Stage& /*stage*/, EvaluationContext& context,
                                        QueryOutput&& input) {
  // No prepaid amount is passed: append_subtree charges for every operation it visits, the input
  // operations included.
  return traversal_stage(Stage::Kind::Subtree, input, [&](auto items) {
    return evaluate_subtree(context.document, items, context.state);
  });
}

EvaluationResult evaluate_root_stage(const Stage& stage, EvaluationContext& context,
                                     QueryOutput&& input) {
  // The predicate needs the stack budget as well, since evaluate_predicate runs for each
  // candidate.
  return traversal_stage(Stage::Kind::Root, input, [&](auto items) {
    return evaluate_root(context.document, items, std::get<Stage::Root>(stage.value).predicate,
                         context.state, context.stack);
  });
}

}  // namespace kavrel::query
