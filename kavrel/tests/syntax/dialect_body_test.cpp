// The body of a dialect attribute or type is one token, kept as written:
// nothing inside it is a comment, a location or an escape, and it ends at
// the `>` that balances its `<` as MLIR finds it.

#include "lexer/dialect_body.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "lexer/lexer.hpp"
#include "support/lexed_checks.hpp"

namespace kavrel::lexer {
namespace {

using enum TokenKind;
using testing::expect_lossless;
using testing::make_source;
using testing::token_text;

// Kind and exact source text of one token, without offsets. The text is a view, so the characters
// behind it must outlive the case. A text that holds a 0 byte needs an explicit length, since a
// view made from a plain literal would stop before that byte.
struct Expected {
  TokenKind kind;
  std::string_view text;
};

// One input with everything the lexer must make of it. Diagnostics are compared as a whole list,
// so a case that leaves them out demands that none are reported.
struct BodyCase {
  std::string_view name;
  std::string_view input;
  std::vector<Expected> tokens;  // Eof excluded
  std::vector<Diagnostic> diagnostics = {};
};

// Checks one lexed input against its case. The size assertion comes before the loop because the
// loop indexes both lists; its extra one is the Eof token that the cases leave out. A failed
// assertion returns only from here, so the caller's loop still runs its remaining cases.
void expect_lexed(const BodyCase& c, const Lexed& lexed, const source::Source& source) {
  expect_lossless(source, lexed);
  ASSERT_EQ(lexed.tokens.size(), c.tokens.size() + 1);
  for (std::size_t i = 0; i < c.tokens.size(); ++i) {
    SCOPED_TRACE("token " + std::to_string(i));
    // Kinds are compared by name so that a failure prints words instead of enum numbers.
    EXPECT_EQ(token_kind_name(lexed.tokens[i].kind), token_kind_name(c.tokens[i].kind));
    EXPECT_EQ(token_text(source, lexed.tokens[i]), c.tokens[i].text);
  }
  EXPECT_EQ(lexed.diagnostics, c.diagnostics);
}

// Closed bodies: the `<` stands directly after the dialect name, and the body runs to its matching
// `>`. In `#foo.x<a<=b>>` the `<` of `<=` opens a second level, so the first `>` closes that level
// and stays in the body, and the second `>` becomes the Greater token. The brackets themselves are
// separate tokens, which is why an empty body yields Less and Greater with nothing between them.
TEST(DialectBody, IsOneTokenBetweenItsBrackets) {
  const BodyCase cases[] = {
      {.name = "slashes are no comment", .input = "#foo.path<a//b>",
       .tokens = {{HashIdentifier, "#foo.path"}, {Less, "<"}, {DialectBody, "a//b"},
                  {Greater, ">"}}},
      {.name = "a comment-like line goes on to the next line", .input = "#foo.path<a//b\n>",
       .tokens = {{HashIdentifier, "#foo.path"}, {Less, "<"}, {DialectBody, "a//b\n"},
                  {Greater, ">"}}},
      {.name = "a type body", .input = "!foo.t<a//b>",
       .tokens = {{ExclamationIdentifier, "!foo.t"}, {Less, "<"}, {DialectBody, "a//b"},
                  {Greater, ">"}}},
      {.name = "a dialect name alone", .input = "!foo<x>",
       .tokens = {{ExclamationIdentifier, "!foo"}, {Less, "<"}, {DialectBody, "x"},
                  {Greater, ">"}}},
      {.name = "a string holds a closer", .input = "#foo.x<\"a>b\">",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {DialectBody, "\"a>b\""},
                  {Greater, ">"}}},
      {.name = "an escaped quote stays in the string", .input = "#foo.x<\"a\\\">\">",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {DialectBody, "\"a\\\">\""},
                  {Greater, ">"}}},
      {.name = "nested brackets of every kind", .input = "#foo.x<x<(y[{z}])>>",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {DialectBody, "x<(y[{z}])>"},
                  {Greater, ">"}}},
      {.name = "the > of an arrow closes nothing", .input = "#foo.x<a->b>",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {DialectBody, "a->b"},
                  {Greater, ">"}}},
      {.name = "an arrow just before the closer", .input = "#foo.x<->>",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {DialectBody, "->"},
                  {Greater, ">"}}},
      {.name = "a comparison opens a level", .input = "#foo.x<a<=b>>",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {DialectBody, "a<=b>"},
                  {Greater, ">"}}},
      {.name = "loc( is no location", .input = "#x.y<a, <inloc(#l)b>>",
       .tokens = {{HashIdentifier, "#x.y"}, {Less, "<"}, {DialectBody, "a, <inloc(#l)b>"},
                  {Greater, ">"}}},
      {.name = "bytes that are not UTF-8 and no token's bytes", .input = "#foo.x<a\xff;$`\\q>",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {DialectBody, "a\xff;$`\\q"},
                  {Greater, ">"}}},
      {.name = "an empty body is no token", .input = "#foo.x<>",
       .tokens = {{HashIdentifier, "#foo.x"}, {Less, "<"}, {Greater, ">"}}},
      {.name = "blanks are the body", .input = "!foo.x< >",
       .tokens = {{ExclamationIdentifier, "!foo.x"}, {Less, "<"}, {DialectBody, " "},
                  {Greater, ">"}}},
      {.name = "a body inside a shaped type", .input = "tensor<4xf32,#e.x<a//b>>",
       .tokens = {{Tensor, "tensor"}, {Less, "<"}, {Integer, "4"}, {X, "x"},
                  {FloatType, "f32"}, {Comma, ","}, {HashIdentifier, "#e.x"}, {Less, "<"},
                  {DialectBody, "a//b"}, {Greater, ">"}, {Greater, ">"}}},
      {.name = "a comment after the body is a comment", .input = "#a.b<c> // d",
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "c"}, {Greater, ">"},
                  {Whitespace, " "}, {LineComment, "// d"}}},
  };
  for (const BodyCase& c : cases) {
    // The input is traced beside the name so that a failing case can be read without looking it up
    // in the table.
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.input));
    const source::Source source = make_source(c.input);
    expect_lexed(c, lex(source), source);
  }
}

// Brackets whose content is lexed as ordinary tokens. A body needs a dialect name directly before
// the `<`: a blank between them, a `#` name that begins with a digit, a `%` name or a builtin
// keyword does not start one. Hence `//x` in the first case is a line comment that stops before
// the line feed.
TEST(DialectBody, WhatIsNoBody) {
  const BodyCase cases[] = {
      {.name = "a blank before the bracket", .input = "#a <//x\n>",
       .tokens = {{HashIdentifier, "#a"}, {Whitespace, " "}, {Less, "<"}, {LineComment, "//x"},
                  {Whitespace, "\n"}, {Greater, ">"}}},
      {.name = "a result number", .input = "%x#0<1>",
       .tokens = {{PercentIdentifier, "%x"}, {HashIdentifier, "#0"}, {Less, "<"},
                  {Integer, "1"}, {Greater, ">"}}},
      {.name = "a value name", .input = "%x<1>",
       .tokens = {{PercentIdentifier, "%x"}, {Less, "<"}, {Integer, "1"}, {Greater, ">"}}},
      {.name = "a builtin type", .input = "vector<4xf32>",
       .tokens = {{Vector, "vector"}, {Less, "<"}, {Integer, "4"}, {X, "x"}, {FloatType, "f32"},
                  {Greater, ">"}}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.input));
    const source::Source source = make_source(c.input);
    expect_lexed(c, lex(source), source);
  }
}

// A body that is not closed ends where MLIR gives up on it; what stopped it
// is lexed as usual, so the grammar sees the missing `>`.
TEST(DialectBody, UnclosedBodies) {
  // Diagnostic ranges are half-open byte offsets into the whole input, not into the body. In the
  // case with the line feed, the first quote is at 5 and the line feed at 7, giving 5 to 7. The
  // body goes on after the line feed, and the quote at 8 opens another string that swallows the
  // `>` and runs to the end at 10. An invalid escape is reported too, but its body still closes.
  const BodyCase cases[] = {
      {.name = "the end of input", .input = "#a.b<c//",
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "c//"}}},
      {.name = "a closer that closes nothing open", .input = "#a.b<c)>",
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "c"}, {RParen, ")"},
                  {Greater, ">"}}},
      {.name = "a brace of the enclosing dictionary", .input = "{p = #a.b<c} x",
       .tokens = {{LBrace, "{"}, {BareIdentifier, "p"}, {Whitespace, " "}, {Equal, "="},
                  {Whitespace, " "}, {HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "c"},
                  {RBrace, "}"}, {Whitespace, " "}, {BareIdentifier, "x"}}},
      {.name = "a 0 byte", .input = std::string_view("#a.b<c\0d>", 9),
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "c"},
                  {Invalid, std::string_view("\0", 1)}, {BareIdentifier, "d"}, {Greater, ">"}},
       .diagnostics = {{6, 7, DiagnosticKind::InvalidByte}}},
      {.name = "a string broken by a line feed", .input = "#a.b<\"c\n\">",
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "\"c\n\">"}},
       .diagnostics = {{5, 7, DiagnosticKind::UnterminatedString},
                       {8, 10, DiagnosticKind::UnterminatedString}}},
      {.name = "an invalid escape", .input = "#a.b<\"\\q\">",
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "\"\\q\""},
                  {Greater, ">"}},
       .diagnostics = {{6, 8, DiagnosticKind::InvalidEscape}}},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const source::Source source = make_source(c.input);
    expect_lexed(c, lex(source), source);
  }
}

// The scanners over value spellings find the end of a body by the same
// function; the lexer's token ends where it says.
TEST(DialectBody, TheLexerEndsABodyWhereTheScannersDo) {
  // Closed, unclosed and empty bodies are mixed, because the two sides must agree on where a scan
  // gives up as well as on where it succeeds. A backslash outside a string escapes nothing, so
  // `x\>` closes at its `>`.
  const std::string_view inputs[] = {
      "#a.b<c//d>",     "#a.b<\"x>\">",  "#a.b<(<[{}]>)>", "#a.b<a->b->c>",
      "#a.b<c)>",       "#a.b<\"\\\"\">", "#a.b<\"\n>\">",  "#a.b<<<",
      "#a.b<x\\>",      "#a.b<->->>",    "#a.b<}",         "#a.b<\"\\",
  };
  for (const std::string_view input : inputs) {
    SCOPED_TRACE(input);
    const source::Source source = make_source(input);
    const Lexed lexed = lex(source);
    expect_lossless(source, lexed);
    // Just past the first `<`, which in each of these inputs is the one after the dialect name.
    const std::size_t from = input.find('<') + 1;
    const DialectBodyEnd end = dialect_body_end(input, from);
    // An empty body has no token, so the end defaults to the start. For `#a.b<}` the scan stops at
    // once and both sides give 5.
    std::size_t body_end = from;
    // The bound leaves out the last token, Eof. Only the first body token counts, as the scan
    // covers one body.
    for (std::size_t i = 0; i + 1 < lexed.tokens.size(); ++i) {
      if (lexed.tokens[i].kind == DialectBody) {
        body_end = lexed.tokens[i].end;
        break;
      }
    }
    EXPECT_EQ(body_end, end.end);
    // The size check must come first, since an unclosed body can end at the end of the input,
    // where there is no byte to read. The equality relies on the chosen inputs: none of them stops
    // at a `>` that fails to match the innermost open bracket.
    EXPECT_EQ(end.closed, end.end < input.size() && input[end.end] == '>');
  }
}

// When the limit is reached with input left over, the rest becomes a single Invalid token and a
// TokenLimit diagnostic covers the same bytes. That Invalid token and Eof come on top of the
// limit: with a limit of 1 there are `#a.b`, the Invalid rest and Eof. With a limit of 4 the input
// fits exactly and nothing is reported.
TEST(DialectBody, TokenLimitsCountTheBracketAndTheBody) {
  struct LimitCase {
    std::size_t max_tokens;
    std::vector<Expected> tokens;
  };
  const LimitCase cases[] = {
      {.max_tokens = 1, .tokens = {{HashIdentifier, "#a.b"}, {Invalid, "<c//d>"}}},
      {.max_tokens = 2,
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {Invalid, "c//d>"}}},
      {.max_tokens = 3,
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "c//d"}, {Invalid, ">"}}},
      {.max_tokens = 4,
       .tokens = {{HashIdentifier, "#a.b"}, {Less, "<"}, {DialectBody, "c//d"}, {Greater, ">"}}},
  };
  const std::string_view input = "#a.b<c//d>";
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.max_tokens);
    const source::Source source = make_source(input);
    const Lexed lexed = lex_with_limits(source, NO_FILE_LIMIT, c.max_tokens);
    // In these cases a final Invalid token stands for the cut-off rest, so it also tells whether a
    // diagnostic is due.
    const bool limited = c.tokens.back().kind == Invalid;
    std::vector<Diagnostic> diagnostics;
    if (limited) {
      // The rest reaches to the end of the input, so its length gives its start. For a limit of 2
      // the rest `c//d>` has 5 of the 10 bytes, and the diagnostic runs from 5 to 10.
      const auto start = static_cast<std::uint32_t>(input.size() - c.tokens.back().text.size());
      diagnostics.push_back({start, static_cast<std::uint32_t>(input.size()),
                             DiagnosticKind::TokenLimit});
    }
    expect_lexed({.name = "limit", .input = input, .tokens = c.tokens, .diagnostics = diagnostics},
                 lexed, source);
  }
}

}  // namespace
}  // namespace kavrel::lexer
