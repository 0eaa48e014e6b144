/*
 * Each accessor tests the output's variant for the operations alternative and yields its list by
 * move, mutable pointer or const pointer.
 */
#include "query/eval/operation_access.hpp"

#include <utility>

namespace kavrel::query {

std::expected<OperationList, EvaluationError> take_operations(QueryOutput&& output,
                                                              std::string_view stage_name) {
  auto* list = std::get_if<QueryOutput::Operations>(&output.value);
  if (list == nullptr) {
    // Nothing has been moved yet, so a refused `output` keeps its value.
    return std::unexpected(requires_operations(stage_name));
  }
  // `output` still holds the operations alternative afterwards, but with a moved-from list.
  return std::move(list->items);
}

std::expected<OperationList*, EvaluationError> operations_mut(QueryOutput& output,
                                                              std::string_view stage_name) {
  auto* list = std::get_if<QueryOutput::Operations>(&output.value);
  if (list == nullptr) {
    return std::unexpected(requires_operations(stage_name));
  }
  // Points into `output`: valid only while that lives and keeps this alternative.
  return &list->items;
}

std::expected<const OperationList*, EvaluationError> operations(const QueryOutput& output,
                                                                std::string_view stage_name) {
  const auto* list = std::get_if<QueryOutput::Operations>(&output.value);
  if (list == nullptr) {
    return std::unexpected(requires_operations(stage_name));
  }
  // Never null on success; an empty selection gives a pointer to an empty list.
  return &list->items;
}

}  // namespace kavrel::query
