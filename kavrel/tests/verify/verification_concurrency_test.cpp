// Verification of one document from several threads at once, beside
// threads that ask for uses and look symbols up, under two registries whose
// dominance indexes replace each other in the document's caches: every
// answer equals the answer of one thread alone.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "semantic/verify/semantic_verification.hpp"
#include "support/generated_document.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;
using testing::verified;

// The fixed seed makes repeated calls build from the same parameters. With `missing_every` 0 the
// document verifies as "ok"; with 5 it must not, as the tests below assert.
testing::GeneratedDocument generated(std::uint32_t missing_every) {
  return testing::generate_document({.functions = 12,
                                     .blocks_per_function = 8,
                                     .definitions_per_block = 6,
                                     .call_every = 3,
                                     .missing_every = missing_every,
                                     .branch_window = 4,
                                     .conditions = true,
                                     .seed = 5});
}

// Computes every expected answer on one thread through snapshots, then compares what the threads
// get from `d` itself with those answers.
void run_together(const testing::GeneratedDocument& g) {
  const Document& d = g.document;
  const std::string expected_baseline = [&] {
    const Document fresh = d.edit_snapshot();
    // Drops the analysis the snapshot came with, so that this answer does not rest on it.
    fresh.analysis.reset();
    return verified(fresh, DialectRegistry::baseline());
  }();
  const std::string expected_empty = verified(d.edit_snapshot(), DialectRegistry::empty());
  const ValueId probe = OperationResult{g.definitions.front(), 0};
  const std::vector<UseSite> expected_uses = d.edit_snapshot().uses(probe);
  const auto expected_lookup =
      d.edit_snapshot().lookup_symbol(g.calls.front(), "@f0", DialectRegistry::baseline());
  // A failure here returns before any thread starts, so no joinable thread is destroyed.
  ASSERT_TRUE(expected_lookup.has_value());

  constexpr std::size_t THREADS = 8;
  constexpr std::size_t ROUNDS = 6;
  // One slot per thread, sized before the threads start: each writes only its own, so no lock is
  // needed. A later mismatch overwrites an earlier one.
  std::vector<std::string> failures(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < THREADS; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; the rest
    // outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < ROUNDS; ++round) {
        // Staggers the work: in round 0 threads 0 to 7 take cases 0, 1, 2, 3, 0, 1, 2, 3, and
        // thread 0 goes on through 1, 2, 3, 0, 1. Rounds are not synchronized.
        switch ((t + round) % 4) {
          case 0:
            if (verified(d, DialectRegistry::baseline()) != expected_baseline) {
              failures[t] = "baseline verification differs";
            }
            break;
          case 1:
            if (verified(d, DialectRegistry::empty()) != expected_empty) {
              failures[t] = "empty-registry verification differs";
            }
            break;
          case 2:
            if (d.uses(probe) != expected_uses) {
              failures[t] = "uses differ";
            }
            break;
          default:
            // The empty registry must find nothing, while the baseline must find the expected
            // symbol.
            if (d.lookup_symbol(g.calls.front(), "@f0", DialectRegistry::empty()) ||
                d.lookup_symbol(g.calls.front(), "@f0", DialectRegistry::baseline()) !=
                    expected_lookup) {
              failures[t] = "lookup differs";
            }
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::string& failure : failures) {
    EXPECT_EQ(failure, "");
  }
}

TEST(VerificationConcurrencyTest, AValidDocument) {
  const testing::GeneratedDocument g = generated(0);
  ASSERT_EQ(verified(g.document.edit_snapshot(), DialectRegistry::baseline()), "ok");
  run_together(g);
}

TEST(VerificationConcurrencyTest, ADocumentWithUnresolvedCalls) {
  const testing::GeneratedDocument g = generated(5);
  // Ensures that the threads compare an error text and not just "ok".
  ASSERT_NE(verified(g.document.edit_snapshot(), DialectRegistry::baseline()), "ok");
  run_together(g);
}

}  // namespace
}  // namespace kavrel::semantic
