/*
 * Feeds short inputs to the lexer and pins the exact token kinds, token texts and diagnostics that
 * come out. Grammar tests are tables of LexCase rows given to run_cases, which lexes a row, checks
 * that nothing of the input was lost, passes the tokens to expect_tokens and then compares the
 * diagnostics. The limit table takes the same checks but goes through lex_with_limits. Each row
 * builds its own source, so rows share no state and can be added or reordered freely. Two tables
 * at the end fix the names and messages that callers and failure output see.
 */
#include "lexer/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/lexed_checks.hpp"

namespace kavrel::lexer {
namespace {

using enum TokenKind;
using testing::expect_lossless;
using testing::make_source;
using testing::token_text;

// One expected token, written in the tables as {kind, text}. The text is the exact slice of the
// input, so quotes, sigils and line breaks belong to it.
struct Expected {
  TokenKind kind;
  std::string_view text;
};

// One table row. Designated initializers must follow declaration order, so moving a field here
// breaks the rows that name it.
struct LexCase {
  std::string_view name;
  // A view made from a plain literal ends at the first NUL, so rows with a NUL byte must pass the
  // length explicitly, as in std::string_view("a\0b", 3).
  std::string_view input;
  std::vector<Expected> tokens;  // Eof excluded: every case checks it separately
  // Left out, this means the input must lex without any diagnostic. Offsets are byte positions
  // with the end exclusive: in "a\0b" the NUL is {1, 2}.
  std::vector<Diagnostic> diagnostics = {};
};

// Compares kind and text token by token. It does not look at c.diagnostics, so callers have to
// compare those themselves.
void expect_tokens(const LexCase& c, const Lexed& lexed, const source::Source& source) {
  // The extra one is Eof. This has to be an ASSERT because the loop below indexes lexed.tokens by
  // the expected count; on a mismatch it leaves only this helper, and the caller still goes on to
  // its diagnostics check.
  ASSERT_EQ(lexed.tokens.size(), c.tokens.size() + 1);
  for (std::size_t i = 0; i < c.tokens.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    // Comparing names instead of enumerators makes a failure print readable words. It relies on
    // distinct kinds having distinct names.
    EXPECT_EQ(token_kind_name(lexed.tokens[i].kind), token_kind_name(c.tokens[i].kind));
    EXPECT_EQ(token_text(source, lexed.tokens[i]), c.tokens[i].text);
  }
}

void run_cases(const std::vector<LexCase>& cases) {
  for (const LexCase& c : cases) {
    // The trace names the row and its input in every failure below, which is needed because all
    // rows of a table fail at the same source lines.
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.input));
    const source::Source source = make_source(c.input);
    const Lexed lexed = lex(source);
    expect_lossless(source, lexed);
    expect_tokens(c, lexed, source);
    // Whole vectors are compared, so the number of diagnostics, their ranges and their order all
    // count.
    EXPECT_EQ(lexed.diagnostics, c.diagnostics);
  }
}

TEST(Lexer, EmptyInputIsOnlyEof) {
  const source::Source source = make_source("");
  const Lexed lexed = lex(source);
  ASSERT_EQ(lexed.tokens.size(), 1u);
  // Even without input there is an Eof token, placed at offset zero with no extent.
  EXPECT_EQ(lexed.tokens[0], (Token{0, 0, Eof}));
  EXPECT_TRUE(lexed.diagnostics.empty());
}

// Covers whole fragments as they occur in real input. Blanks are tokens too, a dotted name such as
// arith.constant is one identifier, and "->" is one Arrow, not a minus and a greater sign.
TEST(Lexer, OperationsAndTypes) {
  // In the shaped types, the x after "?", "*", "]" or an integer is split from what follows:
  // "?x4xf32" gives "?", "x", "4", "x", "f32", where a plain longest match would have taken
  // "x4xf32" as one word.
  run_cases({
      {.name = "operation line",
       .input = "%0 = arith.constant 1 : i32",
       .tokens = {{PercentIdentifier, "%0"}, {Whitespace, " "}, {Equal, "="},
                  {Whitespace, " "}, {BareIdentifier, "arith.constant"}, {Whitespace, " "},
                  {Integer, "1"}, {Whitespace, " "}, {Colon, ":"}, {Whitespace, " "},
                  {IntType, "i32"}}},
      {.name = "generic operation",
       .input = "\"test.op\"(%a) {k = unit} : (i1) -> ()",
       .tokens = {{String, "\"test.op\""}, {LParen, "("}, {PercentIdentifier, "%a"},
                  {RParen, ")"}, {Whitespace, " "}, {LBrace, "{"}, {BareIdentifier, "k"},
                  {Whitespace, " "}, {Equal, "="}, {Whitespace, " "}, {BareIdentifier, "unit"},
                  {RBrace, "}"}, {Whitespace, " "}, {Colon, ":"}, {Whitespace, " "},
                  {LParen, "("}, {IntType, "i1"}, {RParen, ")"}, {Whitespace, " "},
                  {Arrow, "->"}, {Whitespace, " "}, {LParen, "("}, {RParen, ")"}}},
      {.name = "dynamic tensor",
       .input = "tensor<?x4xf32>",
       .tokens = {{Tensor, "tensor"}, {Less, "<"}, {Question, "?"}, {X, "x"}, {Integer, "4"},
                  {X, "x"}, {FloatType, "f32"}, {Greater, ">"}}},
      {.name = "scalable vector",
       .input = "vector<[4]x8xf32>",
       .tokens = {{Vector, "vector"}, {Less, "<"}, {LBracket, "["}, {Integer, "4"},
                  {RBracket, "]"}, {X, "x"}, {Integer, "8"}, {X, "x"}, {FloatType, "f32"},
                  {Greater, ">"}}},
      {.name = "unranked tensor",
       .input = "tensor<*xf32>",
       .tokens = {{Tensor, "tensor"}, {Less, "<"}, {Star, "*"}, {X, "x"}, {FloatType, "f32"},
                  {Greater, ">"}}},
      {.name = "nested shaped element",
       .input = "memref<2x!llvm.ptr>",
       .tokens = {{MemRef, "memref"}, {Less, "<"}, {Integer, "2"}, {X, "x"},
                  {ExclamationIdentifier, "!llvm.ptr"}, {Greater, ">"}}},
  });
}

// An x is a token of its own only if two things hold: the last token before it, not counting
// blanks and comments, ends a dimension, and the next byte after it, again past blanks and
// comments, can begin a dimension or an element type. If either fails, x starts an ordinary
// identifier, so "a x8" keeps "x8" and "4xa" keeps "xa" in one piece.
TEST(Lexer, DimensionSeparator) {
  // The lookahead only decides the kind of x; the skipped trivia still come out as tokens. In "4x
  // // rows\n// more\r\n8" it passes two comments and finds 8, so x is X. In "4x //c\nnone" it
  // finds n, and in "4x // c" it finds the end, so both give a bare x. Only the first letter is
  // tested: "1xb" splits into X and a bare "b", although "b" alone names no type.
  run_cases({
      {.name = "chained", .input = "4x8xf32",
       .tokens = {{Integer, "4"}, {X, "x"}, {Integer, "8"}, {X, "x"}, {FloatType, "f32"}}},
      {.name = "blanks around", .input = "4 x 8",
       .tokens = {{Integer, "4"}, {Whitespace, " "}, {X, "x"}, {Whitespace, " "},
                  {Integer, "8"}}},
      {.name = "comment between dimension and x", .input = "4//c\nx8",
       .tokens = {{Integer, "4"}, {LineComment, "//c"}, {Whitespace, "\n"}, {X, "x"},
                  {Integer, "8"}}},
      {.name = "comments between x and the next dimension", .input = "4x // rows\n// more\r\n8",
       .tokens = {{Integer, "4"}, {X, "x"}, {Whitespace, " "}, {LineComment, "// rows"},
                  {Whitespace, "\n"}, {LineComment, "// more"}, {Whitespace, "\r\n"},
                  {Integer, "8"}}},
      {.name = "a comment running to the end of input", .input = "4x // c",
       .tokens = {{Integer, "4"}, {BareIdentifier, "x"}, {Whitespace, " "},
                  {LineComment, "// c"}}},
      {.name = "a comment before a word that follows no dimension", .input = "4x //c\nnone",
       .tokens = {{Integer, "4"}, {BareIdentifier, "x"}, {Whitespace, " "}, {LineComment, "//c"},
                  {Whitespace, "\n"}, {BareIdentifier, "none"}}},
      {.name = "a lone slash is no comment", .input = "4x /8",
       .tokens = {{Integer, "4"}, {BareIdentifier, "x"}, {Whitespace, " "}, {Slash, "/"},
                  {Integer, "8"}}},
      {.name = "question then word", .input = "?xnone",
       .tokens = {{Question, "?"}, {BareIdentifier, "xnone"}}},
      {.name = "x last byte", .input = "4x",
       .tokens = {{Integer, "4"}, {BareIdentifier, "x"}}},
      {.name = "x before trailing blanks", .input = "4x  ",
       .tokens = {{Integer, "4"}, {BareIdentifier, "x"}, {Whitespace, "  "}}},
      {.name = "x at start", .input = "x4",
       .tokens = {{BareIdentifier, "x4"}}},
      {.name = "after an identifier", .input = "a x8",
       .tokens = {{BareIdentifier, "a"}, {Whitespace, " "}, {BareIdentifier, "x8"}}},
      {.name = "followed by a non-type letter", .input = "4xa",
       .tokens = {{Integer, "4"}, {BareIdentifier, "xa"}}},
      {.name = "every accepted follower", .input = "1x!a 1x* 1x? 1x[ 1xb 1xc 1xu 1xvector",
       .tokens = {{Integer, "1"}, {X, "x"}, {ExclamationIdentifier, "!a"}, {Whitespace, " "},
                  {Integer, "1"}, {X, "x"}, {Star, "*"}, {Whitespace, " "},
                  {Integer, "1"}, {X, "x"}, {Question, "?"}, {Whitespace, " "},
                  {Integer, "1"}, {X, "x"}, {LBracket, "["}, {Whitespace, " "},
                  {Integer, "1"}, {X, "x"}, {BareIdentifier, "b"}, {Whitespace, " "},
                  {Integer, "1"}, {X, "x"}, {BareIdentifier, "c"}, {Whitespace, " "},
                  {Integer, "1"}, {X, "x"}, {BareIdentifier, "u"}, {Whitespace, " "},
                  {Integer, "1"}, {X, "x"}, {Vector, "vector"}}},
  });
}

// Hexadecimal literals split by length: 16 digits, which is 64 bits, still give Integer and a 17th
// digit gives WideInteger. Decimal literals do not split, so the 30-digit one is an Integer
// although its value does not fit in 64 bits. Code that converts an Integer token must therefore
// still check for overflow.
TEST(Lexer, Numbers) {
  // A prefix that turns out incomplete is given back and lexed afresh. "1.5e-" has no exponent
  // digits, so the float ends at "1.5" and "e" and "-" become separate tokens. "0x" without a hex
  // digit falls back to the integer "0", and the x after it follows the separator rule: nothing
  // comes next, so it is a bare identifier. A hex literal never takes a dot, which leaves "..."
  // whole in "0x1...".
  run_cases({
      {.name = "16 hex digits", .input = "0x0123456789abcdef",
       .tokens = {{Integer, "0x0123456789abcdef"}}},
      {.name = "17 hex digits", .input = "0x0123456789ABCDEF0",
       .tokens = {{WideInteger, "0x0123456789ABCDEF0"}}},
      {.name = "long decimal", .input = "123456789012345678901234567890",
       .tokens = {{Integer, "123456789012345678901234567890"}}},
      {.name = "floats", .input = "1. 1.5 1.e5 2.5E-3 3.0e+7",
       .tokens = {{Float, "1."}, {Whitespace, " "}, {Float, "1.5"}, {Whitespace, " "},
                  {Float, "1.e5"}, {Whitespace, " "}, {Float, "2.5E-3"}, {Whitespace, " "},
                  {Float, "3.0e+7"}}},
      // As in MLIR, an exponent follows a fraction only.
      {.name = "exponent without a fraction", .input = "1e5 2E-3 3e+7",
       .tokens = {{Integer, "1"}, {BareIdentifier, "e5"}, {Whitespace, " "},
                  {Integer, "2"}, {BareIdentifier, "E"}, {Minus, "-"}, {Integer, "3"},
                  {Whitespace, " "}, {Integer, "3"}, {BareIdentifier, "e"}, {Plus, "+"},
                  {Integer, "7"}}},
      {.name = "incomplete exponent", .input = "1e",
       .tokens = {{Integer, "1"}, {BareIdentifier, "e"}}},
      {.name = "incomplete exponent after fraction", .input = "1.5e-",
       .tokens = {{Float, "1.5"}, {BareIdentifier, "e"}, {Minus, "-"}}},
      {.name = "0x without digits", .input = "0x",
       .tokens = {{Integer, "0"}, {BareIdentifier, "x"}}},
      {.name = "0x before a non-hex letter", .input = "0xg",
       .tokens = {{Integer, "0"}, {BareIdentifier, "xg"}}},
      {.name = "hex takes no fraction", .input = "0x1...",
       .tokens = {{Integer, "0x1"}, {Ellipsis, "..."}}},
      {.name = "sign is separate", .input = "-1",
       .tokens = {{Minus, "-"}, {Integer, "1"}}},
  });
}

// Words are read to their full length before they are classified. "i32" is an integer type, but
// "i32x" and "i32.x" are plain identifiers, because the extra characters belong to the same word.
// The prefix must be i, si or ui with only digits after it, so "sii8" and a lone "ui" stay bare.
TEST(Lexer, IdentifiersAndKeywords) {
  // Words such as true, unit and array have no kind of their own here, so whoever reads the tokens
  // must compare their text. Matching is case-sensitive: "index" is a keyword and "Index" is not.
  // The look-alike row fails for any lookup that settles on a few bytes without comparing the
  // whole word.
  run_cases({
      {.name = "integer types", .input = "i32 si8 ui16 i1",
       .tokens = {{IntType, "i32"}, {Whitespace, " "}, {IntType, "si8"}, {Whitespace, " "},
                  {IntType, "ui16"}, {Whitespace, " "}, {IntType, "i1"}}},
      {.name = "not integer types", .input = "i si ui i32x sii8 ix",
       .tokens = {{BareIdentifier, "i"}, {Whitespace, " "}, {BareIdentifier, "si"},
                  {Whitespace, " "}, {BareIdentifier, "ui"}, {Whitespace, " "},
                  {BareIdentifier, "i32x"}, {Whitespace, " "}, {BareIdentifier, "sii8"},
                  {Whitespace, " "}, {BareIdentifier, "ix"}}},
      {.name = "dotted names", .input = "arith.constant i32.x a$b _c",
       .tokens = {{BareIdentifier, "arith.constant"}, {Whitespace, " "},
                  {BareIdentifier, "i32.x"}, {Whitespace, " "}, {BareIdentifier, "a$b"},
                  {Whitespace, " "}, {BareIdentifier, "_c"}}},
      {.name = "minus ends a bare identifier", .input = "a-b",
       .tokens = {{BareIdentifier, "a"}, {Minus, "-"}, {BareIdentifier, "b"}}},
      {.name = "grammar words stay bare", .input = "true false unit array to Index",
       .tokens = {{BareIdentifier, "true"}, {Whitespace, " "}, {BareIdentifier, "false"},
                  {Whitespace, " "}, {BareIdentifier, "unit"}, {Whitespace, " "},
                  {BareIdentifier, "array"}, {Whitespace, " "}, {BareIdentifier, "to"},
                  {Whitespace, " "}, {BareIdentifier, "Index"}}},
      {.name = "keyword prefixes and extensions", .input = "dens densex tensors f3",
       .tokens = {{BareIdentifier, "dens"}, {Whitespace, " "}, {BareIdentifier, "densex"},
                  {Whitespace, " "}, {BareIdentifier, "tensors"}, {Whitespace, " "},
                  {BareIdentifier, "f3"}}},
      // Same length, first two, fourth and last bytes as a keyword.
      {.name = "keyword look-alikes", .input = "teXsor f8E4X3FNUZ",
       .tokens = {{BareIdentifier, "teXsor"}, {Whitespace, " "},
                  {BareIdentifier, "f8E4X3FNUZ"}}},
  });
}

// Pins the kind of each listed word. The float types share the single kind FloatType, so the token
// text is what tells f32 from bf16.
TEST(Lexer, EveryKeywordAndFloatTypeWord) {
  const std::vector<std::pair<std::string_view, TokenKind>> words = {
      {"dense", Dense}, {"sparse", Sparse}, {"dense_resource", DenseResource},
      {"index", IndexType}, {"complex", Complex}, {"loc", Loc}, {"unknown", Unknown},
      {"callsite", CallSite}, {"fused", Fused}, {"tuple", Tuple}, {"tensor", Tensor},
      {"vector", Vector}, {"memref", MemRef}, {"affine_map", AffineMap},
      {"affine_set", AffineSet}, {"mod", Mod}, {"floordiv", FloorDiv}, {"ceildiv", CeilDiv},
      {"strided", Strided}, {"f16", FloatType}, {"f32", FloatType}, {"f64", FloatType},
      {"f80", FloatType}, {"f128", FloatType}, {"bf16", FloatType}, {"tf32", FloatType},
      {"f8E3M4", FloatType}, {"f8E4M3", FloatType}, {"f8E5M2", FloatType},
      {"f4E2M1FN", FloatType}, {"f6E2M3FN", FloatType}, {"f6E3M2FN", FloatType},
      {"f8E4M3FN", FloatType}, {"f8E8M0FNU", FloatType}, {"f8E4M3FNUZ", FloatType},
      {"f8E5M2FNUZ", FloatType}, {"f8E4M3B11FNUZ", FloatType},
  };
  std::vector<LexCase> cases;
  for (const auto& [word, kind] : words) {
    // Each word is a complete input, so it must be recognised with nothing before or after it. The
    // pair holds the word first while Expected wants the kind first, hence the swap.
    cases.push_back({.name = "keyword", .input = word, .tokens = {{kind, word}}});
  }
  run_cases(cases);
}

// The first character after a sigil sets how the name goes on. After a digit only digits are
// taken, so "%12abc" is "%12" and then "abc". Otherwise letters, digits, "$", ".", "_" and "-" all
// continue it, as in "%arg-1.x$_". Names after "@" are the exception and stop at a minus, so
// "@a-b" gives three tokens.
TEST(Lexer, SigilsAndPunctuation) {
  // Longer punctuation wins only when it is complete: "{-#" is one token, while "{-" falls back to
  // a brace and a minus. The long punctuation row has no blanks, so a rule that swallowed a
  // neighbour would shift everything after it; "=>" there must stay two tokens.
  run_cases({
      {.name = "digit suffix stops at letters", .input = "%12abc",
       .tokens = {{PercentIdentifier, "%12"}, {BareIdentifier, "abc"}}},
      {.name = "named suffix takes minus", .input = "%arg-1.x$_ ^bb0 !a.b #map-2",
       .tokens = {{PercentIdentifier, "%arg-1.x$_"}, {Whitespace, " "},
                  {CaretIdentifier, "^bb0"}, {Whitespace, " "},
                  {ExclamationIdentifier, "!a.b"}, {Whitespace, " "},
                  {HashIdentifier, "#map-2"}}},
      {.name = "at identifiers", .input = "@foo.bar$_1 @\"quoted sym\" @_x",
       .tokens = {{AtIdentifier, "@foo.bar$_1"}, {Whitespace, " "},
                  {AtIdentifier, "@\"quoted sym\""}, {Whitespace, " "},
                  {AtIdentifier, "@_x"}}},
      {.name = "at identifier excludes minus", .input = "@a-b",
       .tokens = {{AtIdentifier, "@a"}, {Minus, "-"}, {BareIdentifier, "b"}}},
      {.name = "file metadata", .input = "{-# #-}",
       .tokens = {{FileMetadataBegin, "{-#"}, {Whitespace, " "}, {FileMetadataEnd, "#-}"}}},
      {.name = "brace minus", .input = "{-",
       .tokens = {{LBrace, "{"}, {Minus, "-"}}},
      {.name = "punctuation", .input = "()*+,:<=>?[]}|-.../",
       .tokens = {{LParen, "("}, {RParen, ")"}, {Star, "*"}, {Plus, "+"}, {Comma, ","},
                  {Colon, ":"}, {Less, "<"}, {Equal, "="}, {Greater, ">"}, {Question, "?"},
                  {LBracket, "["}, {RBracket, "]"}, {RBrace, "}"}, {VerticalBar, "|"},
                  {Minus, "-"}, {Ellipsis, "..."}, {Slash, "/"}}},
      {.name = "arrow", .input = "->-",
       .tokens = {{Arrow, "->"}, {Minus, "-"}}},
  });
}

// A run of blanks is a single token, whatever mix of space, tab, line feed, form feed and carriage
// return it holds. Vertical tab is not in the set and is reported as an invalid byte in the next
// test.
TEST(Lexer, TriviaAndComments) {
  // A comment stops before the line break, which goes to the following Whitespace token. For
  // "//c\r\nx" that token is "\r\n", so the carriage return does not end up in the comment text.
  // Bytes inside a comment are not examined: a quote opens no string and non-ASCII bytes give no
  // diagnostic.
  run_cases({
      {.name = "whitespace set", .input = " \t\n\f\r x",
       .tokens = {{Whitespace, " \t\n\f\r "}, {BareIdentifier, "x"}}},
      {.name = "comment ends before line feed", .input = "// c\nx",
       .tokens = {{LineComment, "// c"}, {Whitespace, "\n"}, {BareIdentifier, "x"}}},
      {.name = "comment ends before carriage return", .input = "//c\r\nx",
       .tokens = {{LineComment, "//c"}, {Whitespace, "\r\n"}, {BareIdentifier, "x"}}},
      {.name = "comment to end of input", .input = "a // b \"c",
       .tokens = {{BareIdentifier, "a"}, {Whitespace, " "}, {LineComment, "// b \"c"}}},
      {.name = "utf-8 in comment", .input = "//\xC3\xA9",
       .tokens = {{LineComment, "//\xC3\xA9"}}},
      {.name = "lone slash", .input = "a/b",
       .tokens = {{BareIdentifier, "a"}, {Slash, "/"}, {BareIdentifier, "b"}}},
  });
}

// A bad byte costs exactly one byte: it becomes an Invalid token with its own diagnostic, and
// lexing resumes at the next one. A two-byte UTF-8 letter outside strings and comments therefore
// gives two tokens and two diagnostics, and ".." gives two, while "..." would be one Ellipsis.
TEST(Lexer, InvalidBytesAndIdentifiers) {
  // InvalidIdentifier is used for a sigil with no name after it, InvalidByte for a byte that
  // starts no token. In "% ^( !# " only the sigils at 0, 2, 5 and 6 are reported, and the
  // parenthesis and blanks between them lex normally. "#-" is no error, since a minus may come
  // directly after the hash.
  run_cases({
      {.name = "vertical tab is no whitespace", .input = "\v",
       .tokens = {{Invalid, "\v"}},
       .diagnostics = {{0, 1, DiagnosticKind::InvalidByte}}},
      {.name = "stray punctuation", .input = "$&';\\`~",
       .tokens = {{Invalid, "$"}, {Invalid, "&"}, {Invalid, "'"}, {Invalid, ";"},
                  {Invalid, "\\"}, {Invalid, "`"}, {Invalid, "~"}},
       .diagnostics = {{0, 1, DiagnosticKind::InvalidByte}, {1, 2, DiagnosticKind::InvalidByte},
                       {2, 3, DiagnosticKind::InvalidByte}, {3, 4, DiagnosticKind::InvalidByte},
                       {4, 5, DiagnosticKind::InvalidByte}, {5, 6, DiagnosticKind::InvalidByte},
                       {6, 7, DiagnosticKind::InvalidByte}}},
      {.name = "utf-8 letter outside strings", .input = "\xC3\xA9",
       .tokens = {{Invalid, "\xC3"}, {Invalid, "\xA9"}},
       .diagnostics = {{0, 1, DiagnosticKind::InvalidByte},
                       {1, 2, DiagnosticKind::InvalidByte}}},
      {.name = "nul byte", .input = std::string_view("a\0b", 3),
       .tokens = {{BareIdentifier, "a"}, {Invalid, std::string_view("\0", 1)},
                  {BareIdentifier, "b"}},
       .diagnostics = {{1, 2, DiagnosticKind::InvalidByte}}},
      {.name = "single and double dot", .input = "..a",
       .tokens = {{Invalid, "."}, {Invalid, "."}, {BareIdentifier, "a"}},
       .diagnostics = {{0, 1, DiagnosticKind::InvalidByte},
                       {1, 2, DiagnosticKind::InvalidByte}}},
      {.name = "at before digit", .input = "@1",
       .tokens = {{Invalid, "@"}, {Integer, "1"}},
       .diagnostics = {{0, 1, DiagnosticKind::InvalidIdentifier}}},
      {.name = "at last byte", .input = "x @",
       .tokens = {{BareIdentifier, "x"}, {Whitespace, " "}, {Invalid, "@"}},
       .diagnostics = {{2, 3, DiagnosticKind::InvalidIdentifier}}},
      {.name = "bare sigils", .input = "% ^( !# ",
       .tokens = {{Invalid, "%"}, {Whitespace, " "}, {Invalid, "^"}, {LParen, "("},
                  {Whitespace, " "}, {Invalid, "!"}, {Invalid, "#"}, {Whitespace, " "}},
       .diagnostics = {{0, 1, DiagnosticKind::InvalidIdentifier},
                       {2, 3, DiagnosticKind::InvalidIdentifier},
                       {5, 6, DiagnosticKind::InvalidIdentifier},
                       {6, 7, DiagnosticKind::InvalidIdentifier}}},
      {.name = "hash before minus is an identifier", .input = "#-",
       .tokens = {{HashIdentifier, "#-"}}},
  });
}

// A damaged literal keeps its kind, String or AtIdentifier, so only the diagnostics show that
// something is wrong. An unterminated one is reported from its first byte to where it stopped. A
// line feed stops it without being consumed: "\"ab\ncd\"" gives "\"ab", the line feed, "cd", and
// then the final quote opens a second unterminated string at 6. Carriage return and NUL are
// content.
TEST(Lexer, Strings) {
  // Valid escapes are \", \\, \n, \t and two hex digits, so \aF is one byte and not a bell. A bad
  // escape is reported and the string goes on; its range covers the backslash and one byte, so
  // "\4g" reports {1, 3} without the g. An escaped line feed counts as that byte and does not end
  // the string. Diagnostics come in the order they are found: with "\"\\q\\4" both escapes precede
  // the unterminated report, although that one starts at 0.
  run_cases({
      {.name = "valid escapes", .input = R"("\"\\\n\t\41\aF")",
       .tokens = {{String, R"("\"\\\n\t\41\aF")"}}},
      {.name = "utf-8 and carriage return are content", .input = "\"\xC3\xA9\r\"",
       .tokens = {{String, "\"\xC3\xA9\r\""}}},
      {.name = "nul byte is content", .input = std::string_view("\"a\0b\"", 5),
       .tokens = {{String, std::string_view("\"a\0b\"", 5)}}},
      {.name = "nul byte before the end of an unterminated string",
       .input = std::string_view("\"a\0", 3),
       .tokens = {{String, std::string_view("\"a\0", 3)}},
       .diagnostics = {{0, 3, DiagnosticKind::UnterminatedString}}},
      {.name = "nul byte in a comment", .input = std::string_view("//\0x\ny", 6),
       .tokens = {{LineComment, std::string_view("//\0x", 4)}, {Whitespace, "\n"},
                  {BareIdentifier, "y"}}},
      {.name = "unterminated at end of input", .input = "\"abc",
       .tokens = {{String, "\"abc"}},
       .diagnostics = {{0, 4, DiagnosticKind::UnterminatedString}}},
      {.name = "broken by a line feed", .input = "\"ab\ncd\"",
       .tokens = {{String, "\"ab"}, {Whitespace, "\n"}, {BareIdentifier, "cd"}, {String, "\""}},
       .diagnostics = {{0, 3, DiagnosticKind::UnterminatedString},
                       {6, 7, DiagnosticKind::UnterminatedString}}},
      {.name = "broken by a vertical tab", .input = "\"a\vb",
       .tokens = {{String, "\"a"}, {Invalid, "\v"}, {BareIdentifier, "b"}},
       .diagnostics = {{0, 2, DiagnosticKind::UnterminatedString},
                       {2, 3, DiagnosticKind::InvalidByte}}},
      {.name = "invalid escape continues", .input = R"("a\qb")",
       .tokens = {{String, R"("a\qb")"}},
       .diagnostics = {{2, 4, DiagnosticKind::InvalidEscape}}},
      {.name = "one hex digit", .input = R"("\4g")",
       .tokens = {{String, R"("\4g")"}},
       .diagnostics = {{1, 3, DiagnosticKind::InvalidEscape}}},
      {.name = "escaped line feed is taken", .input = "\"a\\\nb\"",
       .tokens = {{String, "\"a\\\nb\""}},
       .diagnostics = {{2, 4, DiagnosticKind::InvalidEscape}}},
      {.name = "backslash last byte", .input = "\"abc\\",
       .tokens = {{String, "\"abc\\"}},
       .diagnostics = {{0, 5, DiagnosticKind::UnterminatedString}}},
      {.name = "escape before unterminated", .input = "\"\\q\\4",
       .tokens = {{String, "\"\\q\\4"}},
       .diagnostics = {{1, 3, DiagnosticKind::InvalidEscape},
                       {3, 5, DiagnosticKind::InvalidEscape},
                       {0, 5, DiagnosticKind::UnterminatedString}}},
      {.name = "unterminated at symbol", .input = "@\"sym",
       .tokens = {{AtIdentifier, "@\"sym"}},
       .diagnostics = {{0, 5, DiagnosticKind::UnterminatedString}}},
      {.name = "at with escape", .input = R"(@"a\"b")",
       .tokens = {{AtIdentifier, R"(@"a\"b")"}}},
  });
}

// A row for lex_with_limits. A limit that is not named is off, so a row can test one limit without
// the other interfering.
struct LimitCase {
  std::string_view name;
  std::string_view input;
  std::uint64_t max_file_bytes = NO_FILE_LIMIT;
  std::size_t max_tokens = NO_TOKEN_LIMIT;
  std::vector<Expected> tokens;
  std::vector<Diagnostic> diagnostics = {};
};

// When the token limit is reached with input left, the rest becomes one Invalid token, so the
// tokens still cover every byte. "a b c" with a limit of 2 gives "a", " " and Invalid "b c" with
// {2, 5}. Blanks count towards the limit but Eof does not, which is why "a b" passes with 3.
TEST(Lexer, Limits) {
  // The rest is not lexed, so a string inside it yields no diagnostic of its own. The file limit
  // behaves differently: it adds a report over the whole input, ahead of all others, and leaves
  // the tokens alone. Both limits are inclusive, so a length of 3 passes a limit of 3.
  const std::vector<LimitCase> cases = {
      {.name = "no tokens allowed", .input = "abc def", .max_tokens = 0,
       .tokens = {{Invalid, "abc def"}},
       .diagnostics = {{0, 7, DiagnosticKind::TokenLimit}}},
      {.name = "no tokens allowed, empty input", .input = "", .max_tokens = 0, .tokens = {}},
      {.name = "two tokens", .input = "a b c", .max_tokens = 2,
       .tokens = {{BareIdentifier, "a"}, {Whitespace, " "}, {Invalid, "b c"}},
       .diagnostics = {{2, 5, DiagnosticKind::TokenLimit}}},
      {.name = "limit equals the token count", .input = "a b", .max_tokens = 3,
       .tokens = {{BareIdentifier, "a"}, {Whitespace, " "}, {BareIdentifier, "b"}}},
      {.name = "limit stops inside a string", .input = "x \"unterminated", .max_tokens = 2,
       .tokens = {{BareIdentifier, "x"}, {Whitespace, " "}, {Invalid, "\"unterminated"}},
       .diagnostics = {{2, 15, DiagnosticKind::TokenLimit}}},
      {.name = "file limit only reports", .input = "abcd e", .max_file_bytes = 3,
       .tokens = {{BareIdentifier, "abcd"}, {Whitespace, " "}, {BareIdentifier, "e"}},
       .diagnostics = {{0, 6, DiagnosticKind::FileLimit}}},
      {.name = "file limit equal to length", .input = "abc", .max_file_bytes = 3,
       .tokens = {{BareIdentifier, "abc"}}},
      {.name = "diagnostic order", .input = "$ a b c", .max_file_bytes = 1, .max_tokens = 3,
       .tokens = {{Invalid, "$"}, {Whitespace, " "}, {BareIdentifier, "a"}, {Invalid, " b c"}},
       .diagnostics = {{0, 7, DiagnosticKind::FileLimit}, {0, 1, DiagnosticKind::InvalidByte},
                       {3, 7, DiagnosticKind::TokenLimit}}},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const source::Source source = make_source(c.input);
    const Lexed lexed = lex_with_limits(source, c.max_file_bytes, c.max_tokens);
    expect_lossless(source, lexed);
    // expect_tokens wants a LexCase, so the shared fields are copied into a temporary that lives
    // until the call returns.
    expect_tokens({.name = c.name, .input = c.input, .tokens = c.tokens}, lexed, source);
    EXPECT_EQ(lexed.diagnostics, c.diagnostics);
  }
}

TEST(Lexer, FileLimitKeepsTheTokens) {
  const source::Source source = make_source("%0 = \"a.b\"() : () -> tensor<4xf32> // c\n");
  const Lexed unlimited = lex(source);
  // The limit of 5 falls in the middle of the input, so a lexer that cut the text there would give
  // a different token list.
  const Lexed limited = lex_with_limits(source, 5, NO_TOKEN_LIMIT);
  EXPECT_EQ(limited.tokens, unlimited.tokens);
  // Must stop the test on failure, because front() on an empty vector is undefined.
  ASSERT_FALSE(limited.diagnostics.empty());
  EXPECT_EQ(limited.diagnostics.front(), (Diagnostic{0, source.length(), DiagnosticKind::FileLimit}));
}

// Names repeat the enumerator's spelling. expect_tokens compares kinds through these names, so a
// wrong entry would also blur the token tests above.
TEST(Lexer, KindNames) {
  const std::vector<std::pair<TokenKind, std::string_view>> cases = {
      {Whitespace, "Whitespace"}, {PercentIdentifier, "PercentIdentifier"},
      {DenseResource, "DenseResource"}, {WideInteger, "WideInteger"}, {MemRef, "MemRef"},
      {X, "X"}, {VerticalBar, "VerticalBar"}, {FileMetadataEnd, "FileMetadataEnd"},
      {Invalid, "Invalid"}, {Eof, "Eof"}, {DialectBody, "DialectBody"},
  };
  for (const auto& [kind, name] : cases) {
    EXPECT_EQ(token_kind_name(kind), name);
  }
}

// Pins both strings for each listed kind, so rewording a message means changing its row here as
// well.
TEST(Lexer, DiagnosticNamesAndMessages) {
  struct Case {
    DiagnosticKind kind;
    std::string_view name;
    std::string_view message;
  };
  const Case cases[] = {
      {DiagnosticKind::FileLimit, "FileLimit", "file size limit exceeded"},
      {DiagnosticKind::TokenLimit, "TokenLimit", "token limit exceeded"},
      {DiagnosticKind::InvalidByte, "InvalidByte", "invalid byte in input"},
      {DiagnosticKind::UnterminatedString, "UnterminatedString", "unterminated string literal"},
      {DiagnosticKind::InvalidEscape, "InvalidEscape", "invalid escape sequence"},
      {DiagnosticKind::InvalidIdentifier, "InvalidIdentifier", "invalid identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diagnostic_kind_name(c.kind), c.name);
    EXPECT_EQ(diagnostic_message(c.kind), c.message);
  }
}

}  // namespace
}  // namespace kavrel::lexer
