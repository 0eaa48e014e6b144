#pragma once
// Locks that become unusable when a failure leaves the section holding
// them: the state they guard may be half changed, so every later user stops
// the process with the lock's message instead of reading it. No input
// reaches such a failure; only exhausted memory could.

#include <atomic>
#include <exception>
#include <string_view>
#include <utility>

#include "dialect/internal_error.hpp"

namespace kavrel::semantic {

class PoisonFlag {
 public:
  // Stops the process with `message` when the lock was poisoned.
  void check(std::string_view message) const {
    if (poisoned_.load(std::memory_order_acquire)) {
      dialect::fatal_internal_error(message);
    }
  }
  void set() { poisoned_.store(true, std::memory_order_release); }
  bool is_set() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> poisoned_{false};
};

// Holds `Lock` (a lock_guard, unique_lock or shared_lock) and poisons the
// flag when an exception unwinds through it.
template <typename Lock>
class PoisoningGuard {
 public:
  template <typename Mutex>
  PoisoningGuard(Mutex& mutex, PoisonFlag& flag, std::string_view message)
      : lock_(mutex), flag_(flag), exceptions_(std::uncaught_exceptions()) {
    flag.check(message);
  }
  PoisoningGuard(const PoisoningGuard&) = delete;
  PoisoningGuard& operator=(const PoisoningGuard&) = delete;
  ~PoisoningGuard() {
    if (std::uncaught_exceptions() > exceptions_) {
      flag_.set();
    }
  }

 private:
  Lock lock_;
  PoisonFlag& flag_;
  int exceptions_;
};

}  // namespace kavrel::semantic
