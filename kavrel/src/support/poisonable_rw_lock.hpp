#pragma once
// A readers-writer lock that a failure inside a writer's section poisons:
// the state it guards may be half changed, so every later attempt to take
// the lock is refused instead of letting anyone read or change that state.
// Unlike the internal locks of a document, which stop the process when
// poisoned, this lock reports the poisoning to its caller, which turns it
// into an ordinary error.

#include <atomic>
#include <exception>
#include <shared_mutex>
#include <utility>

namespace kavrel::support {

class PoisonableRwLock {
 public:
  PoisonableRwLock() = default;
  PoisonableRwLock(const PoisonableRwLock&) = delete;
  PoisonableRwLock& operator=(const PoisonableRwLock&) = delete;

  bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }
  // From then on every attempt to take the lock is refused.
  void poison() noexcept { poisoned_.store(true, std::memory_order_release); }

  std::shared_mutex& mutex() noexcept { return mutex_; }

 private:
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

// The read lock, held while the guard lives. Movable, so that a function can
// hand a taken lock to its caller.
class ReadGuard {
 public:
  ReadGuard() = default;
  ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  ReadGuard& operator=(ReadGuard&& other) noexcept {
    if (this != &other) {
      release();
      lock_ = std::exchange(other.lock_, nullptr);
    }
    return *this;
  }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  ~ReadGuard() { release(); }

  // Waits for the read lock; empty when the lock is poisoned.
  static ReadGuard take(PoisonableRwLock& lock) {
    lock.mutex().lock_shared();
    return adopt(lock);
  }
  // Takes the read lock only if no writer holds or (for a lock that prefers
  // writers) awaits it; empty when busy or poisoned. `busy` tells which.
  static ReadGuard try_take(PoisonableRwLock& lock, bool& busy) {
    busy = !lock.mutex().try_lock_shared();
    if (busy) {
      return {};
    }
    return adopt(lock);
  }

  explicit operator bool() const noexcept { return lock_ != nullptr; }
  void release() noexcept {
    if (lock_ != nullptr) {
      std::exchange(lock_, nullptr)->mutex().unlock_shared();
    }
  }

 private:
  static ReadGuard adopt(PoisonableRwLock& lock) {
    ReadGuard guard;
    guard.lock_ = &lock;
    if (lock.poisoned()) {
      guard.release();
    }
    return guard;
  }
  PoisonableRwLock* lock_ = nullptr;
};

// The write lock, held while the guard lives. An exception that unwinds
// through the guard poisons the lock before it is released, so no other
// thread ever sees what the failed writer left behind.
class WriteGuard {
 public:
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  WriteGuard(WriteGuard&& other) noexcept
      : lock_(std::exchange(other.lock_, nullptr)), exceptions_(other.exceptions_) {}
  WriteGuard& operator=(WriteGuard&&) = delete;
  ~WriteGuard() {
    if (lock_ == nullptr) {
      return;
    }
    if (std::uncaught_exceptions() > exceptions_) {
      lock_->poison();
    }
    lock_->mutex().unlock();
  }

  // Waits for the write lock; empty when the lock is poisoned.
  static WriteGuard take(PoisonableRwLock& lock) {
    lock.mutex().lock();
    if (lock.poisoned()) {
      lock.mutex().unlock();
      return WriteGuard(nullptr);
    }
    return WriteGuard(&lock);
  }

  explicit operator bool() const noexcept { return lock_ != nullptr; }

 private:
  explicit WriteGuard(PoisonableRwLock* lock)
      : lock_(lock), exceptions_(std::uncaught_exceptions()) {}
  PoisonableRwLock* lock_;
  int exceptions_;
};

}  // namespace kavrel::support
