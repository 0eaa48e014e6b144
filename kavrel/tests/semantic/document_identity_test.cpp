// Document identities: increasing from the counter, unique among live
// documents, never handed out twice.

#include "semantic/document_identity.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "support/u128.hpp"

namespace kavrel::semantic {
namespace {

using support::U128;

// Draws identities from one counter shared by the whole process and compares the 128-bit numbers
// they hold. Each identity is a shared record: dropping its last owner frees the record but does
// not return the number to the counter. The checks for exact successors hold only while nothing
// else allocates between the calls, so these tests must not run beside other allocating threads in
// the same process. The threaded test therefore checks uniqueness only, and the last test covers
// the successor, ordering and printing of the numbers themselves.
TEST(DocumentIdentityTest, ValuesIncreaseByOneAndAreNeverReused) {
  auto first = allocate_document_identity();
  auto second = allocate_document_identity();
  EXPECT_NE(first->value(), U128{0});
  EXPECT_EQ(second->value(), first->value().next());
  const U128 released = first->value();
  // This was the only owner, so the record is gone before the next allocation and its number would
  // be free to come back.
  first.reset();
  const auto third = allocate_document_identity();
  EXPECT_EQ(third->value(), second->value().next());
  EXPECT_NE(third->value(), released);
}

TEST(DocumentIdentityTest, CopiesShareOneRecord) {
  const auto identity = allocate_document_identity();
  const auto shared = identity;
  EXPECT_EQ(shared.get(), identity.get());
  EXPECT_EQ(identity.use_count(), 2);
}

TEST(DocumentIdentityConcurrencyTest, EightThreadsAllocatingAndReleasingGetUniqueValues) {
  constexpr std::size_t THREADS = 8;
  // 100,000 divided by 8 gives 12,500 allocations per thread with no remainder.
  constexpr int PER_THREAD = 100'000 / THREADS;
  // Sized before the threads start, and each thread appends to its own inner vector, so no lock is
  // needed. The vectors are read only after the joins.
  std::vector<std::vector<U128>> seen(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&seen, t] {
      std::deque<std::shared_ptr<const DocumentIdentity>> held;
      for (int i = 0; i < PER_THREAD; ++i) {
        held.push_back(allocate_document_identity());
        seen[t].push_back(held.back()->value());
        // Releases after i = 2, 5, 8 and so on: three allocated, one dropped, so the number of
        // live identities keeps growing while others are being freed.
        if (i % 3 == 2) {
          held.pop_front();  // release one while others stay live
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<U128> all;
  for (const auto& values : seen) {
    for (const U128 value : values) {
      EXPECT_NE(value, U128{0});
      // insert reports false in second when the value is already present, so a duplicate is caught
      // at once and printed.
      EXPECT_TRUE(all.insert(value).second) << support::to_string(value);
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
}

TEST(U128Test, PrintsTheWholeValueInDecimal) {
  EXPECT_EQ(support::to_string(U128{0}), "0");
  EXPECT_EQ(support::to_string(U128{1}), "1");
  // The high word comes first, so this is 2 to the power of 64, one more than the low word can
  // hold.
  EXPECT_EQ(support::to_string(U128::from_words(1, 0)), "18446744073709551616");
  EXPECT_EQ(support::to_string(U128::max()), "340282366920938463463374607431768211455");
  // Adding one to a full low word must carry into the high word.
  EXPECT_EQ(U128(0xFFFFFFFFFFFFFFFFull).next(), U128::from_words(1, 0));
  // The high word decides, although the low word of the left side is the larger one.
  EXPECT_LT(U128::from_words(0, 5), U128::from_words(1, 0));
}

}  // namespace
}  // namespace kavrel::semantic
