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

// The same walk as Document::live_operations(), written out over the slot
// arrays: it runs at the start of every evaluation and for every ops().
std::expected<std::vector<semantic::OperationId>, EvaluationError> EvaluationState::collect(
    const semantic::Document& document) const {
  const std::size_t wanted = builder::saturating_add(max_items, 1);
  const std::size_t slots = std::min({document.operations.size(), document.operation_live.size(),
                                      document.operation_generations.size()});
  // Reserve for what the document can give, never for the limit alone.
  std::vector<semantic::OperationId> operations;
  operations.reserve(std::min(wanted, slots));
  const semantic::U128 owner = document.identity->value();
  for (std::size_t slot = 0; slot < slots && operations.size() < wanted; ++slot) {
    if (document.operation_live[slot] == 1) {
      operations.push_back({owner, semantic::OperationIndex(static_cast<std::uint32_t>(slot)),
                            document.operation_generations[slot]});
    }
  }
  if (auto fits = check_items(operations.size()); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return operations;
}

}  // namespace kavrel::query
