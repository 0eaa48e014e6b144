// A sparse literal's indices and values against its type: one index per
// value, as long as the type's rank, inside its shape; values of its
// element type, hexadecimal data of one value or of all of them.

#include <gtest/gtest.h>

#include <format>
#include <optional>
#include <string>
#include <string_view>

#include "lowering/lowering_fixture.hpp"
#include "semantic/lowering/values/attributes/elements_shape.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

std::string shapes(std::string_view type, std::string_view indices, std::string_view values) {
  return std::format(
      "expected shape ({}); inferred shape of indices literal ({}); inferred shape of values "
      "literal ({})",
      type, indices, values);
}

std::string outside(int number, std::string_view index, std::string_view type) {
  return std::format(
      "sparse index #{} is not contained within the value shape, with index={}, and type=`{}`",
      number, index, type);
}

TEST(SparseLiteralTest, IndicesAndValuesMatchTheTypeAndEachOther) {
  struct Case {
    std::string_view payload;
    std::string_view type;
    std::optional<std::string> refusal;
  };
  constexpr std::string_view T23 = "tensor<2x3xi32>";
  const Case cases[] = {
      // One index of the type's rank per value; a splat of values is one
      // value per index.
      {"[[0, 1]], [1]", T23, std::nullopt},
      {"[[0, 1], [1, 2]], [1, 2]", T23, std::nullopt},
      {"[[0, 1], [1, 2]], 1", T23, std::nullopt},
      {"[[0]], [1]", T23, shapes("[2, 3]", "[1, 1]", "[1]")},
      {"[[0, 1, 2]], [1]", T23, shapes("[2, 3]", "[1, 3]", "[1]")},
      {"[[0, 1], [1, 2]], [1]", T23, shapes("[2, 3]", "[2, 2]", "[1]")},
      {"[[0, 1]], [1, 2]", T23, shapes("[2, 3]", "[1, 2]", "[2]")},
      {"[[0, 1]], []", T23, shapes("[2, 3]", "[1, 2]", "[0]")},
      {"[[[0, 1]]], [1]", T23, shapes("[2, 3]", "[1, 1, 2]", "[1]")},
      // A type of one dimension takes a list of integers; one integer
      // stands for every component of one index.
      {"[0, 1], [1, 2]", "tensor<3xi32>", std::nullopt},
      {"[[0], [1]], [1, 2]", "tensor<3xi32>", std::nullopt},
      {"[0, 1], [1]", T23, shapes("[2, 3]", "[2]", "[1]")},
      {"0, 1", "tensor<3xi32>", std::nullopt},
      {"1, 1", T23, std::nullopt},
      {"0, [1, 2]", "tensor<3xi32>", shapes("[3]", "[1, 1]", "[2]")},
      {"[], []", "tensor<3xi32>", std::nullopt},
      {"[], 1", "tensor<3xi32>", std::nullopt},
      {"[], []", T23, shapes("[2, 3]", "[0]", "[0]")},
      {"[], []", "tensor<i32>", shapes("[]", "[0]", "[0]")},
      {"0, 1", "tensor<i32>", std::nullopt},
      {"[[], []], [1, 2]", "tensor<i32>", std::nullopt},
      {"", T23, std::nullopt},
      // Values are one list.
      {"[[0, 1]], [[1, 2]]", T23, std::string("expected 1-d tensor for sparse element values")},
      // Every index inside the shape, read as an unsigned 64-bit integer.
      {"[[5, 1]], [1]", T23, outside(0, "[5, 1]", T23)},
      {"[[0, 1], [1, 3]], [1, 2]", T23, outside(1, "[1, 3]", T23)},
      {"2, 1", T23, outside(0, "[2, 2]", T23)},
      {"[-1], [1]", "tensor<3xi32>", outside(0, "[18446744073709551615]", "tensor<3xi32>")},
      // Past 18 decimal or 15 hexadecimal digits an index is read whole.
      {"[9223372036854775808], [1]", "tensor<3xi32>",
       outside(0, "[9223372036854775808]", "tensor<3xi32>")},
      {"[0xFFFFFFFFFFFFFFFF], [1]", "tensor<3xi32>",
       outside(0, "[18446744073709551615]", "tensor<3xi32>")},
      {"[000000000000000000002], [1]", "tensor<3xi32>", std::nullopt},
      {"[0], [1]", "tensor<0xi32>", outside(0, "[0]", "tensor<0xi32>")},
      {"[[0, 1]], [1]", "tensor<2x0xi32>", outside(0, "[0, 1]", "tensor<2x0xi32>")},
      {"[0x2], [1]", "tensor<3xi32>", std::nullopt},
      {"[[0, 1]], [1]", "vector<2x3xi32>", std::nullopt},
      {"[[0, 1]], [1]", "memref<2x3xi32>", std::nullopt},
      // Indices are 64-bit integers.
      {"[18446744073709551616], [1]", "tensor<3xi32>",
       std::string("integer constant `18446744073709551616` out of range for `i64`")},
      {"[0x10000000000000000], [1]", "tensor<3xi32>",
       std::string("integer constant `0x10000000000000000` out of range for `i64`")},
      {"[1.0], [1]", "tensor<3xi32>", std::string("invalid integer element `1.0` for `i64`")},
      {"[true], [1]", "tensor<3xi32>", std::string("invalid integer element `true` for `i64`")},
      {"\"0x00\", [1]", "tensor<3xi32>",
       std::string("invalid integer element `\"0x00\"` for `i64`")},
      // Hexadecimal values: one value or one per index.
      {"[[0, 1]], \"0x01000000\"", T23, std::nullopt},
      {"[[0, 1], [1, 1]], \"0x0100000002000000\"", T23, std::nullopt},
      {"[[0, 1]], \"0x010000\"", T23,
       std::string("elements hex data size is invalid for provided type `tensor<1xi32>`")},
      {"[[0, 1], [1, 1]], \"0x010000000200000003000000\"", T23,
       std::string("elements hex data size is invalid for provided type `tensor<2xi32>`")},
      {"[[0, 1]], \"0x0100000\"", T23,
       std::string("expected string containing hex digits starting with `0x`")},
      {"[[0, 1]], \"0x0101\"", "tensor<2x3xi1>",
       std::string("elements hex data size is invalid for provided type `tensor<1xi1>`")},
      {"[[0, 1]], \"abc\"", "tensor<2x3x!t.s>", std::nullopt},
      // Values of the element type.
      {"[[0, 1]], [1.5]", "tensor<2x3xf32>", std::nullopt},
      {"[[0, 1]], [1]", "tensor<2x3xf32>",
       std::string("unexpected decimal integer literal for a floating point value")},
      {"[[0, 1]], [1]", "tensor<2x3x!t.s>", std::string("expected string token, got 1")},
      {"[[0, 1]], (1, 2)", "tensor<2x3xcomplex<i32>>", std::nullopt},
      {"[[0, 1]], [(1, 2), (3, 4)]", "tensor<2x3xcomplex<i32>>", shapes("[2, 3]", "[1, 2]", "[2]")},
      {"[[0, 1]], 1", "tensor<2x3xcomplex<i32>>",
       std::string("parsed 1 elements, but type (`complex<i32>`) expected 2 elements")},
      {"[[0, 1]], [1, 2]", "tensor<2x3xcomplex<i32>>",
       std::string("parsed 2 elements, but type (`tensor<2xcomplex<i32>>`) expected 4 elements")},
      // The text MLIR reads, whatever the type.
      {"[[0, 1], [1]], [1, 2]", T23,
       std::string("tensor literal is invalid; ranks are not consistent between elements")},
      {"[0] [1]", "tensor<3xi32>", std::string("expected ','")},
      {"[0]", "tensor<3xi32>", std::string("expected ','")},
      {"[0], [1], [2]", "tensor<3xi32>", std::string("expected '>'")},
      {"[0], ", "tensor<3xi32>", std::string("expected element literal of primitive type")},
      {", [1]", "tensor<3xi32>", std::string("expected element literal of primitive type")},
      {"[0] [1]", "!t.x", std::string("expected ','")},
      {"[[5, 1]], [1]", "!t.x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payload) + " : " + std::string(c.type));
    const auto type = testing::LoweringFixture().resolve_type(c.type);
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(sparse_literal_refusal(c.payload, *type, c.type), c.refusal);
  }
}

}  // namespace
}  // namespace kavrel::semantic::values::attributes
