#include "query/eval/evaluation_state.hpp"

#include <algorithm>
#include <utility>

#include "query/builder/limits.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

std::expected<void, EvaluationError> EvaluationState::charge(std::size_t cost) {
  if (remaining_work < cost) {
    return std::unexpected(EvaluationError::from_text(evaluation_text::WORK_LIMIT_EXCEEDED));
  }
  remaining_work -= cost;
  return {};
}

std::expected<void, EvaluationError> EvaluationState::check_items(std::size_t count) const {
  if (count > max_items) {
    return std::unexpected(EvaluationError::from_text(evaluation_text::STREAM_SIZE_LIMIT_EXCEEDED));
  }
  return {};
}

std::expected<std::vector<semantic::OperationId>, EvaluationError> EvaluationState::collect(
    const semantic::Document& document) const {
  const std::size_t wanted = builder::saturating_add(max_items, 1);
  // Reserve for what the document can give, never for the limit alone.
  std::vector<semantic::OperationId> operations;
  operations.reserve(std::min(wanted, document.operations.size()));
  for (const semantic::OperationId id : document.live_operations()) {
    if (operations.size() == wanted) {
      break;
    }
    operations.push_back(id);
  }
  if (auto fits = check_items(operations.size()); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return operations;
}

}  // namespace kavrel::query
