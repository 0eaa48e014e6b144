#include "support/stack_budget.hpp"

#include <pthread.h>

#include <limits>

namespace kavrel::support {
namespace {

struct StackExtent {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;

  bool holds(std::uintptr_t address) const { return low < address && address <= high; }
};

// A thread's stack does not move while the thread lives, and asking for it
// can be slow (for the main thread the C library reads /proc/self/maps), so
// it is asked once per thread.
thread_local StackExtent THREAD_STACK;

StackExtent ask_system() {
  StackExtent extent;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
    return extent;
  }
  void* address = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attributes, &address, &size) == 0 && address != nullptr) {
    extent.low = reinterpret_cast<std::uintptr_t>(address);
    extent.high = extent.low + size;
  }
  pthread_attr_destroy(&attributes);
  return extent;
}

}  // namespace

StackBudget::StackBudget() { measure(0, true); }

StackBudget::StackBudget(std::size_t reserve) { measure(reserve, false); }

void StackBudget::measure(std::size_t reserve, bool default_reserve) {
  const std::uintptr_t here = frame_address();
  if (!THREAD_STACK.holds(here)) {
    THREAD_STACK = ask_system();
  }
  if (!THREAD_STACK.holds(here)) {
    return;  // a stack of the caller's own making: counts alone bound the walk
  }
  const std::size_t size = THREAD_STACK.high - THREAD_STACK.low;
  if (default_reserve) {
    reserve = reserve_for(size);
  }
  // A reserve as large as the stack leaves no room at all, never a floor
  // that wraps below address zero.
  floor_ = reserve >= size ? THREAD_STACK.high : THREAD_STACK.low + reserve;
}

std::size_t StackBudget::remaining() const noexcept {
  if (!measured()) {
    return std::numeric_limits<std::size_t>::max();
  }
  const std::uintptr_t here = frame_address();
  return here > floor_ ? here - floor_ : 0;
}

}  // namespace kavrel::support
