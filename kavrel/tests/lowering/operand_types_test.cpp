// Operand types that a custom form leaves out take the type of the value
// each operand names. A function type would not (a type list cannot hold
// it without parentheses), but an arrow inside a type's brackets (an
// encoding's or a layout's map, a dialect type's body) makes none.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "driver_fixture.hpp"
#include "registered_fixture.hpp"

namespace kavrel::testing {
namespace {

TEST(OperandTypesTest, OperandsTakeTheTypesOfTheirValuesWithArrowsInBrackets) {
  const dialect::DialectRegistry registry =
      with_shapes({{.name = "t.mm", .shape = dialect::OperationShape::OperandClauses}});
  struct Case {
    std::string_view type;
    // The function type stored for `t.mm`.
    std::string_view function_type;
  };
  const Case cases[] = {
      {.type = "i32", .function_type = "(i32) -> i1"},
      {.type = "tensor<4xf32, #t.enc<{map = (d0) -> (d0)}>>",
       .function_type = "(tensor<4xf32, #t.enc<{map = (d0) -> (d0)}>>) -> i1"},
      {.type = "memref<4xf32, affine_map<(d0) -> (d0 + 1)>>",
       .function_type = "(memref<4xf32, affine_map<(d0) -> (d0 + 1)>>) -> i1"},
      {.type = "!t.fn<i32 -> i64>", .function_type = "(!t.fn<i32 -> i64>) -> i1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type));
    const std::string text = "\"t.f\"() ({\n^bb0(%a: " + std::string(c.type) +
                             "):\n  %r = t.mm ins(%a) -> i1\n}) : () -> ()\n";
    Lowered lowered = lower(text, {.best_effort = false, .registry = &registry});
    ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
    EXPECT_EQ(lowered.name(1), "t.mm");
    EXPECT_EQ(lowered.function_type(1), c.function_type);
  }
}

}  // namespace
}  // namespace kavrel::testing
