#include "query/eval/evaluation_state.hpp"

#include <algorithm>
#include <bit>
#include <limits>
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

std::expected<void, EvaluationError> EvaluationState::charge_sorting(std::size_t count,
                                                                     std::size_t units) {
  const auto rounds = static_cast<std::size_t>(std::bit_width(count));
  const bool overflows = rounds != 0 && units > std::numeric_limits<std::size_t>::max() / rounds;
  return charge(overflows ? std::numeric_limits<std::size_t>::max() : units * rounds);
}

std::expected<void, EvaluationError> EvaluationState::check_items(std::size_t count) const {
  if (count > max_items) {
    return std::unexpected(EvaluationError::from_text(evaluation_text::STREAM_SIZE_LIMIT_EXCEEDED));
  }
  return {};
}

namespace {

// The same walk as Document::live_operations(), written out over the slot
// arrays: it runs at the start of every evaluation and for every ops().
// `take()` is asked before each live operation is added and `pass()` after
// each erased slot; either may end the walk with an error.
template <typename Take, typename Pass>
std::expected<std::vector<semantic::OperationId>, EvaluationError> walk_live(
    const semantic::Document& document, const EvaluationState& state, Take&& take, Pass&& pass) {
  const std::size_t wanted = builder::saturating_add(state.max_items, 1);
  const std::size_t slots = std::min({document.operations.size(), document.operation_live.size(),
                                      document.operation_generations.size()});
  // Reserve for what the document can give, never for the limit alone.
  std::vector<semantic::OperationId> operations;
  operations.reserve(std::min(wanted, slots));
  const semantic::U128 owner = document.identity->value();
  for (std::size_t slot = 0; slot < slots && operations.size() < wanted; ++slot) {
    if (document.operation_live[slot] != 1) {
      if (auto passed = pass(); !passed) {
        return std::unexpected(std::move(passed.error()));
      }
      continue;
    }
    if (auto taken = take(); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
    operations.push_back({owner, semantic::OperationIndex(static_cast<std::uint32_t>(slot)),
                          document.operation_generations[slot]});
  }
  if (auto fits = state.check_items(operations.size()); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  return operations;
}

std::expected<void, EvaluationError> free_step() { return {}; }

}  // namespace

std::expected<std::vector<semantic::OperationId>, EvaluationError> EvaluationState::collect(
    const semantic::Document& document) const {
  return walk_live(document, *this, free_step, free_step);
}

std::expected<std::vector<semantic::OperationId>, EvaluationError> EvaluationState::collect_paid(
    const semantic::Document& document, std::size_t prepaid) {
  EmissionCharge taken(*this, prepaid);
  std::size_t passed = 0;
  return walk_live(
      document, *this, [&] { return taken.emit(); },
      [&]() -> std::expected<void, EvaluationError> {
        return ++passed % ENTRIES_PER_UNIT == 0 ? charge(1) : free_step();
      });
}

}  // namespace kavrel::query
