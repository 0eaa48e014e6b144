#include "query/eval/closure_selection.hpp"

#include "query/eval/arena_order.hpp"
#include "query/eval/document_links.hpp"

namespace kavrel::query {

StepResult select(ClosureSelection& selection, const semantic::OperationId& operation,
                  const EvaluationState& state) {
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
  stack.assign(1, root);
  while (!stack.empty()) {
    const semantic::OperationId operation = stack.back();
    stack.pop_back();
    if (!selection.visited.insert(operation)) {
      continue;
    }
    if (auto charged = state.charge(1); !charged) {
      return charged;
    }
    if (auto selected = select(selection, operation, state); !selected) {
      return selected;
    }
    if (const semantic::Operation* record = document.operation(operation)) {
      for_each_child(document, *record, [&](const semantic::OperationId& child) {
        stack.push_back(child);
        return true;
      });
    }
  }
  return {};
}

OperationList finish(const semantic::Document& document, const ClosureSelection& selection) {
  return live_in_arena_order(document, selection.selected.members());
}

std::optional<std::string> call_target_spelling(const semantic::Document& document,
                                                const semantic::OperationId& operation,
                                                std::string_view attribute) {
  std::optional<semantic::AttributeId> found = document.inherent_attribute_id(operation, attribute);
  if (!found && attribute != "callee") {
    found = document.inherent_attribute_id(operation, "callee");
  }
  if (!found) {
    return std::nullopt;
  }
  const auto spelling = document.attribute_spelling_value(*found);
  if (!spelling) {
    return std::nullopt;
  }
  return std::string(*spelling);
}

}  // namespace kavrel::query
