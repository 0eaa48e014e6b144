// What the element type of a literal makes of its elements: numbers of
// integer and float forms, strings for every other type, and elements of
// types not known here left unjudged.

#include "semantic/lowering/values/attributes/literal_elements.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowering/lowering_fixture.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

using Numbers = LiteralElementType::Numbers;

// Each spelling is resolved to a type first and then classified by its element type. Dialect types
// and nested vectors as elements call for strings, while `i32` and `!t.x`, given as the whole
// type, are left unjudged.
TEST(LiteralElementsTest, TheElementTypeSaysWhatAnElementIs) {
  struct Case {
    std::string_view type;
    Numbers numbers;
    // When true, the other columns describe one part of the number: `complex<bf16>` has width 16,
    // not 32.
    bool complex;
    // Zero for all that is not a float. The width counts the bits of the format, so `tf32` gives
    // 19.
    std::uint32_t float_width;
  };
  const Case cases[] = {
      {"tensor<2xi32>", Numbers::Integer, false, 0},
      {"vector<2xindex>", Numbers::Integer, false, 0},
      {"tensor<2xf32>", Numbers::Float, false, 32},
      {"memref<2xtf32>", Numbers::Float, false, 19},
      {"tensor<2xf4E2M1FN>", Numbers::Float, false, 4},
      {"tensor<complex<i8>>", Numbers::Integer, true, 0},
      {"tensor<complex<bf16>>", Numbers::Float, true, 16},
      {"tensor<2x!t.s>", Numbers::Strings, false, 0},
      {"tensor<2x!t<x>>", Numbers::Strings, false, 0},
      {"tensor<2xvector<2xi32>>", Numbers::Strings, false, 0},
      {"i32", Numbers::Unjudged, false, 0},
      {"!t.x", Numbers::Unjudged, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto type = testing::LoweringFixture().resolve_type(c.type);
    // Stops the test before an unresolved type is dereferenced below.
    ASSERT_TRUE(type.has_value());
    const LiteralElementType element = literal_element_type(*type);
    EXPECT_EQ(element.numbers, c.numbers);
    EXPECT_EQ(element.complex, c.complex);
    EXPECT_EQ(element.float_width, c.float_width);
  }
  // The table does not look at the integer range, so it is checked here: for a complex element it
  // is the range of one part, 8 bits and unsigned.
  const auto ui8 = testing::LoweringFixture().resolve_type("tensor<2xcomplex<ui8>>");
  ASSERT_TRUE(ui8.has_value());
  const IntegerRange parts = literal_element_type(*ui8).integers;
  EXPECT_EQ(parts.width, 8u);
  EXPECT_EQ(parts.signedness, Signedness::Unsigned);
}

// Builds the input of a judge: the token kind as the caller states it, the sign, the whole text,
// and the text behind the minus. `-1.5` gives a negative element with `-1.5` and `1.5`.
LiteralElement element(LiteralToken token, std::string_view text) {
  const bool negative = text.starts_with('-');
  // Only the minus itself is dropped, so `- 128` keeps its blank and leaves ` 128`.
  return {token, negative, text, negative ? text.substr(1) : text};
}

// Every element goes to a 16-bit float judge and to a string judge, and no value means accepted.
// The string judge quotes the text without its minus, so `-1.5` is reported as `1.5`.
TEST(LiteralElementsTest, JudgesRefuseWhatMlirReadsAsNoElementOfTheType) {
  struct Case {
    LiteralToken token;
    std::string_view text;
    std::optional<std::string_view> as_f16;
    std::optional<std::string_view> as_string;
  };
  constexpr std::string_view DECIMAL =
      "unexpected decimal integer literal for a floating point value";
  constexpr std::string_view NO_FLOAT = "expected floating point literal";
  // Hexadecimal literals give the bits of the float, and leading zeros do not count: `0x0000FFFF`
  // fits 16 bits, `0x10000` needs 17.
  const Case cases[] = {
      {LiteralToken::Float, "1.5", std::nullopt, "expected string token, got 1.5"},
      {LiteralToken::Float, "-1.5", std::nullopt, "expected string token, got 1.5"},
      {LiteralToken::Integer, "1", DECIMAL, "expected string token, got 1"},
      {LiteralToken::HexInteger, "0xFFFF", std::nullopt, "expected string token, got 0xFFFF"},
      {LiteralToken::HexInteger, "0x0000FFFF", std::nullopt,
       "expected string token, got 0x0000FFFF"},
      {LiteralToken::HexInteger, "0x10000", "hexadecimal float constant out of range for type",
       "expected string token, got 0x10000"},
      {LiteralToken::HexInteger, "-0x1",
       "hexadecimal float literal should not have a leading minus",
       "expected string token, got 0x1"},
      {LiteralToken::Boolean, "true", NO_FLOAT, "expected string token, got true"},
      {LiteralToken::String, "\"a\"", NO_FLOAT, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // New judges for each row, so that no row depends on what an earlier one left in them.
    FloatJudge floats(16);
    StringJudge strings;
    // Makes an owned string of an expected text and passes the empty optional through, which
    // stands for acceptance.
    const auto as = [](std::optional<std::string_view> text) {
      return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    EXPECT_EQ(floats.judge(element(c.token, c.text)), as(c.as_f16));
    EXPECT_EQ(strings.judge(element(c.token, c.text)), as(c.as_string));
  }
}

// Three outcomes are told apart: accepted, an integer outside the range, and an element that is no
// integer of the type. A boolean belongs to the last group at width 8 but is accepted at width 1.
TEST(LiteralElementsTest, IntegersLieInTheirRange) {
  IntegerJudge judge(IntegerRange{8, Signedness::Signless, false});
  EXPECT_EQ(judge.judge(element(LiteralToken::Integer, "255")), std::nullopt);
  EXPECT_EQ(judge.judge(element(LiteralToken::Integer, "- 128")), std::nullopt);
  EXPECT_EQ(judge.judge(element(LiteralToken::Integer, "256")),
            std::optional<std::string>("integer constant `256` out of range for `i8`"));
  EXPECT_EQ(judge.judge(element(LiteralToken::Float, "1.5")),
            std::optional<std::string>("invalid integer element `1.5` for `i8`"));
  EXPECT_EQ(judge.judge(element(LiteralToken::Boolean, "true")),
            std::optional<std::string>("invalid integer element `true` for `i8`"));
  IntegerJudge bits(IntegerRange{1, Signedness::Signless, false});
  EXPECT_EQ(bits.judge(element(LiteralToken::Boolean, "true")), std::nullopt);
}

TEST(LiteralElementsTest, IndicesAreKeptAsUnsigned64BitValues) {
  // One judge takes all the elements, because its collected values are compared as a whole
  // afterwards.
  IndexJudge indices;
  for (const std::string_view text :
       {"0", "7", "0x10", "-1", "18446744073709551615", "-9223372036854775808"}) {
    // The prefix is enough to choose the token, as no hexadecimal text in the list has a minus.
    EXPECT_EQ(indices.judge(element(
                  text.starts_with("0x") ? LiteralToken::HexInteger : LiteralToken::Integer, text)),
              std::nullopt)
        << text;
  }
  // Negative values are kept modulo 2^64: -1 becomes 2^64 - 1, the same as 18446744073709551615,
  // and -2^63 becomes 2^63.
  const std::vector<std::uint64_t> expected = {0,          7,          16,
                                               UINT64_MAX, UINT64_MAX, 9223372036854775808u};
  EXPECT_EQ(indices.values(), expected);
  // This is 2^64, one above the largest value accepted in the loop.
  EXPECT_EQ(
      indices.judge(element(LiteralToken::Integer, "18446744073709551616")),
      std::optional<std::string>("integer constant `18446744073709551616` out of range for `i64`"));
  EXPECT_EQ(indices.judge(element(LiteralToken::Float, "1.0")),
            std::optional<std::string>("invalid integer element `1.0` for `i64`"));
  // The two refused elements must have added nothing, so the count is still six.
  EXPECT_EQ(indices.values().size(), expected.size());
}

}  // namespace
}  // namespace kavrel::semantic::values::attributes
