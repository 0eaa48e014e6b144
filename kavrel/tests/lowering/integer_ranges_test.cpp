// The values an integer type holds, as MLIR reads integer literals: bounds of
// every signedness, narrow and wide types, decimal and hexadecimal literals.

#include "semantic/lowering/values/attributes/integer_ranges.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::semantic::values::attributes {
namespace {

// Tests the integer range rules at three levels: one literal against one range, a type spelling
// resolved to a range through aliases, and a payload searched for its first refused element. The
// builders below make the ranges, and `power_of_two` spells bounds too wide for machine integers.
// The payload test takes its expected texts from the message functions themselves, so it shows
// which element is refused and why, while the last test fixes the wording against plain strings.
constexpr IntegerRange signless(std::uint32_t width) {
  return {width, Signedness::Signless, false};
}
// The last member is the `index` flag, false for plain integer types. Width 8 gives -128 to 127
// here, so 128 is out although `signless(8)` takes it.
constexpr IntegerRange with_sign(std::uint32_t width) { return {width, Signedness::Signed, false}; }
// Width 8 gives 0 to 255, and a literal with a minus is out whatever its digits, `-0x1` as well as
// `-1`.
constexpr IntegerRange without_sign(std::uint32_t width) {
  return {width, Signedness::Unsigned, false};
}
// Width and signedness equal those of `with_sign(64)`; only the flag tells the two apart, and it
// makes messages say `index`.
constexpr IntegerRange INDEX{64, Signedness::Signed, true};

// 2^exponent + offset in decimal, offset -1, 0 or 1 (2^n ends in 2, 4, 6
// or 8 for n above 0, so neither borrows nor carries).
std::string power_of_two(unsigned exponent, int offset = 0) {
  // Digits stand most significant first. Starting from 2^0, the loop doubles `exponent` times, so
  // exponent 0 leaves "1".
  std::string digits = "1";
  for (unsigned i = 0; i < exponent; ++i) {
    int carry = 0;
    // Doubling runs from the last digit to the first, since each carry belongs to the digit on its
    // left: "16" gives 12, so 2 with carry 1, then 1 * 2 + 1 = 3, hence "32".
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      const int doubled = (*it - '0') * 2 + carry;
      *it = static_cast<char>('0' + doubled % 10);
      // The carry is 0 or 1, as the largest sum is 9 * 2 + 1 = 19.
      carry = doubled / 10;
    }
    // A carry left over after the first digit makes the number one digit longer: "8" becomes "6"
    // with carry 1, then "16". The insertion waits until the walk is over because it invalidates
    // the iterators into `digits`.
    if (carry != 0) {
      digits.insert(digits.begin(), static_cast<char>('0' + carry));
    }
  }
  // Only the last character changes, so 2^8 with -1 turns "256" into "255". An offset beyond the
  // stated three may leave the digits: 2^3 with 2 would turn '8' into ':'.
  digits.back() = static_cast<char>(digits.back() + offset);
  return digits;
}

// Bounds are tested in pairs, the last value inside and the first one outside. For `signless(8)`
// these are 255 and 256 at the top, -128 and -129 at the bottom, because it joins the signed and
// the unsigned reading.
TEST(IntegerRangesTest, LiteralsInAndOutOfTheirRange) {
  struct Case {
    // Owned strings, because many rows build their literal at run time; a view of such a temporary
    // would dangle once the array is initialised.
    std::string literal;
    IntegerRange range;
    // True only for a well-formed integer that the range does not hold. False therefore does not
    // mean valid: `1.5` and the empty text give false too.
    bool out;
  };
  // A hexadecimal digit is 4 bits, so 256 times F is 1024 set bits and just fits `signless(1024)`,
  // while 0x1 and 256 zeros is 2^1024, one bit too many. With a minus, 0x8 and 255 zeros is
  // -2^1023, the lowest signed value, and a final 1 goes below it. Width 0 holds zero alone.
  const Case cases[] = {
      // A signless type holds the bits of both readings.
      {.literal = "255", .range = signless(8), .out = false},
      {.literal = "256", .range = signless(8), .out = true},
      {.literal = "-128", .range = signless(8), .out = false},
      {.literal = "-129", .range = signless(8), .out = true},
      {.literal = "+255", .range = signless(8), .out = false},
      {.literal = "000255", .range = signless(8), .out = false},
      {.literal = "0xFF", .range = signless(8), .out = false},
      {.literal = "0x00ff", .range = signless(8), .out = false},
      {.literal = "0x100", .range = signless(8), .out = true},
      {.literal = "-0x80", .range = signless(8), .out = false},
      {.literal = "-0x81", .range = signless(8), .out = true},
      {.literal = "0", .range = signless(8), .out = false},
      // No type holds a negative zero.
      {.literal = "-0", .range = signless(8), .out = true},
      {.literal = "-000", .range = signless(64), .out = true},
      {.literal = "-0x0", .range = signless(8), .out = true},
      {.literal = "-0", .range = with_sign(8), .out = true},
      {.literal = "1", .range = signless(1), .out = false},
      {.literal = "-1", .range = signless(1), .out = false},
      {.literal = "2", .range = signless(1), .out = true},
      {.literal = "-2", .range = signless(1), .out = true},
      {.literal = "0", .range = signless(0), .out = false},
      {.literal = "0x0", .range = signless(0), .out = false},
      {.literal = "1", .range = signless(0), .out = true},
      {.literal = "-1", .range = signless(0), .out = true},
      {.literal = "0", .range = with_sign(0), .out = false},
      {.literal = "0", .range = without_sign(0), .out = false},
      {.literal = "127", .range = with_sign(8), .out = false},
      {.literal = "128", .range = with_sign(8), .out = true},
      {.literal = "-128", .range = with_sign(8), .out = false},
      {.literal = "-129", .range = with_sign(8), .out = true},
      {.literal = "0x7F", .range = with_sign(8), .out = false},
      {.literal = "0x80", .range = with_sign(8), .out = true},
      {.literal = "255", .range = without_sign(8), .out = false},
      {.literal = "256", .range = without_sign(8), .out = true},
      {.literal = "-1", .range = without_sign(8), .out = true},
      {.literal = "-0", .range = without_sign(8), .out = true},
      {.literal = "-0x1", .range = without_sign(8), .out = true},
      {.literal = "9223372036854775807", .range = INDEX, .out = false},
      {.literal = "9223372036854775808", .range = INDEX, .out = true},
      {.literal = "-9223372036854775808", .range = INDEX, .out = false},
      {.literal = "-9223372036854775809", .range = INDEX, .out = true},
      {.literal = "0x7FFFFFFFFFFFFFFF", .range = INDEX, .out = false},
      {.literal = "0x8000000000000000", .range = INDEX, .out = true},
      {.literal = "18446744073709551615", .range = UNTYPED_INTEGER_RANGE, .out = false},
      {.literal = "18446744073709551616", .range = UNTYPED_INTEGER_RANGE, .out = true},
      // Wider than 128 bits: decimal literals converted limb by limb.
      {.literal = power_of_two(128, -1), .range = signless(128), .out = false},
      {.literal = power_of_two(128), .range = signless(128), .out = true},
      {.literal = "-" + power_of_two(127), .range = signless(128), .out = false},
      {.literal = "-" + power_of_two(127, 1), .range = signless(128), .out = true},
      {.literal = power_of_two(127, -1), .range = with_sign(128), .out = false},
      {.literal = power_of_two(127), .range = with_sign(128), .out = true},
      {.literal = power_of_two(96), .range = without_sign(96), .out = true},
      {.literal = power_of_two(1024, -1), .range = signless(1024), .out = false},
      {.literal = power_of_two(1024), .range = signless(1024), .out = true},
      {.literal = "-" + power_of_two(1023), .range = signless(1024), .out = false},
      {.literal = "-" + power_of_two(1023, 1), .range = signless(1024), .out = true},
      {.literal = "0x" + std::string(256, 'F'), .range = signless(1024), .out = false},
      {.literal = "0x1" + std::string(256, '0'), .range = signless(1024), .out = true},
      {.literal = "-0x8" + std::string(255, '0'), .range = with_sign(1024), .out = false},
      {.literal = "-0x8" + std::string(254, '0') + "1", .range = with_sign(1024), .out = true},
      // Past 4096 digits only the digit count is judged: 10^5000 needs
      // 16610 bits.
      {.literal = "1" + std::string(5000, '0'), .range = signless(16384), .out = true},
      {.literal = "1" + std::string(5000, '0'), .range = signless(20000), .out = false},
      // No integer literals: out of no range.
      {.literal = "1.5", .range = signless(8), .out = false},
      {.literal = "", .range = signless(8), .out = false},
      {.literal = "-", .range = signless(8), .out = false},
      {.literal = "0x", .range = signless(8), .out = false},
      {.literal = "0x+FFF", .range = signless(8), .out = false},
      {.literal = "--300", .range = signless(8), .out = false},
      {.literal = "300abc", .range = signless(8), .out = false},
      // White space may follow the `-`, as MLIR reads it.
      {.literal = "- 128", .range = signless(8), .out = false},
      {.literal = "-\n129", .range = signless(8), .out = true},
      // `index` holds a signed 64-bit integer, however long the literal.
      {.literal = power_of_two(63, -1), .range = INDEX, .out = false},
      {.literal = power_of_two(63), .range = INDEX, .out = true},
      {.literal = power_of_two(127), .range = INDEX, .out = true},
      {.literal = power_of_two(128, -1), .range = INDEX, .out = true},
      {.literal = power_of_two(200), .range = INDEX, .out = true},
      {.literal = "0x7FFFFFFFFFFFFFFF", .range = INDEX, .out = false},
      {.literal = "0x8000000000000000", .range = INDEX, .out = true},
      {.literal = "-0x8000000000000000", .range = INDEX, .out = false},
  };
  for (const Case& c : cases) {
    // Cutting at 40 characters keeps a literal of 5001 digits from flooding the failure output.
    // The empty literal is fine here, since `substr` accepts a start equal to the size.
    SCOPED_TRACE(c.literal.substr(0, 40) + " in " + std::to_string(c.range.width));
    EXPECT_EQ(is_out_of_range(c.literal, c.range), c.out);
  }
}

// A type that names no integer gives no range rather than an error. White space around the
// spelling is ignored, and `i4294967296` gives nothing, its width of 2^32 being one more than 32
// bits can count.
TEST(IntegerRangesTest, TypesAfterANumber) {
  // `!u` reaches `i8` in two steps, by way of `!t`. `!loop` names itself, so following it without
  // a bound would never end.
  AliasTable aliases;
  aliases.define("!t", {"i8", source::TextRange{0, 1}});
  aliases.define("!u", {"!t", source::TextRange{0, 1}});
  aliases.define("!f", {"f32", source::TextRange{0, 1}});
  aliases.define("!loop", {"!loop", source::TextRange{0, 1}});
  struct Case {
    std::string_view type;
    // Empty where the type has no integer range; `index` is then not compared.
    std::optional<std::pair<std::uint32_t, Signedness>> range;
    bool index;
  };
  const Case cases[] = {
      {.type = "i8", .range = std::pair{8u, Signedness::Signless}, .index = false},
      {.type = " si16 ", .range = std::pair{16u, Signedness::Signed}, .index = false},
      {.type = "ui0", .range = std::pair{0u, Signedness::Unsigned}, .index = false},
      {.type = "index", .range = std::pair{64u, Signedness::Signed}, .index = true},
      {.type = "!t", .range = std::pair{8u, Signedness::Signless}, .index = false},
      {.type = "!u", .range = std::pair{8u, Signedness::Signless}, .index = false},
      {.type = "!f", .range = std::nullopt, .index = false},
      {.type = "!loop", .range = std::nullopt, .index = false},
      {.type = "!nope", .range = std::nullopt, .index = false},
      {.type = "!dialect.int", .range = std::nullopt, .index = false},
      {.type = "f32", .range = std::nullopt, .index = false},
      {.type = "i4294967296", .range = std::nullopt, .index = false},
      {.type = "tensor<i8>", .range = std::nullopt, .index = false},
      {.type = "anything", .range = std::nullopt, .index = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The limit of 64 steps is far above the two that the longest finite chain here needs.
    const auto range = integer_suffix_range(c.type, aliases, 64);
    // This must be an ASSERT: the checks below read `c.range` whenever `range` holds a value, and
    // a mismatch would let them dereference an empty optional.
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (range) {
      EXPECT_EQ(range->width, c.range->first);
      EXPECT_EQ(range->signedness, c.range->second);
      // Width and signedness alone would not tell `index` from a signed 64-bit integer.
      EXPECT_EQ(range->index, c.index);
    }
  }
  // A chain longer than the limit is not followed.
  EXPECT_FALSE(integer_suffix_range("!u", aliases, 1).has_value());
  // The limit is inclusive: the two steps from `!u` to `i8` pass with 2 and fail with 1.
  EXPECT_TRUE(integer_suffix_range("!u", aliases, 2).has_value());
}

// The refusal is that of the first bad element in text order, across nested brackets and
// parentheses: `[[1, 2], [3, -129], [999]]` names -129, not 999. A hexadecimal string passes when
// it is the whole payload, but is refused when another element follows it.
TEST(IntegerRangesTest, TheFirstElementOfAPayloadThatIsNoIntegerOfTheType) {
  // Both helpers fix the type to `signless(8)`, which must stay the range the loop below passes,
  // or the type named in the expected texts would differ.
  const auto out = [](std::string_view literal) {
    return std::optional(out_of_range_message(literal, signless(8)));
  };
  // For elements that are no integer of the type at all, as opposed to integers too large or too
  // small for it.
  const auto invalid = [](std::string_view element) {
    return std::optional(invalid_element_message(element, signless(8)));
  };
  struct Case {
    std::string_view payload;
    // No value means that the whole payload is accepted.
    std::optional<std::string> refusal;
  };
  // The message quotes an element as written, inner blanks included, so `[1, - 129]` yields `-
  // 129`. A comma inside a string does not split it: in `["1, 300", 256]` the entire string is the
  // element refused, ahead of the 256.
  const Case cases[] = {
      {.payload = "[1, 300]", .refusal = out("300")},
      {.payload = "300", .refusal = out("300")},
      {.payload = " [ -0 ] ", .refusal = out("-0")},
      {.payload = "[[1, 2], [3, -129], [999]]", .refusal = out("-129")},
      {.payload = "[(1, 300)]", .refusal = out("300")},
      {.payload = "[0x80,0x100]", .refusal = out("0x100")},
      {.payload = "[1, 255, -128, 0xFF, -0x80]", .refusal = std::nullopt},
      {.payload = "\"0x0102FF00\"", .refusal = std::nullopt},
      {.payload = " \"0x01\" ", .refusal = std::nullopt},
      {.payload = "", .refusal = std::nullopt},
      // A `-` may stand apart from its digits; the range still holds.
      {.payload = "- 2", .refusal = std::nullopt},
      {.payload = "[1, -\n128]", .refusal = std::nullopt},
      {.payload = "[1, - 129]", .refusal = out("- 129")},
      // Malformed numbers are no integers of any range.
      {.payload = "--300", .refusal = invalid("--300")},
      {.payload = "+1", .refusal = invalid("+1")},
      {.payload = "[1, -+1]", .refusal = invalid("-+1")},
      {.payload = "[1, -]", .refusal = invalid("-")},
      {.payload = "[1, 2x]", .refusal = invalid("2x")},
      // Nor are floats, booleans of a wider type, or strings among elements.
      {.payload = "1.5", .refusal = invalid("1.5")},
      {.payload = "[(1, 2.5)]", .refusal = invalid("2.5")},
      {.payload = "[1e3]", .refusal = invalid("1e3")},
      {.payload = "[true]", .refusal = invalid("true")},
      {.payload = "[\"1, 300\", 256]", .refusal = invalid("\"1, 300\"")},
      {.payload = "[\"a\\\"300\", 5]", .refusal = invalid("\"a\\\"300\"")},
      {.payload = "\"0x01\", \"0x02\"", .refusal = invalid("\"0x01\"")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(first_element_refusal(c.payload, signless(8)), c.refusal);
  }
  // `true` and `false` are the values of a 1-bit type.
  EXPECT_EQ(first_element_refusal("[true, false, 1, -1]", signless(1)), std::nullopt);
  // At 64 bits a boolean counts as an invalid element, not as a value out of range.
  EXPECT_EQ(first_element_refusal("[true]", INDEX),
            std::optional(invalid_element_message("true", INDEX)));
}

// The exact wording is compared here, as the payload test would follow a change in the message
// functions without failing.
TEST(IntegerRangesTest, MessagesNameTheLiteralAndTheType) {
  EXPECT_EQ(out_of_range_message("300", signless(8)),
            "integer constant `300` out of range for `i8`");
  EXPECT_EQ(out_of_range_message("-1", without_sign(32)),
            "integer constant `-1` out of range for `ui32`");
  EXPECT_EQ(out_of_range_message("0x80", with_sign(8)),
            "integer constant `0x80` out of range for `si8`");
  // The range is signed and 64 bits wide, yet the text must say `index` and not `si64`.
  EXPECT_EQ(out_of_range_message("9223372036854775808", INDEX),
            "integer constant `9223372036854775808` out of range for `index`");
  EXPECT_EQ(float_value_message("1.0", with_sign(8)),
            "floating point value `1.0` not valid for `si8`");
  EXPECT_EQ(invalid_element_message("1.5", INDEX), "invalid integer element `1.5` for `index`");
}

}  // namespace
}  // namespace kavrel::semantic::values::attributes
