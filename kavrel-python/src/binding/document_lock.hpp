#pragma once
// The rule every use of a document's readers-writer lock follows: no thread
// waits for a document lock while it holds the interpreter lock, and no
// thread touches a Python object while it holds a document's write lock.
// Then a lock holder never needs the interpreter lock to finish, and the two
// locks cannot deadlock. A poisoned lock is refused with a ValueError.

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

#include "binding/errors.hpp"
#include "binding/gil.hpp"
#include "support/poisonable_rw_lock.hpp"

namespace kavrel::python {

inline PendingError poisoned_lock_error() {
  return value_error("semantic document lock is poisoned");
}

// For quick accessors, called with the interpreter lock held: the read lock,
// taken at once when no writer holds or awaits it, otherwise awaited with
// the interpreter lock released. Build Python objects after releasing the
// guard where the accessor can.
inline Pending<support::ReadGuard> read_holding_interpreter(support::PoisonableRwLock& lock) {
  bool busy = false;
  support::ReadGuard guard = support::ReadGuard::try_take(lock, busy);
  if (busy) {
    GilRelease release;
    guard = support::ReadGuard::take(lock);
  }
  if (!guard) {
    return std::unexpected(poisoned_lock_error());
  }
  return guard;
}

// For long work, called with the interpreter lock held: releases it, takes
// the read lock and runs `work`, which returns a Pending value and must
// touch no Python object.
template <typename Work>
auto with_read_lock(support::PoisonableRwLock& lock, Work&& work) -> std::invoke_result_t<Work&> {
  GilRelease release;
  support::ReadGuard guard = support::ReadGuard::take(lock);
  if (!guard) {
    return std::unexpected(poisoned_lock_error());
  }
  return work();
}

// with_read_lock over two documents' locks (one lock if both are the same).
// The locks are taken in one fixed order, by address, whichever document
// asks: two threads reading the same pair from opposite sides would
// otherwise each hold one lock and wait for the other as soon as a writer
// queued on either.
template <typename Work>
auto with_read_locks(support::PoisonableRwLock& first, support::PoisonableRwLock& second,
                     Work&& work) -> std::invoke_result_t<Work&> {
  support::PoisonableRwLock* low = &first;
  support::PoisonableRwLock* high = &second;
  if (std::less<>{}(high, low)) {
    std::swap(low, high);
  }
  GilRelease release;
  support::ReadGuard low_guard = support::ReadGuard::take(*low);
  if (!low_guard) {
    return std::unexpected(poisoned_lock_error());
  }
  support::ReadGuard high_guard;
  if (high != low) {
    high_guard = support::ReadGuard::take(*high);
    if (!high_guard) {
      return std::unexpected(poisoned_lock_error());
    }
  }
  return work();
}

// For changes, called with the interpreter lock held: releases it, takes the
// write lock and runs `work`, which returns a Pending value and must touch
// no Python object. A C++ exception leaving `work` poisons the lock before
// it is released and then travels on to the caller's guard.
template <typename Work>
auto with_write_lock(support::PoisonableRwLock& lock, Work&& work) -> std::invoke_result_t<Work&> {
  GilRelease release;
  support::WriteGuard guard = support::WriteGuard::take(lock);
  if (!guard) {
    return std::unexpected(poisoned_lock_error());
  }
  return work();
}

}  // namespace kavrel::python
