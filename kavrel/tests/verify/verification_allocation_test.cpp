// Verification allocates per document, never per operation: verifying a
// document eight times larger allocates about as often. The test counts
// the allocations of this thread through the program's operator new, which
// sanitizers replace with their own: under a sanitizer the test skips.

#include <gtest/gtest.h>

#include <cstddef>

#include "semantic/verify/semantic_verification.hpp"
#include "support/counting_allocator.hpp"
#include "support/generated_document.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;

// The allocations of a second verification, the indexes already cached.
std::size_t allocations_of_verification(std::uint32_t functions) {
  const testing::GeneratedDocument g = testing::generate_document({.functions = functions,
                                                                   .blocks_per_function = 6,
                                                                   .definitions_per_block = 8,
                                                                   .call_every = 3,
                                                                   .missing_every = 0,
                                                                   .branch_window = 3,
                                                                   .conditions = true,
                                                                   .seed = 9});
  EXPECT_EQ(testing::verified(g.document), "ok");
  bool verified = false;
  const std::size_t count = testing::allocations_of(
      [&] { verified = verify_semantics(g.document, DialectRegistry::baseline()).has_value(); });
  EXPECT_TRUE(verified);
  return count;
}

TEST(VerificationAllocationTest, AllocationsDoNotGrowWithTheOperations) {
  if (KAVREL_TEST_SANITIZED) {
    GTEST_SKIP() << "the sanitizer owns operator new";
  }
  const std::size_t small = allocations_of_verification(8);
  const std::size_t large = allocations_of_verification(64);
  // The larger document has 8 times the operations (some 6,000 more);
  // only the tables sized by the document grow, each a few times.
  EXPECT_LE(large, small + 16) << "small: " << small << ", large: " << large;
}

}  // namespace
}  // namespace kavrel::semantic
