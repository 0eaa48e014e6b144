// Interning a value that is already present and checking handles allocate
// nothing; the process-wide and family-wide allocators stay usable when
// memory runs out inside them. The tests count (and fail) the allocations of
// this thread through the program's operator new, which sanitizers replace
// with their own: under a sanitizer the counting is left out and the tests
// skip.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "semantic/document.hpp"
#include "support/counting_allocator.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::allocations_of;
using testing::fails_at_allocation;

TEST(RepeatedInternAllocationTest, ARepeatedInternAllocatesNothing) {
  if (KAVREL_TEST_SANITIZED) {
    GTEST_SKIP() << "the sanitizer owns operator new";
  }
  Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                    RetentionMode::Semantic);
  const std::string_view name = "a.rather.long.operation.name.beyond.small.strings";
  ASSERT_TRUE(document.intern_string(name).has_value());
  const TypeValue tensor =
      TypeValue::Tensor{{{4, false, std::nullopt}}, TypeValue::Float{"f32"}, nullptr, false};
  ASSERT_TRUE(document.intern_type(tensor, "tensor<4xf32>", 1).has_value());
  const AttributeValue dictionary =
      AttributeValue::Dictionary{{{"key", AttributeValue::Integer{"42:i32"}}}};
  ASSERT_TRUE(document.intern_attribute(dictionary, "{key = 42 : i32}", 1).has_value());
  // The probe values are built before counting starts and moved in.
  TypeValue type_probe = tensor;
  AttributeValue attribute_probe = dictionary;
  std::expected<StringIndex, StoreError> string_result;
  std::expected<TypeId, StoreError> type_result;
  std::expected<AttributeId, StoreError> attribute_result;
  const std::size_t count = allocations_of([&] {
    string_result = document.intern_string(name);
    type_result = document.intern_type(std::move(type_probe), "ignored", 1);
    attribute_result = document.intern_attribute(std::move(attribute_probe), "ignored", 1);
  });
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(string_result && type_result && attribute_result);
  EXPECT_EQ(document.type_table.size(), 1u);
}

TEST(RepeatedInternAllocationTest, HandleChecksAndAccessorsAllocateNothing) {
  if (KAVREL_TEST_SANITIZED) {
    GTEST_SKIP() << "the sanitizer owns operator new";
  }
  testing::DocumentBuilder builder;
  const TypeId i32 = builder.integer_type(32);
  const OperationId op = builder.root("test.op", testing::OpParts().results({i32, i32}));
  Document document = std::move(builder).finish();
  const ValueId value = OperationResult{op, 1};
  std::size_t answered = 0;
  const std::size_t count = allocations_of([&] {
    for (int i = 0; i < 1000; ++i) {
      answered += document.is_current(op) ? 1 : 0;
      answered += document.check_value(value).has_value() ? 1 : 0;
      answered += document.result_types(op)->size();
      answered += document.operation_name(op).has_value() ? 1 : 0;
    }
  });
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(answered, 5000u);
}

struct AllocatorCase {
  const char* name;
  // Draws from the allocator once (the step whose allocations fail in turn).
  std::function<void()> draw;
  // What the allocator holds now: unchanged by a failed draw.
  std::function<std::uint64_t()> state;
};

// Each allocation of a draw fails in turn; the failed draw changes nothing
// and the next one works (a poisoned allocator would stop the process).
TEST(AllocatorFailureTest, AFailedDrawLeavesTheAllocatorUsable) {
  if (KAVREL_TEST_SANITIZED) {
    GTEST_SKIP() << "the sanitizer owns operator new";
  }
  auto stamps = std::make_shared<HandleIdentityState>();
  std::vector<std::shared_ptr<const DocumentIdentity>> identities;
  const AllocatorCase cases[] = {
      {.name = "generation stamps, many at once",
       .draw =
           [&] {
             std::vector<std::uint32_t> drawn(1000);
             ASSERT_TRUE(stamps->allocate_into(drawn));
           },
       .state = [&] { return stamps->stamps_in_use(); }},
      {.name = "document identities",
       .draw = [&] { identities.push_back(allocate_document_identity()); },
       .state = [&] { return std::uint64_t{identities.size()}; }},
  };
  for (const AllocatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t failures = 0;
    for (std::size_t nth = 1;; ++nth) {
      const std::uint64_t before = c.state();
      try {
        if (!fails_at_allocation(nth, c.draw)) {
          break;
        }
      } catch (const std::bad_alloc&) {
        ++failures;
        EXPECT_EQ(c.state(), before);
        continue;
      }
      FAIL() << "the failing allocation did not fail the draw";
    }
    EXPECT_GT(failures, 0u);
    // The draw that met no failure succeeded, and the allocator still draws.
    const std::uint64_t drawn = c.state();
    c.draw();
    EXPECT_GT(c.state(), drawn);
  }
  EXPECT_EQ(stamps->stamps_in_use(), 2000u);
  EXPECT_NE(identities.front()->value(), identities.back()->value());
}

}  // namespace
}  // namespace kavrel::semantic
