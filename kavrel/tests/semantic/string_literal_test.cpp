// Quoting and decoding MLIR string literals.

#include "semantic/values/string_literal.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "support/utf8.hpp"

namespace kavrel::semantic {
namespace {

using values::quote_mlir_string;

// Quoting must give one exact spelling, so results are compared byte by byte. Tab and newline get
// short escapes, while carriage return becomes \0D because the decoder refuses \r. Other controls
// and stray bytes become a backslash and two upper-case hex digits.
TEST(QuoteMlirStringTest, WritesTheCanonicalLiteral) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  // Rows that expect raw UTF-8 bytes use ordinary literals, since a raw string would keep \xC3 as
  // four characters. The control row passes an explicit length of 4: its first byte is NUL, and a
  // view built from the pointer alone would be empty.
  const Case cases[] = {
      {.text = "", .quoted = R"("")"},
      {.text = "a\"b\\c", .quoted = R"("a\"b\\c")"},
      {.text = "\t\n\r", .quoted = R"("\t\n\0D")"},
      {.text = std::string_view("\x00\x01\x1F\x7F", 4), .quoted = R"("\00\01\1F\7F")"},
      {.text = "\xC2\x85", .quoted = R"("\C2\85")"},  // U+0085, one escape per byte
      {.text = "\xC2\x80\xC2\x9F", .quoted = R"("\C2\80\C2\9F")"},
      {.text = "\xC2\xA0", .quoted = "\"\xC2\xA0\""},  // U+00A0 is not a control
      {.text = "caf\xC3\xA9 \xE2\x82\xAC!", .quoted = "\"caf\xC3\xA9 \xE2\x82\xAC!\""},
      {.text = "plain text", .quoted = R"("plain text")"},
      // Bytes that form no character are escaped, each on its own.
      {.text = "caf\xE9", .quoted = R"("caf\E9")"},
      {.text = "\xFF\xFE", .quoted = R"("\FF\FE")"},
      {.text = "\xC3", .quoted = R"("\C3")"},                  // a lead byte alone
      {.text = "\xC3\xC3\xA9", .quoted = "\"\\C3\xC3\xA9\""},  // then a whole character
      {.text = "\xA9z", .quoted = R"("\A9z")"},                // a continuation alone
      {.text = "\xE2\x82", .quoted = R"("\E2\82")"},           // a cut sequence
      {.text = "\xC0\xAF", .quoted = R"("\C0\AF")"},           // an overlong form
      {.text = "\xED\xA0\x80", .quoted = R"("\ED\A0\80")"},    // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote_mlir_string(c.text), c.quoted);
  }
}

// Unlike quoting, this adds no quotes and leaves existing quotes and backslashes alone, so it can
// run over a whole attribute text such as #t<"...">. In that row F0 9F 98 is a four-byte sequence
// cut short, and its three bytes become three separate escapes.
TEST(EscapeInvalidUtf8Test, EscapesTheBytesThatFormNoCharacter) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  const Case cases[] = {
      {.text = "", .escaped = ""},
      {.text = "a \"b\" \\n \xC3\xA9", .escaped = "a \"b\" \\n \xC3\xA9"},
      {.text = "\"caf\xE9\"", .escaped = R"("caf\E9")"},
      {.text = "\xFF\xC3\xA9\xC3", .escaped = "\\FF\xC3\xA9\\C3"},
      {.text = "#t<\"\xF0\x9F\x98\">", .escaped = R"(#t<"\F0\9F\98">)"},
  };
  for (const Case& c : cases) {
    // PrintToString shows unprintable bytes as escapes, which keeps the trace readable for rows
    // that are not UTF-8.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(values::escape_invalid_utf8(c.text), c.escaped);
    // A literal escaped so reads the bytes it held.
    if (c.text.starts_with('"') && c.text.ends_with('"')) {
      // Of these rows just the third, "caf\xE9" in quotes, gets here. Its raw byte E9 and the
      // escape \E9 must both decode to the byte E9, so escaping changes the spelling and not the
      // value.
      EXPECT_EQ(decode_mlir_bytes(values::escape_invalid_utf8(c.text)), decode_mlir_bytes(c.text));
    }
  }
}

// The accepted escapes are \", \\, \n, \t and two hex digits in either case. Anything else after a
// backslash refuses the whole literal, as does a decoded result that is not UTF-8.
TEST(DecodeMlirStringTest, DecodesWellFormedLiteralsOnly) {
  struct Case {
    std::string_view literal;
    // An empty optional means the literal is refused. That differs from an empty view, which is
    // what the literal "" decodes to.
    std::optional<std::string_view> decoded;
  };
  // The first and last characters are the delimiters, whatever lies between them. So "a"b" decodes
  // to a"b, while "ab\" loses its last quote as the closing one and leaves a lone backslash. A
  // single quote character cannot be both delimiters and is refused.
  const Case cases[] = {
      {.literal = R"("")", .decoded = ""},
      {.literal = R"("\41\62")", .decoded = "Ab"},
      {.literal = R"("\c3\A9")", .decoded = "\xC3\xA9"},
      {.literal = R"("\C3\a9")", .decoded = "\xC3\xA9"},
      {.literal = R"("\FF")", .decoded = std::nullopt},  // not UTF-8
      {.literal = R"("\4")", .decoded = std::nullopt},   // one hex digit at the end
      {.literal = R"("\4g")", .decoded = std::nullopt},  // one hex digit, then g
      {.literal = R"("\r")", .decoded = std::nullopt},
      {.literal = R"("\0x")", .decoded = std::nullopt},
      {.literal = R"("\u0041")", .decoded = std::nullopt},
      {.literal = R"("ab\")", .decoded = std::nullopt},  // ends in a lone backslash
      {.literal = R"("a"b")", .decoded = "a\"b"},        // an unescaped inner quote
      {.literal = R"("\"\\\n\t")", .decoded = "\"\\\n\t"},
      {.literal = "abc", .decoded = std::nullopt},
      {.literal = R"("abc)", .decoded = std::nullopt},
      {.literal = R"(abc")", .decoded = std::nullopt},
      {.literal = R"(")", .decoded = std::nullopt},
      {.literal = "", .decoded = std::nullopt},
      {.literal = "\"\xC3\"", .decoded = std::nullopt},  // a truncated sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const auto decoded = decode_mlir_string(c.literal);
    // This must stay an ASSERT: once it holds, a decoded value implies an expected one, so the
    // dereference of c.decoded below is valid.
    ASSERT_EQ(decoded.has_value(), c.decoded.has_value());
    if (decoded) {
      EXPECT_EQ(*decoded, *c.decoded);
    }
  }
}

// The bytes of a literal, whether they are UTF-8 or not; the literals that
// are not UTF-8 text decode here and nowhere else.
TEST(DecodeMlirBytesTest, DecodesAnyBytes) {
  struct Case {
    std::string_view literal;
    std::optional<std::string_view> bytes;
  };
  const Case cases[] = {
      {.literal = R"("\FF")", .bytes = "\xFF"},
      {.literal = "\"caf\xE9\"", .bytes = "caf\xE9"},
      {.literal = R"("caf\e9")", .bytes = "caf\xE9"},
      {.literal = "\"\xC3\"", .bytes = "\xC3"},
      {.literal = R"("\C3\A9")", .bytes = "\xC3\xA9"},
      {.literal = R"("\4")", .bytes = std::nullopt},
      {.literal = R"("\q")", .bytes = std::nullopt},
      {.literal = "abc", .bytes = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // Two optionals are equal when both are empty or both hold equal values, so refusals and
    // results share this one check.
    EXPECT_EQ(decode_mlir_bytes(c.literal), c.bytes);
    // Decoding to text gives the same bytes exactly when they are text.
    const bool text = c.bytes && !support::first_invalid_utf8(*c.bytes).has_value();
    // For "\FF" the bytes are FF, which is not UTF-8, so the text decoder must refuse it. For
    // "\C3\A9" both decoders give C3 A9. A row whose bytes are empty stops at the && before the
    // value is read.
    EXPECT_EQ(decode_mlir_string(c.literal), text ? c.bytes : std::nullopt);
  }
}

// Any bytes, quoted, are UTF-8 text that decodes to them again.
TEST(DecodeMlirBytesTest, QuotingAnyBytesGivesThemBack) {
  // A fixed seed makes a failing input come up again on the next run with the same standard
  // library.
  std::mt19937 random(19);
  // The distribution draws int because the standard does not allow character types here. The cast
  // below turns 128 to 255 into the high bytes.
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 16);
  for (int i = 0; i < 20000; ++i) {
    std::string bytes;
    // The length is drawn once, in the initializer. Zero is in its range, so the empty string can
    // come up too.
    for (std::size_t n = length(random); n > 0; --n) {
      bytes.push_back(static_cast<char>(byte(random)));
    }
    const std::string quoted = quote_mlir_string(bytes);
    ASSERT_EQ(decode_mlir_bytes(quoted), bytes) << quoted;
    // The round trip alone would not prove this, because decode_mlir_bytes also accepts raw stray
    // bytes inside the quotes. This check requires that quoting escaped them.
    ASSERT_FALSE(support::first_invalid_utf8(quoted).has_value()) << quoted;
  }
}

// Random UTF-8 texts, rich in C0 and C1 controls, quotes and backslashes.
std::string random_text(std::mt19937& random) {
  // Each piece is whole UTF-8, so any sequence of them is valid text that decode_mlir_string may
  // accept. NUL needs its explicit length or the piece would be empty. The piece "\\n" is a
  // backslash and an n, which must not come back as a newline.
  static constexpr std::string_view PIECES[] = {"a",
                                                "Z",
                                                " ",
                                                "\"",
                                                "\\",
                                                "\t",
                                                "\n",
                                                "\r",
                                                std::string_view("\0", 1),
                                                "\x1B",
                                                "\x7F",
                                                "\xC2\x80",
                                                "\xC2\x85",
                                                "\xC2\x9F",
                                                "\xC2\xA0",
                                                "\xC3\xA9",
                                                "\xE2\x82\xAC",
                                                "\xF0\x9F\x98\x80",
                                                "x",
                                                "\\n",
                                                "{",
                                                "}"};
  std::uniform_int_distribution<std::size_t> length(0, 24);
  // The upper bound is inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> piece(0, std::size(PIECES) - 1);
  std::string text;
  for (std::size_t i = length(random); i > 0; --i) {
    text += PIECES[piece(random)];
  }
  return text;
}

TEST(DecodeMlirStringTest, DecodingTheQuotedFormGivesTheTextBack) {
  std::mt19937 random(18);
  for (int i = 0; i < 5000; ++i) {
    // The generator goes in by reference, so successive calls continue one sequence. A copy would
    // yield the same text 5000 times.
    const std::string text = random_text(random);
    const std::string quoted = quote_mlir_string(text);
    const auto decoded = decode_mlir_string(quoted);
    ASSERT_TRUE(decoded.has_value()) << quoted;
    EXPECT_EQ(*decoded, text) << quoted;
  }
}

TEST(DecodeMlirStringTest, EveryControlCharacterRoundTrips) {
  // The range takes in all of ASCII, with DEL, and then the C1 controls from 0x80 to 0x9F.
  for (char32_t c = 0; c < 0xA0; ++c) {
    std::string text;
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else {
      // Two-byte encoding: for 0x85 the high part is 0x85 >> 6 = 2, giving C2, and the low six
      // bits are 5, giving 85.
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    const auto decoded = decode_mlir_string(quote_mlir_string(text));
    // The cast prints the code point as a number. C++20 deletes the narrow stream operator for
    // char32_t.
    ASSERT_TRUE(decoded.has_value()) << static_cast<unsigned>(c);
    EXPECT_EQ(*decoded, text) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace kavrel::semantic
