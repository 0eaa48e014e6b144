/*
 * Grows the set of operations a traversal selects, lists it at the end, and reads call-target
 * names. Both seed and retain_subtree add through select, so the item limit is checked for each
 * new member. Walked operations are tracked apart from selected ones, so that an operation
 * selected without a walk can still have its subtree walked later.
 */
#include "query/eval/closure_selection.hpp"

#include <limits>
#include <utility>

#include "query/eval/arena_order.hpp"
#include "query/eval/attribute_lookup.hpp"
#include "query/eval/document_links.hpp"

namespace kavrel::query {

StepResult select(ClosureSelection& selection, const semantic::OperationId& operation,
                  const EvaluationState& state) {
  // The operation is inserted before the limit is checked, so after a failure the selection holds
  // one member too many and the caller has to stop. A repeat changes nothing and cannot fail.
  if (selection.selected.insert(operation)) {
    return state.check_items(selection.selected.size());
  }
  return {};
}

StepResult seed(ClosureSelection& selection, std::span<const semantic::OperationId> operations,
                const EvaluationState& state) {
  for (const semantic::OperationId& operation : operations) {
    if (auto selected = select(selection, operation, state); !selected) {
      return selected;
    }
  }
  return {};
}

StepResult retain_subtree(const semantic::Document& document, const semantic::OperationId& root,
                          ClosureSelection& selection, EvaluationState& state) {
  std::vector<semantic::OperationId>& stack = selection.stack;
  // Replaces whatever a walk that ended in an error left behind, while keeping the vector's
  // memory.
  stack.assign(1, root);
  while (!stack.empty()) {
    // A copy, not a reference: the pop ends the element, and pushing the children may reallocate
    // the stack.
    const semantic::OperationId operation = stack.back();
    stack.pop_back();
    // Checked before the charge, so an operation met by an earlier walk costs nothing and its
    // children are not pushed again.
    if (!selection.visited.insert(operation)) {
      continue;
    }
    if (auto charged = state.charge(1); !charged) {
      return charged;
    }
    if (auto selected = select(selection, operation, state); !selected) {
      return selected;
    }
    if (auto pushed = push_children(document, operation, stack, state); !pushed) {
      return pushed;
    }
  }
  return {};
}

OperationList finish(const semantic::Document& document, const ClosureSelection& selection) {
  return live_in_arena_order(document, selection.selected.members());
}

std::expected<std::optional<std::string>, EvaluationError> call_target_spelling(
    const semantic::Document& document, const semantic::OperationId& operation,
    std::string_view attribute, EvaluationState& state) {
  AttributeLookup found = find_attribute(document, operation, attribute, state, true);
  // The fallback runs only when the first search succeeded and found nothing; a failed charge goes
  // straight to the error below. When "callee" itself was asked for, a second scan would repeat
  // the first.
  if (found && !*found && attribute != "callee") {
    found = find_attribute(document, operation, "callee", state, true);
  }
  if (!found) {
    return std::unexpected(std::move(found.error()));
  }
  const auto spelling = *found ? document.attribute_spelling_value(**found) : std::nullopt;
  if (!spelling) {
    return std::nullopt;
  }
  // Charged before the string is made, so a spelling beyond the budget is not copied.
  if (auto charged = state.charge_bytes(spelling->size()); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  return std::string(*spelling);
}

std::optional<std::string> call_target_spelling(const semantic::Document& document,
                                                const semantic::OperationId& operation,
                                                std::string_view attribute) {
  // Runs the charged form on the largest budget a size_t can hold. An error would come out as "no
  // target", since this form has no way to report one.
  EvaluationState unlimited{.remaining_work = std::numeric_limits<std::size_t>::max()};
  return call_target_spelling(document, operation, attribute, unlimited).value_or(std::nullopt);
}

}  // namespace kavrel::query
