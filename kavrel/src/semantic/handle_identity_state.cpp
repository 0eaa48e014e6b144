#include "semantic/handle_identity_state.hpp"

#include <algorithm>

#include "semantic/vector_growth.hpp"

namespace kavrel::semantic {
namespace {

constexpr std::string_view POISONED = "handle identity allocator is not poisoned";

}  // namespace

HandleIdentityState::Guard HandleIdentityState::lock() const {
  return Guard(mutex_, poison_, POISONED);
}

std::uint32_t HandleIdentityState::after(std::uint32_t stamp) const {
  return stamp == 0 || stamp >= max_stamp_ ? 1 : stamp + 1;
}

std::vector<HandleIdentityState::Run>::const_iterator HandleIdentityState::run_holding(
    std::uint32_t stamp) const {
  // The first run that ends at or after the stamp holds it if it starts
  // at or before it.
  const auto run = std::ranges::lower_bound(runs_, stamp, {}, &Run::last);
  return run != runs_.end() && run->first <= stamp ? run : runs_.end();
}

// Each step jumps past one whole run, so the search ends after at most one
// step per run; the caller knows a free stamp exists.
std::uint32_t HandleIdentityState::next_free() const {
  std::uint32_t candidate = after(last_);
  for (auto run = run_holding(candidate); run != runs_.end(); run = run_holding(candidate)) {
    candidate = after(run->last);
  }
  return candidate;
}

void HandleIdentityState::mark_in_use(std::uint32_t stamp) {
  auto next = std::ranges::lower_bound(runs_, stamp, {}, &Run::first);
  const bool joins_previous = next != runs_.begin() && std::prev(next)->last + 1 == stamp;
  const bool joins_next = next != runs_.end() && next->first == stamp + 1;
  if (joins_previous && joins_next) {
    std::prev(next)->last = next->last;
    runs_.erase(next);
  } else if (joins_previous) {
    std::prev(next)->last = stamp;
  } else if (joins_next) {
    next->first = stamp;
  } else {
    runs_.insert(next, Run{stamp, stamp});
  }
  ++in_use_;
  last_ = stamp;
}

std::expected<std::uint32_t, StoreError> HandleIdentityState::allocate() {
  std::uint32_t stamp = 0;
  if (auto drawn = allocate_into(std::span(&stamp, 1)); !drawn) {
    return std::unexpected(drawn.error());
  }
  return stamp;
}

std::expected<void, StoreError> HandleIdentityState::allocate_into(
    std::span<std::uint32_t> stamps) {
  const std::lock_guard guard(mutex_);
  poison_.check(POISONED);
  if (in_use_ + stamps.size() > max_stamp_) {
    return std::unexpected(StoreError{StoreError::StampsExhausted{}});
  }
  // Room for the worst case first, so that marking cannot fail halfway; a
  // reservation that fails has changed nothing, and the allocator stays
  // usable.
  reserve_extra(runs_, stamps.size());
  const PoisonOnUnwind marking(poison_);
  for (std::uint32_t& stamp : stamps) {
    stamp = next_free();
    mark_in_use(stamp);
  }
  return {};
}

std::uint32_t HandleIdentityState::last_stamp() const {
  const Guard guard = lock();
  return last_;
}

bool HandleIdentityState::is_in_use(std::uint32_t stamp) const {
  const Guard guard = lock();
  return run_holding(stamp) != runs_.end();
}

std::uint64_t HandleIdentityState::stamps_in_use() const {
  const Guard guard = lock();
  return in_use_;
}

}  // namespace kavrel::semantic
