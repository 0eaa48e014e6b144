// Names, numbers and the canonical quoting of string literals.

#include "printer/values/value_texts.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "printer/text_sink.hpp"
#include "semantic/values/string_literal.hpp"
#include "semantic/values/symbol_path.hpp"
#include "support/utf8.hpp"

namespace kavrel::printer {
namespace {

// The canonical quoting by its definition: decode, then quote again.
std::optional<std::string> requoted(std::string_view literal) {
  // No decoded bytes means that the text is not a readable literal. The caller then expects the
  // writer to hand the text through unchanged.
  const auto decoded = semantic::decode_mlir_bytes(literal);
  if (!decoded) {
    return std::nullopt;
  }
  return semantic::values::quote_mlir_string(*decoded);
}

// The text that `write_string_literal` produces. The inner block ends the sink's life before
// `text` is returned.
std::string written(std::string_view literal) {
  std::string text;
  {
    StringSink sink(text);
    EXPECT_TRUE(write_string_literal(sink, literal));
  }
  return text;
}

// Bytes that take part in escapes, controls, C1 controls, multi-byte
// characters and broken sequences.
constexpr char ALPHABET[] = {'"',    '\\',   'n',    't',    'A',    'a',    'q',
                             '0',    '1',    '9',    'F',    'f',    'C',    '2',
                             '8',    ' ',    '\x01', '\x0A', '\x7F', '\xC2', '\x85',
                             '\x9F', '\xE2', '\x82', '\xAC', '\xFF', '\xC3', '\xA9'};

// Draws 0 to `max_length` bytes, both ends included. Bytes are picked one at a time, not as
// characters, so E2 82 AC in a row forms a euro sign while any shorter piece of it is a broken
// sequence. The generator is taken by reference, so that successive calls continue one seeded
// sequence.
std::string random_text(std::mt19937& random, std::size_t max_length) {
  std::uniform_int_distribution<std::size_t> length(0, max_length);
  // The upper end is inclusive. `ALPHABET` is a list of one-byte characters without a closing
  // null, so its size is its count: 28 entries give indices 0 to 27.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 1);
  std::string text;
  for (std::size_t i = length(random); i > 0; --i) {
    text.push_back(ALPHABET[pick(random)]);
  }
  return text;
}

TEST(StringLiteralPrintingTest, CanonicalCheckAgreesWithDecodingAndQuoting) {
  std::mt19937 random(20);
  for (int round = 0; round < 200000; ++round) {
    // The text goes between the quotes unescaped, so many rounds yield no valid literal. A single
    // backslash, for example, gives `"\"`, whose last quote is escaped and closes nothing.
    const std::string literal = "\"" + random_text(random, 10) + "\"";
    const auto reference = requoted(literal);
    SCOPED_TRACE(::testing::PrintToString(literal));
    // Canonical means that decoding and quoting give back the same bytes. `"\41"` decodes to `A`
    // and is quoted as `"A"`, so it is readable but not canonical.
    EXPECT_EQ(is_canonical_string_literal(literal), reference && *reference == literal);
    EXPECT_EQ(written(literal), reference ? *reference : literal);
  }
}

// The opposite direction to the test above: it starts from raw bytes, so each round has a valid
// literal to check.
TEST(StringLiteralPrintingTest, QuotedTextsAreCanonical) {
  std::mt19937 random(21);
  for (int round = 0; round < 50000; ++round) {
    // Any bytes: those that form no character are quoted as escapes.
    const std::string text = random_text(random, 12);
    const std::string quoted = semantic::values::quote_mlir_string(text);
    SCOPED_TRACE(::testing::PrintToString(quoted));
    EXPECT_FALSE(support::first_invalid_utf8(quoted).has_value());
    // Quoting loses nothing, even for bytes that form no character.
    EXPECT_EQ(semantic::decode_mlir_bytes(quoted), text);
    EXPECT_TRUE(is_canonical_string_literal(quoted));
    EXPECT_EQ(written(quoted), quoted);
  }
}

TEST(StringLiteralPrintingTest, NotALiteral) {
  // The lone quote is the edge case: its one character is both first and last, so looking at the
  // two ends without the length would accept it. The empty text has no ends to look at.
  for (const std::string_view text : {"", "\"", "abc", "\"abc", "abc\""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(is_canonical_string_literal(text));
    EXPECT_EQ(written(text), text);
  }
}

TEST(NameTextTest, BareOrQuoted) {
  struct Case {
    std::string_view name;
    bool bare;
    std::string_view written;
  };
  // The rows mark the edges of the bare form: `$` may follow a first letter but not begin a name,
  // and a digit may not begin one either. A valid two-byte character forces quotes but stays as it
  // is inside them, while a broken byte becomes a hex escape, as 0xFF becomes `\FF`.
  for (const Case& c : std::vector<Case>{
           {"a", true, "a"},
           {"_", true, "_"},
           {"sym_name", true, "sym_name"},
           {"a.b$c_1", true, "a.b$c_1"},
           {"", false, "\"\""},
           {"1a", false, "\"1a\""},
           {"a-b", false, "\"a-b\""},
           {"$a", false, "\"$a\""},
           {"a b", false, "\"a b\""},
           {"\xC3\xA9", false, "\"\xC3\xA9\""},
           {"a\nb", false, "\"a\\nb\""},
           {"k\xFF", false, "\"k\\FF\""},
           {"\xC3", false, "\"\\C3\""},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_bare_identifier(c.name), c.bare);
    std::string text;
    {
      StringSink sink(text);
      ASSERT_TRUE(write_name(sink, c.name));
    }
    EXPECT_EQ(text, c.written);
  }
}

// Names and symbol components share one form.
TEST(NameTextTest, AgreesWithSymbolComponents) {
  // The two bytes of one accented character are picked separately, so names hold broken halves
  // more often than the whole. Lengths start at 0, which covers the empty name.
  constexpr std::string_view NAME_BYTES = "aZ_$.-09 \"\\\n\xC3\xA9\x01";
  std::mt19937 random(22);
  std::uniform_int_distribution<std::size_t> length(0, 6);
  std::uniform_int_distribution<std::size_t> pick(0, NAME_BYTES.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    for (std::size_t i = length(random); i > 0; --i) {
      name.push_back(NAME_BYTES[pick(random)]);
    }
    std::string text;
    {
      StringSink sink(text);
      ASSERT_TRUE(write_name(sink, name));
    }
    EXPECT_EQ(text, semantic::values::format_symbol_component(name)) << name;
  }
}

TEST(NumberTextTest, Extremes) {
  std::string text;
  {
    StringSink sink(text);
    ASSERT_TRUE(sink.write_decimal(0));
    ASSERT_TRUE(sink.put(' '));
    ASSERT_TRUE(sink.write_decimal(18446744073709551615ull));
    ASSERT_TRUE(sink.put(' '));
    // Written as a subtraction because 9223372036854775808 does not fit in a signed 64-bit
    // literal. For the same reason a writer cannot simply negate this value and print the digits,
    // since the negation would overflow.
    ASSERT_TRUE(write_signed(sink, -9223372036854775807ll - 1));
    ASSERT_TRUE(sink.put(' '));
    ASSERT_TRUE(write_signed(sink, 9223372036854775807ll));
  }
  EXPECT_EQ(text, "0 18446744073709551615 -9223372036854775808 9223372036854775807");
}

}  // namespace
}  // namespace kavrel::printer
