#include "query/eval/evaluation_state.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

#include "query/builder/limits.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

EvaluationError EvaluationState::work_limit_exceeded() {
  return EvaluationError::from_text(evaluation_text::WORK_LIMIT_EXCEEDED);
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
class LiveWalk {
 public:
  LiveWalk(const semantic::Document& document, std::size_t max_items)
      : document_(document),
        wanted_(builder::saturating_add(max_items, 1)),
        slots_(std::min({document.operations.size(), document.operation_live.size(),
                         document.operation_generations.size()})),
        owner_(document.identity->value()) {
    // Reserve for what the document can give, never for the limit alone.
    operations_.reserve(std::min(wanted_, slots_));
  }

  // Takes live operations until the list holds `until` of them (at most
  // the wanted number) or the slots end. With PAID, each erased slot passed
  // over counts, and each ENTRIES_PER_UNIT of them cost `state` a unit.
  template <bool PAID>
  std::expected<void, EvaluationError> take(std::size_t until, EvaluationState* state) {
    // Locals, which the compiler keeps in registers across push_back; the
    // list too is taken out of the member for the loop.
    const std::size_t stop = std::min(until, wanted_);
    const std::uint8_t* live = document_.operation_live.data();
    const std::uint32_t* generations = document_.operation_generations.data();
    std::size_t slot = slot_;
    std::vector<semantic::OperationId> operations = std::move(operations_);
    std::expected<void, EvaluationError> result;
    for (; slot < slots_ && operations.size() < stop; ++slot) {
      if (live[slot] != 1) {
        if constexpr (PAID) {
          if (++passed_ % ENTRIES_PER_UNIT == 0) {
            if (result = state->charge(1); !result) {
              break;
            }
          }
        }
        continue;
      }
      operations.push_back(
          {owner_, semantic::OperationIndex(static_cast<std::uint32_t>(slot)), generations[slot]});
    }
    operations_ = std::move(operations);
    slot_ = slot;
    return result;
  }

  bool more() const { return slot_ < slots_ && operations_.size() < wanted_; }

  std::expected<std::vector<semantic::OperationId>, EvaluationError> finish(
      const EvaluationState& state) && {
    if (auto fits = state.check_items(operations_.size()); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    return std::move(operations_);
  }

  std::size_t taken() const { return operations_.size(); }

 private:
  const semantic::Document& document_;
  std::size_t wanted_;
  std::size_t slots_;
  semantic::U128 owner_;
  std::vector<semantic::OperationId> operations_;
  std::size_t slot_ = 0;
  std::size_t passed_ = 0;
};

}  // namespace

std::expected<std::vector<semantic::OperationId>, EvaluationError> EvaluationState::collect(
    const semantic::Document& document) const {
  LiveWalk walk(document, max_items);
  static_cast<void>(walk.take<false>(std::numeric_limits<std::size_t>::max(), nullptr));
  return std::move(walk).finish(*this);
}

// The operations the entry paid for are taken as collect() takes them;
// each one after them is charged as it is taken.
std::expected<std::vector<semantic::OperationId>, EvaluationError> EvaluationState::collect_paid(
    const semantic::Document& document, std::size_t prepaid) {
  LiveWalk walk(document, max_items);
  if (auto taken = walk.take<true>(prepaid, this); !taken) {
    return std::unexpected(std::move(taken.error()));
  }
  while (walk.more()) {
    const std::size_t before = walk.taken();
    if (auto taken = walk.take<true>(before + 1, this); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
    if (walk.taken() > before) {
      if (auto charged = charge(1); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
    }
  }
  return std::move(walk).finish(*this);
}

}  // namespace kavrel::query
