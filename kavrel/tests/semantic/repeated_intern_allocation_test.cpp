// Interning a value that is already present and checking handles allocate
// nothing. The test counts the allocations of this thread through the
// program's operator new, which sanitizers replace with their own: under a
// sanitizer the counting is left out and the tests skip.

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "semantic/document.hpp"
#include "support/counting_allocator.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::allocations_of;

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

}  // namespace
}  // namespace kavrel::semantic
