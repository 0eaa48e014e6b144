/*
 * Gives JSON texts to parse and to a Reader and checks the values, the numbers, and the wording
 * and position of errors. parse turns a whole text into a tree of Value objects, while a Reader
 * hands out keys and elements one call at a time, with calls that follow the structure of the
 * text. Both return failures as values and stop at the same nesting bound. Numbers keep their
 * source text and are converted when asked.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/parse.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"

namespace kavrel::json {
namespace {

// message is the full text of the error with its position, so a change of wording in the parser
// has to be made here too.
struct ErrorCase {
  std::string_view name;
  std::string text;
  std::string message;
};

// Lines and columns start at 1, and text that ends too early is reported one past its last
// character: three blanks give column 4. An error inside a token may point at its start or at the
// offending character: nulx gives column 1, where the literal begins, while the escape with 12G4
// gives column 6, the G. A lone surrogate is placed at its backslash.
TEST(JsonParse, RefusesMalformedTextWithPosition) {
  // Columns count characters and not bytes: in the row with two accented or currency characters, x
  // is at column 6 although it is the ninth byte. A repeated key is refused even when both values
  // are equal, and is placed at its second opening quote. Bad UTF-8 is placed at the start of its
  // sequence, and after a complete value it is reported in place of trailing characters. A byte
  // order mark is valid UTF-8 but is not skipped.
  const ErrorCase cases[] = {
      {.name = "empty", .text = "", .message = "EOF while parsing a value at line 1 column 1"},
      {.name = "blank", .text = "   ", .message = "EOF while parsing a value at line 1 column 4"},
      {.name = "trailing comma in array",
       .text = "[1,]",
       .message = "trailing comma at line 1 column 4"},
      {.name = "trailing comma in object",
       .text = "{\"a\":1,}",
       .message = "trailing comma at line 1 column 8"},
      {.name = "missing comma",
       .text = "[1 2]",
       .message = "expected `,` or `]` at line 1 column 4"},
      {.name = "unclosed array",
       .text = "[1",
       .message = "EOF while parsing a list at line 1 column 3"},
      {.name = "unclosed object",
       .text = "{\"a\":1",
       .message = "EOF while parsing an object at line 1 column 7"},
      {.name = "missing colon", .text = "{\"a\" 1}", .message = "expected `:` at line 1 column 6"},
      {.name = "key not a string",
       .text = "{1:2}",
       .message = "key must be a string at line 1 column 2"},
      {.name = "repeated key with equal values",
       .text = "{\"a\":1,\"a\":1}",
       .message = "duplicate key `a` at line 1 column 8"},
      {.name = "repeated key in nested object",
       .text = "[{\"k\":[],\n \"k\":{}}]",
       .message = "duplicate key `k` at line 2 column 2"},
      {.name = "truncated literal",
       .text = "nul",
       .message = "EOF while parsing a value at line 1 column 4"},
      {.name = "misspelt literal", .text = "nulx", .message = "expected value at line 1 column 1"},
      {.name = "capitalised literal",
       .text = "True",
       .message = "expected value at line 1 column 1"},
      {.name = "leading zero",
       .text = "01",
       .message = "invalid number: leading zero at line 1 column 2"},
      {.name = "lone minus",
       .text = "-",
       .message = "EOF while parsing a value at line 1 column 2"},
      {.name = "plus sign", .text = "+1", .message = "expected value at line 1 column 1"},
      {.name = "empty fraction", .text = "1.e5", .message = "invalid number at line 1 column 3"},
      {.name = "empty exponent",
       .text = "1e+",
       .message = "EOF while parsing a value at line 1 column 4"},
      {.name = "unterminated string",
       .text = "\"abc",
       .message = "EOF while parsing a string at line 1 column 5"},
      {.name = "raw tab in string",
       .text = "\"a\tb\"",
       .message =
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {.name = "unknown escape", .text = "\"\\x\"", .message = "invalid escape at line 1 column 3"},
      {.name = "bad hex digit",
       .text = "\"\\u12G4\"",
       .message = "invalid escape at line 1 column 6"},
      {.name = "lone leading surrogate",
       .text = "\"\\uD800\"",
       .message = "lone leading surrogate in hex escape at line 1 column 2"},
      {.name = "leading surrogate before a non-surrogate",
       .text = "\"\\uD800\\u0041\"",
       .message = "lone leading surrogate in hex escape at line 1 column 2"},
      {.name = "lone trailing surrogate",
       .text = "\"\\uDC00\"",
       .message = "lone trailing surrogate in hex escape at line 1 column 2"},
      {.name = "second value", .text = "1 2", .message = "trailing characters at line 1 column 3"},
      {.name = "line and column after newlines",
       .text = "[\n  1,\n  x\n]",
       .message = "expected value at line 3 column 3"},
      {.name = "carriage return line feed",
       .text = "{\r\n\"a\":x}",
       .message = "expected value at line 2 column 5"},
      {.name = "columns count characters",
       .text = "\"\xC3\xA9\xE2\x82\xAC\" x",
       .message = "trailing characters at line 1 column 6"},
      {.name = "byte order mark",
       .text = "\xEF\xBB\xBF{}",
       .message = "expected value at line 1 column 1"},
      {.name = "bad continuation byte",
       .text = "\"\xC3\x28\"",
       .message = "invalid UTF-8 at line 1 column 2"},
      {.name = "overlong encoding",
       .text = "\"\xC0\x80\"",
       .message = "invalid UTF-8 at line 1 column 2"},
      {.name = "encoded surrogate",
       .text = "\"\xED\xA0\x80\"",
       .message = "invalid UTF-8 at line 1 column 2"},
      {.name = "past U+10FFFF",
       .text = "\"\xF4\x90\x80\x80\"",
       .message = "invalid UTF-8 at line 1 column 2"},
      {.name = "truncated sequence",
       .text = "\"\xE2\x82",
       .message = "invalid UTF-8 at line 1 column 2"},
      {.name = "invalid byte outside strings",
       .text = "[1]\n\xFF",
       .message = "invalid UTF-8 at line 2 column 1"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto value = parse(c.text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(to_string(value.error()), c.message);
  }
}

TEST(JsonParse, BoundsNesting) {
  // Exactly MAX_DEPTH nested arrays still parse. The messages below spell out 128, so changing the
  // constant means changing them as well.
  std::string limit(Reader::MAX_DEPTH, '[');
  limit += std::string(Reader::MAX_DEPTH, ']');
  EXPECT_TRUE(parse(limit).has_value());

  // None of these brackets is closed, yet the nesting is reported and not an early end of text,
  // which shows that parsing stops at the bound.
  const std::string deep_arrays(100000, '[');
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) {
    deep_objects += "{\"a\":";
  }
  for (const std::string& text : {deep_arrays, deep_objects}) {
    auto value = parse(text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().message, "nesting deeper than 128 levels");
    ASSERT_TRUE(value.error().position.has_value());
    EXPECT_EQ(value.error().position->line, 1u);
  }
  // The 129th bracket is the first one too many, hence column 129.
  EXPECT_EQ(to_string(parse(deep_arrays).error()),
            "nesting deeper than 128 levels at line 1 column 129");
}

TEST(JsonParse, ReadsEveryKindAndKeepsMemberOrder) {
  // The escapes d83d and de00 are a surrogate pair and must join into one character: 0x10000 +
  // 0x3D * 0x400 + 0x200 is U+1F600, the four bytes F0 9F 98 80 expected below.
  auto value = parse(
      " {\"b\": 1, \"a\": [true, false, null], \"c\": \"\\u00e9\\ud83d\\ude00\\n\\\"\\/\","
      " \"d\": {}, \"e\": []} ");
  ASSERT_TRUE(value.has_value()) << to_string(value.error());

  // Members are added in the order of the text, b before a, because an Object is not sorted by
  // key.
  Object expected;
  expected.push_back({"b", Value(Number{"1"})});
  expected.push_back({"a", Value(Array{Value(true), Value(false), Value()})});
  expected.push_back({"c", Value(std::string("\xC3\xA9\xF0\x9F\x98\x80\n\"/"))});
  expected.push_back({"d", Value(Object{})});
  expected.push_back({"e", Value(Array{})});
  EXPECT_EQ(*value, Value(expected));

  ASSERT_NE(value->as_object(), nullptr);
  EXPECT_EQ(value->as_object()->front().key, "b");
  ASSERT_NE(value->find("a"), nullptr);
  EXPECT_EQ(value->find("a")->kind(), Kind::Array);
  // find gives a null pointer for an absent key and also on a value that is not an object, so the
  // kind need not be checked first.
  EXPECT_EQ(value->find("missing"), nullptr);
  EXPECT_EQ(Value(true).find("a"), nullptr);
}

TEST(JsonParse, KeepsRawUtf8InStrings) {
  // Characters written directly, without escapes, must come back as the same two-byte and
  // four-byte sequences.
  auto value = parse("\"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\"");
  ASSERT_TRUE(value.has_value());
  ASSERT_NE(value->as_string(), nullptr);
  EXPECT_EQ(*value->as_string(), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
}

// An empty optional means that the conversion has to refuse the number.
struct NumberCase {
  std::string_view text;
  std::optional<std::int64_t> int64;
  std::optional<std::uint64_t> uint64;
  std::optional<double> real;
};

TEST(JsonNumber, KeepsTextAndConvertsOnDemand) {
  // Integer conversions go by spelling as well as value: 1E2 and -0.5e3 are whole numbers, but
  // their exponents rule them out, and -0 is refused as unsigned because of its sign.
  // 18446744073709551615 fits the unsigned type and not the signed one, and one more fits neither.
  // As doubles, 1e400 overflows to no value, while 1e-400 underflows to 0.0.
  const NumberCase cases[] = {
      {.text = "0", .int64 = 0, .uint64 = 0u, .real = 0.0},
      {.text = "-0", .int64 = 0, .uint64 = std::nullopt, .real = -0.0},
      {.text = "-42", .int64 = -42, .uint64 = std::nullopt, .real = -42.0},
      {.text = "9223372036854775807",
       .int64 = INT64_MAX,
       .uint64 = 9223372036854775807u,
       .real = 9223372036854775807.0},
      {.text = "18446744073709551615",
       .int64 = std::nullopt,
       .uint64 = UINT64_MAX,
       .real = 18446744073709551615.0},
      {.text = "18446744073709551616",
       .int64 = std::nullopt,
       .uint64 = std::nullopt,
       .real = 18446744073709551616.0},
      {.text = "-0.5e3", .int64 = std::nullopt, .uint64 = std::nullopt, .real = -500.0},
      {.text = "1E2", .int64 = std::nullopt, .uint64 = std::nullopt, .real = 100.0},
      {.text = "1e400", .int64 = std::nullopt, .uint64 = std::nullopt, .real = std::nullopt},
      {.text = "1e-400", .int64 = std::nullopt, .uint64 = std::nullopt, .real = 0.0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto value = parse(c.text);
    ASSERT_TRUE(value.has_value());
    // Points into value, which must stay alive while number is used.
    const Number* number = value->as_number();
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->text, c.text);
    EXPECT_EQ(number->to_int64(), c.int64);
    EXPECT_EQ(number->to_uint64(), c.uint64);
    EXPECT_EQ(number->to_double(), c.real);
  }
  EXPECT_EQ(Number::of(std::int64_t{-7}).text, "-7");
  // UINT64_MAX lies above INT64_MAX, so it must be written as unsigned text to come back
  // unchanged.
  EXPECT_EQ(Number::of(std::uint64_t{UINT64_MAX}).to_uint64(), UINT64_MAX);
}

TEST(JsonReader, WalksValuesInOrder) {
  auto reader = Reader::open(R"({"k": [1, "two"], "z": null})");
  ASSERT_TRUE(reader.has_value());
  // Keys are asked for inside an object and elements inside an array, and each value is read or
  // skipped before moving on to the next.
  ASSERT_TRUE(reader->begin_object().has_value());
  auto key = reader->next_key();
  // There are two layers: the outer one tells whether reading failed, and the inner one is empty
  // once the object has ended. Both are checked before the key is used.
  ASSERT_TRUE(key.has_value() && key->has_value());
  EXPECT_EQ(**key, "k");
  // The offset is that of the key's opening quote, counted from zero, just after the brace.
  EXPECT_EQ(reader->key_offset(), 1u);
  ASSERT_TRUE(reader->begin_array().has_value());
  ASSERT_EQ(reader->next_element(), true);
  EXPECT_EQ(reader->read_number()->text, "1");
  ASSERT_EQ(reader->next_element(), true);
  EXPECT_EQ(reader->read_string(), "two");
  // Once the array has reported its end, the next call goes back to the outer object and asks for
  // its next key.
  ASSERT_EQ(reader->next_element(), false);
  key = reader->next_key();
  ASSERT_TRUE(key.has_value() && key->has_value());
  EXPECT_EQ(**key, "z");
  EXPECT_TRUE(reader->skip_value().has_value());
  key = reader->next_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_FALSE(key->has_value());
  // Called once the outer object has reported its end through the empty key above.
  EXPECT_TRUE(reader->finish().has_value());
}

TEST(JsonReader, SkipValueIsBounded) {
  const std::string text(100000, '[');
  auto reader = Reader::open(text);
  // Opening succeeds although the text cannot be valid as a whole, since the nesting is met only
  // when skip_value runs.
  ASSERT_TRUE(reader.has_value());
  auto skipped = reader->skip_value();
  ASSERT_FALSE(skipped.has_value());
  // Skipping is held to the same bound as parsing, so a value nobody wants cannot nest deeper than
  // one that is kept.
  EXPECT_EQ(skipped.error().message, "nesting deeper than 128 levels");
}

}  // namespace
}  // namespace kavrel::json
