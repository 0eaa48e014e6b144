#pragma once
// Locks that become unusable when a failure leaves a section holding them
// exclusively: the state they guard may be half changed, so every later user
// stops the process with the lock's message instead of reading it. No input
// reaches such a failure; only exhausted memory could, and the sections
// that change state are kept free of allocation where they can be, so that
// running out of memory leaves the state whole and the lock usable.

#include <atomic>
#include <exception>
#include <shared_mutex>
#include <string_view>
#include <type_traits>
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

// Poisons the flag when an exception unwinds through the scope that holds
// it: for the part of an exclusive section that changes state, after a part
// that only prepares (reserves memory) and may fail without harm.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(PoisonFlag& flag)
      : flag_(flag), exceptions_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) {
      flag_.set();
    }
  }

 private:
  PoisonFlag& flag_;
  int exceptions_;
};

template <typename Lock>
inline constexpr bool IS_SHARED_LOCK = false;
template <typename Mutex>
inline constexpr bool IS_SHARED_LOCK<std::shared_lock<Mutex>> = true;

// Holds `Lock` (a lock_guard, unique_lock or shared_lock). An exception that
// unwinds through an exclusive holder poisons the flag: the holder may have
// left the state half changed. A shared holder changes nothing, so its
// failure (a copy that ran out of memory) leaves the state as good as it was.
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
    if (!IS_SHARED_LOCK<Lock> && std::uncaught_exceptions() > exceptions_) {
      flag_.set();
    }
  }

 private:
  Lock lock_;
  PoisonFlag& flag_;
  int exceptions_;
};

}  // namespace kavrel::semantic
