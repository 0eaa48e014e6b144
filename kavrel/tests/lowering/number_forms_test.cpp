// Number forms as MLIR's lexer makes them: float literals and the bits of
// hexadecimal bit patterns.

#include "semantic/lowering/values/attributes/number_forms.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kavrel::semantic::values::attributes {
namespace {

// The table pins the edges: digits are needed before the point but not after it, an exponent needs
// a digit of its own, and `1e3` has no point, so it is no float literal.
TEST(NumberFormsTest, AFloatLiteralHasDigitsAndAPoint) {
  const struct {
    std::string_view text;
    bool is_float;
  } cases[] = {
      {"1.", true},     {"1.5", true},     {"-1.5", true},  {"- 1.5", true},  {"1.e3", true},
      {"1.5E-3", true}, {"2.5e+10", true}, {"0.0", true},   {"1", false},     {"-1", false},
      {".5", false},    {"1e3", false},    {"1.5e", false}, {"1.5e+", false}, {"inf", false},
      {"nan", false},   {"0x1.0", false},  {"1.5.", false}, {"", false},      {"-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_float_literal(c.text), c.is_float);
  }
}

// Leading zeros add nothing, the first other digit adds its own width and each later digit adds
// four: `10` gives 1 + 4 = 5, `7F800000` gives 3 + 7 * 4 = 31.
TEST(NumberFormsTest, HexadecimalDigitsNeedTheBitsOfTheirValue) {
  const struct {
    std::string_view digits;
    std::size_t bits;
  } cases[] = {
      {"0", 0},         {"000", 0},          {"1", 1},         {"F", 4}, {"10", 5},
      {"7F800000", 31}, {"0007F800000", 31}, {"FFFFFFFF", 32}, {"8", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(hex_active_bits(c.digits), c.bits);
  }
  // 1 + 32 * 4 = 129, a count that cannot come from reading the digits into a 64-bit integer.
  EXPECT_EQ(hex_active_bits("1" + std::string(32, '0')), 129u);
}

}  // namespace
}  // namespace kavrel::semantic::values::attributes
