// Values nested as deeply as a document may hold them print on a small
// stack; a deeper value, which no document holds, fails.

#include <gtest/gtest.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "dialect/registry.hpp"
#include "printer/canonical_spelling.hpp"
#include "printer/print_document.hpp"
#include "semantic/values/value_depth.hpp"
#include "support/document_builder.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeValue;
using semantic::LocationValue;
using semantic::TypeValue;
using semantic::values::MAX_VALUE_DEPTH;

// An unoptimised sanitizer build spends several times the stack per frame.
constexpr std::size_t STACK_BYTES = KAVREL_TEST_SANITIZED ? 2 * 1024 * 1024 : 256 * 1024;

// `levels` levels: tuples around i1, one type in each.
TypeValue nested_tuples(std::size_t levels) {
  TypeValue value = TypeValue::Integer{1};
  for (std::size_t i = 1; i < levels; ++i) {
    value = TypeValue::Tuple{{std::move(value)}};
  }
  return value;
}

// A value of exactly `levels` levels that takes every recursive path of
// the printer (attribute, type, memref layout, location), with its text.
std::pair<AttributeValue, std::string> mixed(std::size_t levels) {
  // loc("n"(callsite(unknown at unknown))): four levels.
  LocationValue::Name name{
      "\"n\"", LocationValue::CallSite{LocationValue::Unknown{}, LocationValue::Unknown{}},
      std::nullopt};
  AttributeValue value = AttributeValue::Location{LocationValue(std::move(name))};
  std::string text = "loc(\"n\"(callsite(unknown at unknown)))";
  std::size_t depth = 4;
  for (std::size_t round = 0; depth < levels; ++round) {
    const std::size_t left = levels - depth;
    if (round % 3 == 0 && left >= 3) {
      semantic::MemRefLayout layout = semantic::MemRefLayout::Attribute{std::move(value)};
      value = AttributeValue::Type{
          TypeValue::MemRef{{}, TypeValue::Index{}, std::move(layout), nullptr, false}};
      text = "memref<index, " + text + " >";
      depth += 3;
    } else if (round % 3 == 1 && left >= 2) {
      value =
          AttributeValue::Type{TypeValue::Tensor{{}, TypeValue::Index{}, std::move(value), false}};
      text = "tensor<index, " + text + " >";
      depth += 2;
    } else if (round % 2 == 0) {
      value = AttributeValue::DenseArray{"i8", {std::move(value)}};
      text = "array<i8: " + text + ">";
      depth += 1;
    } else {
      value = AttributeValue::Array{{std::move(value)}};
      text = "[" + text + "]";
      depth += 1;
    }
  }
  return {std::move(value), std::move(text)};
}

TEST(ValueNestingPrintingTest, DeepestValuesPrintAndDeeperOnesFail) {
  DocumentBuilder builder;
  const TypeValue deepest = nested_tuples(MAX_VALUE_DEPTH);
  const TypeValue too_deep = nested_tuples(MAX_VALUE_DEPTH + 1);
  ASSERT_EQ(semantic::values::nesting_depth(deepest), MAX_VALUE_DEPTH);
  std::string expected;
  for (std::size_t i = 1; i < MAX_VALUE_DEPTH; ++i) {
    expected += "tuple<";
  }
  expected += "i1";
  for (std::size_t i = 1; i < MAX_VALUE_DEPTH; ++i) {
    expected += " >";
  }
  std::expected<std::string, printer::PrintError> printed;
  std::expected<std::string, printer::PrintError> refused;
  run_on_small_stack(STACK_BYTES, [&] {
    printed = printer::canonical_type_spelling(builder.document(), deepest);
    refused = printer::canonical_type_spelling(builder.document(), too_deep);
  });
  EXPECT_EQ(printed, expected);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), printer::PrintError::Kind::Format);
}

TEST(ValueNestingPrintingTest, MixedNestingAtTheBound) {
  DocumentBuilder builder;
  const auto [deepest, expected] = mixed(MAX_VALUE_DEPTH);
  ASSERT_EQ(semantic::values::nesting_depth(deepest), MAX_VALUE_DEPTH);
  const AttributeValue too_deep = AttributeValue::Array{{deepest}};
  std::expected<std::string, printer::PrintError> printed;
  std::expected<std::string, printer::PrintError> refused;
  run_on_small_stack(STACK_BYTES, [&] {
    printed = printer::canonical_attribute_spelling(builder.document(), deepest);
    refused = printer::canonical_attribute_spelling(builder.document(), too_deep);
  });
  EXPECT_EQ(printed, expected);
  EXPECT_FALSE(refused.has_value());
}

// On a 32 KiB stack the deepest values cannot print by recursion: printing
// them fails as a formatting failure where the stack has no room for
// another level, while values of ordinary depth print as on any stack.
TEST(ValueNestingPrintingTest, ASmallStackEndsDeepValuesWithAFormattingFailure) {
  constexpr std::size_t TINY_STACK = 32 * 1024;
  const auto document_with = [](std::pair<AttributeValue, std::string> value) {
    DocumentBuilder builder;
    const semantic::AttributeId attribute = builder.attribute(std::move(value.first), value.second);
    builder.root("t.op", OpParts().attribute("a", attribute));
    return std::move(builder).finish();
  };
  // Arrays in arrays: every level is one more frame of the printer.
  AttributeValue arrays = AttributeValue::Integer{"1"};
  std::string arrays_text = "1";
  for (std::size_t level = 1; level < MAX_VALUE_DEPTH; ++level) {
    arrays = AttributeValue::Array{{std::move(arrays)}};
    arrays_text = "[" + arrays_text + "]";
  }
  const semantic::Document deep = document_with({std::move(arrays), arrays_text});
  const semantic::Document shallow = document_with(mixed(12));
  // Built here: copying a value this deep takes one frame per level too,
  // and only the printer is under test on the small stack.
  const TypeValue deep_tuples = nested_tuples(MAX_VALUE_DEPTH);
  const auto print = [](const semantic::Document& document, bool custom) {
    std::string text;
    return printer::print_with_registry(document, text, false, custom,
                                        dialect::DialectRegistry::core())
        .transform([&] { return text; });
  };
  for (const bool custom : {false, true}) {
    SCOPED_TRACE(custom ? "custom" : "canonical");
    std::optional<std::expected<std::string, printer::PrintError>> deep_text;
    std::optional<std::expected<std::string, printer::PrintError>> shallow_text;
    std::optional<std::expected<std::string, printer::PrintError>> spelled;
    run_on_small_stack(TINY_STACK, [&] {
      deep_text = print(deep, custom);
      shallow_text = print(shallow, custom);
      spelled = printer::canonical_type_spelling(deep, deep_tuples);
    });
    ASSERT_TRUE(deep_text && shallow_text && spelled);
    ASSERT_FALSE(deep_text->has_value());
    EXPECT_EQ(deep_text->error().kind(), printer::PrintError::Kind::Format);
    ASSERT_FALSE(spelled->has_value());
    EXPECT_EQ(spelled->error().kind(), printer::PrintError::Kind::Format);
    if (!KAVREL_TEST_SANITIZED) {
      EXPECT_EQ(*shallow_text, print(shallow, custom));
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
