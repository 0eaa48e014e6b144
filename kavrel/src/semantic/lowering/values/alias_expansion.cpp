#include "semantic/lowering/values/alias_expansion.hpp"

#include <algorithm>
#include <format>

namespace kavrel::semantic::values {

std::expected<void, std::string> AliasExpansionState::enter(std::string_view name,
                                                            std::string_view kind_word,
                                                            std::size_t value_bytes) {
  // The cycle is reported before the depth, also when the set is full.
  if (std::ranges::find(active_, name) != active_.end()) {
    return std::unexpected(std::format("cyclic {} alias `{}`", kind_word, name));
  }
  if (active_.size() >= limit_) {
    limit_exceeded_ = true;
    return std::unexpected(std::format("alias expansion depth exceeds limit of {}", limit_));
  }
  AliasExpansionBudget& budget = caches != nullptr ? caches->alias_expansion : own_budget_;
  if (!budget.spend(value_bytes)) {
    limit_exceeded_ = true;
    return std::unexpected(
        std::format("alias expansion size exceeds limit of {} bytes", budget.limit()));
  }
  active_.emplace_back(name);
  return {};
}

void AliasExpansionState::exit(std::string_view name) {
  if (const auto found = std::ranges::find(active_, name); found != active_.end()) {
    active_.erase(found);
  }
}

bool AliasExpansionState::enter_level() {
  // Every value read enters a level, its leaves included, so a value built
  // may be MAX_VALUE_DEPTH levels deep. One level more is entered for the
  // readings of a leaf's own parts (one_level_down keeps only leaves on the
  // last level). A reader that builds a nested part without entering a
  // level of its own may still go one deeper; the document's tables refuse
  // that value with the same message.
  if (level_ > MAX_VALUE_DEPTH || !stack_.has_room()) {
    nesting_exceeded_ = true;
    stack_refused_ = level_ <= MAX_VALUE_DEPTH;
    return false;
  }
  ++level_;
  deepest_level_ = std::max(deepest_level_, level_);
  return true;
}

}  // namespace kavrel::semantic::values
