// Operand types that a custom form leaves out take the type of the value
// each operand names. A function type would not (a type list cannot hold
// it without parentheses), but an arrow inside a type's brackets (an
// encoding's or a layout's map, a dialect type's body) makes none.

#include <gtest/gtest.h>

#include <cstdint>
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

// A value defined after its use in the text (later in the block, in a later
// block, in an enclosing region's block, by an operation whose own operand
// types come late) gives its type once every operation is lowered.
TEST(OperandTypesTest, ValuesDefinedAfterTheUseGiveTheirTypes) {
  const dialect::DialectRegistry registry =
      with_shapes({{.name = "t.mm", .shape = dialect::OperationShape::OperandClauses}});
  struct Case {
    std::string_view name;
    std::string_view text;
    // The index of the `t.mm` whose type is checked, and that type.
    std::uint32_t operation;
    std::string_view function_type;
    // Whether the text lowers strictly: a name out of scope does not.
    bool strict = true;
  };
  const Case cases[] = {
      {.name = "later in the block",
       .text = "\"t.f\"() ({\n  %r = t.mm ins(%a) -> i1\n  %a = \"t.def\"() : () -> i32\n})"
               " : () -> ()\n",
       .operation = 1,
       .function_type = "(i32) -> i1"},
      {.name = "in a later block",
       .text = "\"t.f\"() ({\n  %r = t.mm ins(%a) -> i1\n  \"t.end\"() : () -> ()\n^bb1:\n"
               "  %a = \"t.def\"() : () -> f64\n  \"t.end\"() : () -> ()\n}) : () -> ()\n",
       .operation = 1,
       .function_type = "(f64) -> i1"},
      {.name = "later in an enclosing region's block",
       .text = "\"t.f\"() ({\n  \"t.g\"() ({\n    %r = t.mm ins(%a) -> i1\n  }) : () -> ()\n"
               "  %a = \"t.def\"() : () -> index\n}) : () -> ()\n",
       .operation = 2,
       .function_type = "(index) -> i1"},
      {.name = "one operand before, one after",
       .text = "\"t.f\"() ({\n^bb0(%b: i8):\n  %r = t.mm ins(%b, %a) -> i1\n"
               "  %a = \"t.def\"() : () -> i16\n}) : () -> ()\n",
       .operation = 1,
       .function_type = "(i8, i16) -> i1"},
      {.name = "the result of a later operation of the shape",
       .text = "\"t.f\"() ({\n^bb0(%b: i8):\n  %r = t.mm ins(%s) -> i1\n"
               "  %s = t.mm ins(%a) -> f32\n  %a = \"t.def\"() : () -> i16\n}) : () -> ()\n",
       .operation = 1,
       .function_type = "(f32) -> i1"},
      {.name = "a later value of another region stays unknown",
       .text = "\"t.f\"() ({\n  %r = t.mm ins(%a) -> i1\n}) : () -> ()\n"
               "\"t.h\"() ({\n  %a = \"t.def\"() : () -> i32\n}) : () -> ()\n",
       .operation = 1,
       .function_type = "(!kavrel.unparsed<>) -> i1",
       .strict = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Lowered lowered = lower(c.text, {.best_effort = !c.strict, .registry = &registry});
    ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
    EXPECT_EQ(lowered.name(c.operation), "t.mm");
    EXPECT_EQ(lowered.function_type(c.operation), c.function_type);
  }
}

}  // namespace
}  // namespace kavrel::testing
