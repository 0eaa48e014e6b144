#include "query/eval/evaluation_state.hpp"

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

}  // namespace kavrel::query
