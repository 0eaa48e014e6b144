// The analysis store's locks: copies take the source's read lock and get
// locks of their own; readers and writers of the caches share one document
// from many threads; the registry query lock comes first.

#include "semantic/analysis/analysis_store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

TEST(AnalysisStoreTest, CopiesAndMovesLeaveUsableLocks) {
  AnalysisStore store;
  AnalysisStore copy = store;
  {
    // Each store has locks of its own: holding one's write lock does not
    // block the other.
    const auto write = store.write();
    const auto copy_write = copy.write();
  }
  AnalysisStore moved = std::move(store);
  moved.reset();
  copy = moved;
  const auto again = moved.borrow();
  const auto copied = copy.borrow();
  SUCCEED();
}

TEST(AnalysisStoreTest, DocumentCopiesShareTheIdentityAndTheStamps) {
  testing::DocumentBuilder builder;
  const OperationId op = builder.root("test.op");
  const Document document = std::move(builder).finish();
  const Document copy = document;
  EXPECT_EQ(copy.identity, document.identity);
  EXPECT_EQ(copy.handle_identity, document.handle_identity);
  EXPECT_TRUE(copy.is_current(op));
  const std::uint32_t stamp = copy.handle_identity->allocate().value();
  EXPECT_EQ(stamp, 4u);  // 1, 2 and 3 went to the first document's entries
  EXPECT_EQ(document.handle_identity->last_stamp(), 4u);
}

TEST(AnalysisStoreConcurrencyTest, ReadersWritersAndCopiesOnManyThreads) {
  const AnalysisStore store;
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if ((i + t) % 7 == 0) {
          store.reset();
        } else if ((i + t) % 11 == 0) {
          const AnalysisStore copy = store;
          (void)copy.borrow();
        } else {
          const auto read = store.borrow();
          (void)read.caches();
          reads.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_GT(reads.load(), 0);
}

// A thread that holds the registry query lock may take the cache lock while
// others read and write the caches without it: the order is registry query
// lock, then cache lock, and nobody takes them the other way round.
TEST(AnalysisStoreConcurrencyTest, TheRegistryQueryLockComesBeforeTheCacheLock) {
  const AnalysisStore store;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    while (!stop.load()) {
      store.reset();
    }
  });
  std::vector<std::thread> queries;
  for (int t = 0; t < 4; ++t) {
    queries.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto query = store.lock_registry_queries();
        const auto read = store.borrow();
        (void)read.caches();
      }
    });
  }
  for (std::thread& thread : queries) {
    thread.join();
  }
  stop.store(true);
  writer.join();
  SUCCEED();
}

}  // namespace
}  // namespace kavrel::semantic
