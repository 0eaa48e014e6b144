// Values nested as deeply as the bound allows are compared, hashed, copied,
// interned and destroyed on a small stack; deeper ones are refused.

#include "semantic/values/value_depth.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "semantic/document.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/locations.hpp"
#include "semantic/values/types.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::semantic {
namespace {

using values::MAX_VALUE_DEPTH;

// An optimised build spends about 100 bytes of stack per level; the
// unoptimised sanitizer build about 3 KiB (libstdc++'s variant copies one
// alternative through a frame per alternative before it).
constexpr std::size_t STACK_BYTES = KAVREL_TEST_SANITIZED ? 2048 * 1024 : 256 * 1024;

// `levels` levels: tuples around an i32.
TypeValue nested_tuples(std::size_t levels) {
  TypeValue value = TypeValue::Integer{32, Signedness::Signless};
  for (std::size_t level = 1; level < levels; ++level) {
    TypeValue::Tuple tuple;
    tuple.elements.push_back(std::move(value));
    value = std::move(tuple);
  }
  return value;
}

// `levels` levels, every family in turn: arrays, dictionaries and dense
// arrays (one level each), type attributes holding a tensor whose encoding
// holds the rest (two levels), and type attributes holding a memref whose
// layout holds the rest (three levels).
AttributeValue nested_mixed(std::size_t levels) {
  AttributeValue value = AttributeValue::Boolean{true};
  std::size_t depth = 1;
  for (std::size_t step = 0; depth < levels; ++step) {
    const std::size_t remaining = levels - depth;
    if (step % 5 == 1 && remaining >= 2) {
      value = AttributeValue::Type{TypeValue::Tensor{
          {{4, false, std::nullopt}}, TypeValue::Index{}, std::move(value), false}};
      depth += 2;
    } else if (step % 5 == 3 && remaining >= 3) {
      TypeValue::MemRef memref{{}, TypeValue::Index{}, MemRefLayout::Attribute{std::move(value)},
                               nullptr, false};
      value = AttributeValue::Type{std::move(memref)};
      depth += 3;
    } else if (step % 5 == 2) {
      value = AttributeValue::Dictionary{{{"k", std::move(value)}}};
      depth += 1;
    } else if (step % 5 == 4) {
      value = AttributeValue::DenseArray{"i1", {std::move(value)}};
      depth += 1;
    } else {
      value = AttributeValue::Array{{std::move(value)}};
      depth += 1;
    }
  }
  return value;
}

LocationValue nested_locations(std::size_t levels) {
  LocationValue value = LocationValue::Unknown{};
  for (std::size_t level = 1; level < levels; ++level) {
    if (level % 3 == 0) {
      value = LocationValue::Name{"\"n\"", std::move(value), std::nullopt};
    } else if (level % 3 == 1) {
      value = LocationValue::CallSite{std::move(value), LocationValue::Unknown{}};
    } else {
      value = LocationValue::Fused{std::nullopt, {std::move(value)}};
    }
  }
  return value;
}

TEST(ValueDepthTest, NestingDepthCountsLevelsAndStopsPastTheBound) {
  EXPECT_EQ(values::nesting_depth(TypeValue::Index{}), 1u);
  EXPECT_EQ(values::nesting_depth(nested_tuples(2)), 2u);
  EXPECT_EQ(values::nesting_depth(nested_tuples(MAX_VALUE_DEPTH)), MAX_VALUE_DEPTH);
  EXPECT_EQ(values::nesting_depth(nested_tuples(MAX_VALUE_DEPTH + 1)), MAX_VALUE_DEPTH + 1);
  EXPECT_EQ(values::nesting_depth(nested_tuples(MAX_VALUE_DEPTH + 50)), MAX_VALUE_DEPTH + 1);
  EXPECT_EQ(values::nesting_depth(nested_mixed(MAX_VALUE_DEPTH)), MAX_VALUE_DEPTH);
  EXPECT_EQ(values::nesting_depth(nested_locations(MAX_VALUE_DEPTH)), MAX_VALUE_DEPTH);
  // A type attribute is a level of its own, above the type it holds.
  EXPECT_EQ(values::nesting_depth(AttributeValue(AttributeValue::Type{TypeValue::Index{}})), 2u);
}

TEST(ValueDepthTest, ValuesAtTheBoundWorkOnASmallStack) {
  testing::run_on_stack_of(STACK_BYTES, [] {
    auto types = std::make_unique<TypeValue>(nested_tuples(MAX_VALUE_DEPTH));
    auto attributes = std::make_unique<AttributeValue>(nested_mixed(MAX_VALUE_DEPTH));
    auto locations = std::make_unique<LocationValue>(nested_locations(MAX_VALUE_DEPTH));
    auto type_copy = std::make_unique<TypeValue>(*types);
    auto attribute_copy = std::make_unique<AttributeValue>(*attributes);
    auto location_copy = std::make_unique<LocationValue>(*locations);
    EXPECT_EQ(*types, *type_copy);
    EXPECT_EQ(*attributes, *attribute_copy);
    EXPECT_EQ(*locations, *location_copy);
    EXPECT_EQ(hash_value(*types), hash_value(*type_copy));
    EXPECT_EQ(values::hash_within_depth(*attributes), values::hash_within_depth(*attribute_copy));
    EXPECT_TRUE(values::hash_within_depth(*locations).has_value());

    Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                      RetentionMode::Semantic);
    const auto type = document.intern_type(std::move(*type_copy), "deep", 1);
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(document.intern_type(*types, "again", 1), type);
    const auto attribute = document.intern_attribute(std::move(*attribute_copy), "deep", 1);
    ASSERT_TRUE(attribute.has_value());
    EXPECT_EQ(*document.attribute_value(*attribute), *attributes);
    EXPECT_TRUE(document.push_location(std::move(*location_copy), "deep").has_value());
    Document copy = document;
    EXPECT_EQ(*copy.type_value(*type), *types);
    types.reset();
    attributes.reset();
    locations.reset();
  });
}

TEST(ValueDepthTest, DeeperValuesAreRefusedByTheTables) {
  testing::run_on_stack_of(STACK_BYTES, [] {
    const TypeValue too_deep = nested_tuples(MAX_VALUE_DEPTH + 1);
    EXPECT_FALSE(values::hash_within_depth(too_deep).has_value());
    EXPECT_TRUE(values::hash_within_depth(nested_tuples(MAX_VALUE_DEPTH)).has_value());
    // Equality stops at the bound: parts deeper than it never compare equal.
    EXPECT_FALSE(too_deep == nested_tuples(MAX_VALUE_DEPTH + 1));
    EXPECT_EQ(hash_value(too_deep), hash_value(nested_tuples(MAX_VALUE_DEPTH + 1)));

    Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                      RetentionMode::Semantic);
    const StoreError too_deep_error{StoreError::ValueTooDeep{}};
    EXPECT_EQ(document.intern_type(too_deep, "t", 1).error(), too_deep_error);
    EXPECT_EQ(document.intern_attribute(nested_mixed(MAX_VALUE_DEPTH + 1), "a", 1).error(),
              too_deep_error);
    EXPECT_EQ(document.push_location(nested_locations(MAX_VALUE_DEPTH + 1), "l").error(),
              too_deep_error);
    EXPECT_EQ(document.type_table.size(), 0u);
    EXPECT_EQ(document.attribute_table.size(), 0u);
    EXPECT_TRUE(document.location_table.empty());
    EXPECT_EQ(to_string(too_deep_error), "value nests deeper than 256 levels");
  });
}

}  // namespace
}  // namespace kavrel::semantic
