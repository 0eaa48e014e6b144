/*
 * Exercises a reader-writer lock that refuses further guards once a writer has left by an
 * exception. Guards come from take, which waits, or try_take, which does not wait and reports
 * through a flag whether the lock was held. The single-threaded tests probe the underlying mutex
 * to see whether a guard still holds it. The concurrency tests check exclusion and the waking of
 * blocked readers.
 */
#include "support/poisonable_rw_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavrel::support {
namespace {

TEST(PoisonableRwLock, ReadersShareAndWritersExclude) {
  PoisonableRwLock lock;
  ReadGuard first = ReadGuard::take(lock);
  // Starts as the opposite of the expected answer, so the check below shows that try_take wrote
  // it.
  bool busy = true;
  ReadGuard second = ReadGuard::try_take(lock, busy);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(busy);
  EXPECT_FALSE(lock.mutex().try_lock());
  // Both readers must let go first: the writer's take waits for them on this same thread and would
  // not return.
  first.release();
  second.release();
  {
    WriteGuard writer = WriteGuard::take(lock);
    ASSERT_TRUE(writer);
    ReadGuard refused = ReadGuard::try_take(lock, busy);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(busy);
  }
  EXPECT_FALSE(lock.poisoned());
  ReadGuard again = ReadGuard::try_take(lock, busy);
  EXPECT_TRUE(again);
}

TEST(PoisonableRwLock, AnExceptionLeavingTheWriterPoisonsTheLock) {
  PoisonableRwLock lock;
  EXPECT_THROW(
      {
        WriteGuard writer = WriteGuard::take(lock);
        ASSERT_TRUE(writer);
        throw std::runtime_error("half done");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.poisoned());
  // Every later attempt is refused, and the mutex itself is free again.
  EXPECT_FALSE(ReadGuard::take(lock));
  bool busy = true;
  EXPECT_FALSE(ReadGuard::try_take(lock, busy));
  // The flag tells the two refusals apart: true for a held lock, false for a poisoned one.
  EXPECT_FALSE(busy);
  EXPECT_FALSE(WriteGuard::take(lock));
  EXPECT_TRUE(lock.mutex().try_lock());
  // The mutex was locked by hand, so no guard will unlock it before the lock is destroyed.
  lock.mutex().unlock();
}

TEST(PoisonableRwLock, AnExceptionCaughtInsideTheWriterDoesNotPoison) {
  PoisonableRwLock lock;
  {
    WriteGuard writer = WriteGuard::take(lock);
    // The exception is caught while the guard is still alive, so the guard later ends by normal
    // scope exit.
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  // A guard made while another exception unwinds poisons only for its own.
  try {
    throw std::runtime_error("outer");
  } catch (const std::runtime_error&) {
    WriteGuard writer = WriteGuard::take(lock);
  }
  EXPECT_FALSE(lock.poisoned());
  EXPECT_TRUE(ReadGuard::take(lock));
}

TEST(PoisonableRwLock, MovedGuardsReleaseOnce) {
  PoisonableRwLock lock;
  // Declared outside the block so that it outlives the guard it is moved from.
  ReadGuard outer;
  {
    ReadGuard inner = ReadGuard::take(lock);
    outer = std::move(inner);
    EXPECT_FALSE(inner);  // NOLINT(bugprone-use-after-move): moved-from guards are empty
  }
  EXPECT_TRUE(outer);
  // The destructor of the emptied guard has run by now, and the lock is still held through outer.
  EXPECT_FALSE(lock.mutex().try_lock());
  outer.release();
  EXPECT_TRUE(lock.mutex().try_lock());
  lock.mutex().unlock();
}

TEST(PoisonableRwLockConcurrency, ReadersNeverSeeAHalfWrittenPair) {
  PoisonableRwLock lock;
  // Plain integers guarded by the lock alone. They differ only between the writer's two
  // increments.
  long first = 0;
  long second = 0;
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Thread 0 is the sole writer, so the final count is its 2000 rounds.
        if (t == 0) {
          WriteGuard writer = WriteGuard::take(lock);
          ++first;
          ++second;
        } else {
          ReadGuard reader = ReadGuard::take(lock);
          if (first != second) {
            torn = true;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(first, 2000);
}

TEST(PoisonableRwLockConcurrency, WaitingReadersAreRefusedOncePoisoned) {
  PoisonableRwLock lock;
  std::atomic<int> refused{0};
  std::vector<std::thread> readers;
  {
    // Held before the readers start, so none of them can get in before the lock is poisoned.
    WriteGuard writer = WriteGuard::take(lock);
    for (int t = 0; t < 3; ++t) {
      readers.emplace_back([&] {
        if (!ReadGuard::take(lock)) {
          ++refused;
        }
      });
    }
    // Gives the readers time to block inside take. The count does not depend on it, since a late
    // reader finds the lock poisoned already.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock.poison();
  }
  // The joins come after the writer's scope, because blocked readers can return only once it has
  // released the lock.
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(refused.load(), 3);
}

}  // namespace
}  // namespace kavrel::support
