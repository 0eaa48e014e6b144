// The parser's primitives, checkpoints and diagnostic records.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parse_test_support.hpp"
#include "parser/grammar/parser.hpp"
#include "parser/parse_file_error.hpp"
#include "parser/parsed_file.hpp"

namespace kavrel::parser::testing {
namespace {

using grammar::Parser;
using lexer::TokenKind;

using Fixture = ParserFixture;

// Drives the parser one primitive at a time, without the grammar on top, and then checks the texts
// of diagnostics and errors and the ParsedFile entry point. A Fixture lexes its text and opens the
// File node; a test then moves the parser and inspects position, events and diagnostics. finish()
// comes last because it consumes the remaining tokens, takes the events out of the parser and
// builds and verifies the tree. That final step also shows that the primitives left a well-formed
// event sequence behind.
TEST(ParserPrimitives, ExpectMismatchRecordsOneDiagnosticAndConsumesNothing) {
  Fixture f("foo :");
  // The result has two layers: the outer one reports whether the call itself failed, the inner
  // bool whether the token matched. A mismatch is a normal outcome, so the outer layer holds a
  // value and the bool is false.
  const auto bumped = f.parser.expect(TokenKind::Colon);
  ASSERT_TRUE(bumped.has_value());
  EXPECT_FALSE(*bumped);
  EXPECT_EQ(f.parser.position(), 0u);
  ASSERT_EQ(f.parser.diagnostics().size(), 1u);
  EXPECT_EQ(f.parser.diagnostics()[0].kind, ParseDiagnosticKind::Syntax);
  // The range covers the token found in place of the colon, `foo`, as a half-open span of bytes 0
  // to 3.
  EXPECT_EQ(f.parser.diagnostics()[0].range, (source::TextRange{0, 3}));
  EXPECT_FALSE(f.parser.diagnostics()[0].related.has_value());
  // Trivia is not skipped: the whitespace is the current token.
  ASSERT_TRUE(f.parser.bump().has_value());
  // The colon is the next token after the space, but expect() looks only at the current one.
  // Callers must consume trivia first.
  EXPECT_FALSE(*f.parser.expect(TokenKind::Colon));
  EXPECT_EQ(f.parser.position(), 1u);
  f.finish();
}

TEST(ParserPrimitives, ExpectMatchBumps) {
  Fixture f(": x");
  EXPECT_TRUE(*f.parser.expect(TokenKind::Colon));
  // Positions count tokens, not bytes, and include trivia: the parser now stands on the space.
  EXPECT_EQ(f.parser.position(), 1u);
  EXPECT_TRUE(f.parser.diagnostics().empty());
  f.finish();
}

// Covers the guard for loops: the caller saves the position before an attempt and passes it in
// afterwards. If the parser has moved, or stands at Eof, nothing happens. Otherwise the current
// token is forced into an Error node, so that the loop ends.
TEST(ParserPrimitives, EnsureProgress) {
  struct Case {
    std::string_view input;
    bool move_first;
    std::string_view diagnostics;
    std::uint32_t position_after;
  };
  const Case cases[] = {
      {.input = "", .move_first = false, .diagnostics = "", .position_after = 0},
      {.input = "x y", .move_first = true, .diagnostics = "", .position_after = 1},
      {.input = "x y", .move_first = false, .diagnostics = "ProgressLimit@0 Syntax@0",
       .position_after = 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    Fixture f(c.input);
    // Taken before the optional bump, as a loop would do it; taken afterwards, the moved case
    // would look stuck.
    const std::uint32_t start = f.parser.position();
    if (c.move_first) {
      ASSERT_TRUE(f.parser.bump().has_value());
    }
    ASSERT_TRUE(f.parser.ensure_progress(start).has_value());
    std::string summary;
    for (const auto& d : f.parser.diagnostics()) {
      if (!summary.empty()) summary += ' ';
      summary += debug_text(d.kind) + "@" + std::to_string(d.range.start);
    }
    // A stuck parser leaves two records at the same token: ProgressLimit for the guard itself,
    // then Syntax for the token it wraps.
    EXPECT_EQ(summary, c.diagnostics);
    EXPECT_EQ(f.parser.position(), c.position_after);
    const auto tree = f.finish();
    // The count is tested first because a tree without an Error node holds only File, and then
    // node 1 does not exist.
    const bool has_error_node = tree.node_count() > 1 && tree.node(NodeId{1}).kind == SyntaxKind::Error;
    EXPECT_EQ(has_error_node, !c.diagnostics.empty());
  }
}

// At the end of input there is no token to wrap, yet the error is still recorded, with an empty
// range, and still gets its node.
TEST(ParserPrimitives, ErrorTokenAtEofIsAnEmptyErrorNode) {
  Fixture f("");
  ASSERT_TRUE(f.parser.error_token().has_value());
  ASSERT_EQ(f.parser.diagnostics().size(), 1u);
  EXPECT_EQ(f.parser.diagnostics()[0].range, (source::TextRange{0, 0}));
  const auto tree = f.finish();
  ASSERT_EQ(tree.node_count(), 2u);
  EXPECT_EQ(tree.node(NodeId{1}).kind, SyntaxKind::Error);
  // The Eof token stays outside the Error node, since File has to end with it.
  EXPECT_EQ(tree.node(NodeId{1}).token_count, 0u);
  EXPECT_EQ(tree.node(NodeId{1}).error, 1);
}

// The first bump moves past `x`, the second emits Eof without advancing, and the third changes
// nothing. Callers may therefore bump at the end of input without checking.
TEST(ParserPrimitives, BumpNeverPassesEof) {
  Fixture f("x");
  ASSERT_TRUE(f.parser.bump().has_value());
  ASSERT_TRUE(f.parser.bump().has_value());
  ASSERT_TRUE(f.parser.bump().has_value());
  EXPECT_TRUE(f.parser.at(TokenKind::Eof));
  EXPECT_EQ(f.parser.position(), 1u);
  // The Eof token was emitted once; the tree still verifies.
  const auto tree = f.finish();
  // The tokens are `x` and Eof. finish() bumps at Eof once more, so a repeated emission would show
  // up here as a third token.
  EXPECT_EQ(tree.node(NodeId{0}).token_count, 2u);
}

// Models a failed attempt at a shaped operation: state is saved, changed in every respect, then
// restored. The tokens are a, space, b, space, c, space, d, Eof.
TEST(ParserPrimitives, RewindDiscardsEventsDiagnosticsAndDepth) {
  Fixture f("a b c d");
  ASSERT_TRUE(f.parser.bump().has_value());
  // Recorded before the checkpoint, so this diagnostic must survive the rewind, while the later
  // one must vanish.
  f.parser.diagnostic();
  const auto checkpoint = f.parser.checkpoint();
  const auto events = f.parser.events().size();
  // Raises the depth to 2 with no matching leave, as an attempt abandoned inside two delimiters
  // would.
  f.parser.enter_delimiter();
  f.parser.enter_delimiter();
  const auto marker = f.parser.start();
  ASSERT_TRUE(f.parser.bump().has_value());
  ASSERT_TRUE(f.parser.bump().has_value());
  f.parser.diagnostic();
  // Completing the marker makes the discarded part a whole node, so the rewind has to drop
  // finished nodes as well as open ones.
  ASSERT_TRUE(f.parser.complete(marker, SyntaxKind::Error).has_value());
  // The two bumps since the checkpoint moved the parser from token 1 to token 3, which becomes the
  // farthest failure.
  f.parser.note_failure(f.parser.position());

  f.parser.rewind_shaped_operation(checkpoint);
  EXPECT_EQ(f.parser.position(), 1u);
  EXPECT_EQ(f.parser.events().size(), events);
  EXPECT_EQ(f.parser.diagnostics().size(), 1u);
  EXPECT_EQ(f.parser.delimiter_depth(), 0u);
  // The farthest failure survives the rewind: mismatch recovery reports it.
  EXPECT_EQ(f.parser.farthest_failure(), 3u);
  const auto tree = f.finish();
  // Only File is left: the Error node completed during the attempt has left no trace in the tree.
  EXPECT_EQ(tree.node_count(), 1u);
}

// Whether Eof was already emitted is part of the restored state. If it stayed set after the
// rewind, the bump at Eof in finish() would add nothing and the tree would lack its last token.
TEST(ParserPrimitives, RewindPastEofAllowsEmittingItAgain) {
  Fixture f("a");
  const auto checkpoint = f.parser.checkpoint();
  ASSERT_TRUE(f.parser.bump().has_value());
  ASSERT_TRUE(f.parser.bump().has_value());  // Eof
  f.parser.rewind_shaped_operation(checkpoint);
  const auto tree = f.finish();
  EXPECT_EQ(tree.node(NodeId{0}).token_count, 2u);
}

// Lookahead counts from 0 over non-trivia tokens and leaves the position alone. Here 0 is `x`, 1
// the invalid byte and 2 Eof; anything beyond is nullopt, so Eof is a real answer and not the sign
// of having run out.
TEST(ParserPrimitives, NthNontriviaLooksPastTrivia) {
  Fixture f("  // c\n x\xff");
  EXPECT_EQ(f.parser.nth_nontrivia(0), TokenKind::BareIdentifier);
  EXPECT_EQ(f.parser.position(), 0u);
  EXPECT_EQ(f.parser.nth_nontrivia_text(0), "x");
  EXPECT_EQ(f.parser.nth_nontrivia(1), TokenKind::Invalid);
  // Invalid UTF-8 has no text.
  EXPECT_EQ(f.parser.nth_nontrivia_text(1), std::nullopt);
  EXPECT_EQ(f.parser.nth_nontrivia(2), TokenKind::Eof);
  EXPECT_EQ(f.parser.nth_nontrivia(3), std::nullopt);
  EXPECT_EQ(f.parser.nth_nontrivia_text(3), std::nullopt);
  // Unlike the lookahead functions, current_text() does not skip trivia and returns the leading
  // whitespace itself.
  EXPECT_EQ(f.parser.current_text(), "  ");
  ASSERT_TRUE(f.parser.trivia().has_value());
  EXPECT_EQ(f.parser.current(), TokenKind::BareIdentifier);
  ASSERT_TRUE(f.parser.bump().has_value());
  // The parser is now on the invalid byte. current_text() gives an empty string for it, where
  // nth_nontrivia_text() gives nullopt.
  EXPECT_EQ(f.parser.current_text(), "");
  f.finish();
}

// The debug texts are what diagnostic_summary() prints, so the expected strings of the grammar
// cases depend on them. A detail appears in parentheses; the configured depth bound and
// SyntaxLimit::None add none.
TEST(ParseDiagnosticKindText, DebugTexts) {
  struct Case {
    ParseDiagnosticKind kind;
    std::string_view text;
  };
  const Case cases[] = {
      {ParseDiagnosticKind::Syntax, "Syntax"},
      {ParseDiagnosticKind::UnknownCustomOperation, "UnknownCustomOperation"},
      {ParseDiagnosticKind::ShapeMismatch(dialect::OperationShape::FuncLike),
       "ShapeMismatch(FuncLike)"},
      {ParseDiagnosticKind::ShapeMismatch(dialect::OperationShape::AttrFirstOptionalTypedOperands),
       "ShapeMismatch(AttrFirstOptionalTypedOperands)"},
      {ParseDiagnosticKind::ShapeMismatch(dialect::OperationShape::RegionClauses),
       "ShapeMismatch(RegionClauses)"},
      {ParseDiagnosticKind::FormatMismatch, "FormatMismatch"},
      {ParseDiagnosticKind::ProgressLimit, "ProgressLimit"},
      {ParseDiagnosticKind::DepthLimit, "DepthLimit"},
      {ParseDiagnosticKind::DepthLimitAt(DepthBound::Configured), "DepthLimit"},
      {ParseDiagnosticKind::DepthLimitAt(DepthBound::RegionCap), "DepthLimit(RegionCap)"},
      {ParseDiagnosticKind::DepthLimitAt(DepthBound::NestingCap), "DepthLimit(NestingCap)"},
      {ParseDiagnosticKind::DepthLimitAt(DepthBound::Stack), "DepthLimit(Stack)"},
      {ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::None), "Syntax"},
      {ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::PayloadBytes), "Syntax(PayloadBytes)"},
      {ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::NumericLiteralBytes),
       "Syntax(NumericLiteralBytes)"},
      {ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::PayloadDepth), "Syntax(PayloadDepth)"},
      {ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::TypeNesting), "Syntax(TypeNesting)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_text(c.kind), c.text);
  }
  // The default details compare equal to the plain constants, so code that tests for plain
  // DepthLimit matches the configured bound but not the others.
  EXPECT_EQ(ParseDiagnosticKind::DepthLimitAt(DepthBound::Configured),
            ParseDiagnosticKind::DepthLimit);
  EXPECT_NE(ParseDiagnosticKind::DepthLimitAt(DepthBound::Stack), ParseDiagnosticKind::DepthLimit);
  // tag() leaves out the detail. Use it to ask for any depth limit, since equality also compares
  // which bound was hit.
  EXPECT_EQ(ParseDiagnosticKind::DepthLimitAt(DepthBound::Stack).tag(),
            ParseDiagnosticKind::Tag::DepthLimit);
  EXPECT_NE(ParseDiagnosticKind::ShapeMismatch(dialect::OperationShape::FuncLike),
            ParseDiagnosticKind::ShapeMismatch(dialect::OperationShape::CallLike));
  EXPECT_EQ(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::None), ParseDiagnosticKind::Syntax);
  EXPECT_NE(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::PayloadBytes),
            ParseDiagnosticKind::Syntax);
  EXPECT_EQ(ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::TypeNesting).tag(),
            ParseDiagnosticKind::Tag::Syntax);
}

// Each bound its own text: a limit the caller set, a bound of the grammar
// that no limit lifts, or the thread's stack.
TEST(ParseDiagnosticKindText, DepthLimitMessages) {
  struct Case {
    DepthBound bound;
    std::string_view text;
  };
  const Case cases[] = {
      {.bound = DepthBound::Configured, .text = "delimiter nesting depth limit exceeded"},
      {.bound = DepthBound::RegionCap, .text = "regions nest deeper than 1024 levels"},
      {.bound = DepthBound::NestingCap, .text = "attributes and types nest deeper than 704 levels"},
      {.bound = DepthBound::Stack, .text = "nesting too deep for the thread's stack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(depth_limit_message(c.bound), c.text);
  }
}

// A Syntax diagnostic of an exceeded limit names the limit with the value it
// was read with; the type grammar's bound is fixed.
TEST(ParseDiagnosticKindText, SyntaxLimitMessages) {
  struct Case {
    SyntaxLimit limit;
    std::string_view text;
  };
  // The three values differ, so a message that read the wrong limit would show the wrong number.
  const GrammarLimits limits{
      .max_delimiter_depth = 7, .max_payload_bytes = 12, .max_numeric_literal_bytes = 5};
  const Case cases[] = {
      {.limit = SyntaxLimit::None, .text = "invalid syntax"},
      {.limit = SyntaxLimit::PayloadBytes,
       .text = "payload exceeds max_payload_bytes limit of 12 bytes"},
      {.limit = SyntaxLimit::NumericLiteralBytes,
       .text = "numeric literal exceeds max_numeric_literal_bytes limit of 5 bytes"},
      {.limit = SyntaxLimit::PayloadDepth,
       .text = "payload nesting exceeds max_delimiter_depth limit of 7"},
      {.limit = SyntaxLimit::TypeNesting, .text = "types nest deeper than 64 levels"},
  };
  // TypeNesting prints 64 although the configured delimiter depth is 7, because its text does not
  // draw on the limits passed in.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(syntax_message(c.limit, limits), c.text);
  }
}

// The errors are built by hand, so no huge source or file is needed. 4294967296 is 2^32, exactly 4
// GiB.
TEST(ParseFileErrorText, DisplayTexts) {
  struct Case {
    ParseFileError error;
    // Owns its text, unlike the string_view fields of the other tables, because one expected
    // message is concatenated at run time and a view of that temporary would dangle.
    std::string text;
  };
  const Case cases[] = {
      {ParseFileError{ParseFileError::Source{source::SourceError{{.len = 4294967296}}}},
       "invalid source: source length 4294967296 exceeds the 4 GiB limit"},
      {ParseFileError{ParseFileError::Syntax{representation::CompactError::InvalidMarker}},
       "syntax tree construction failed: invalid syntax tree: " +
           std::string(representation::compact_error_text(
               representation::CompactError::InvalidMarker))},
      {ParseFileError{ParseFileError::FileSize{.size = 10, .limit = 4}},
       "file size 10 exceeds limit 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
  }
}

// Goes through the public entry point, from bytes to a ParsedFile that carries its source, its
// syntax and the limits it was read with.
TEST(ParsedFileParse, UsesDefaultsAndTheEmptyRegistry) {
  const std::string_view text = "foo.bar %a\n\"t.o\"() : () -> ()\n";
  const auto file = ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->limits, ParseLimits{});
  EXPECT_EQ(file->source.text(), text);
  // The unknown operation on the first line is the sole complaint. Recovery stops before the
  // second line, whose generic operation parses without needing a registry.
  ASSERT_EQ(file->syntax.diagnostics.size(), 1u);
  EXPECT_EQ(file->syntax.diagnostics[0].kind, ParseDiagnosticKind::UnknownCustomOperation);
  EXPECT_TRUE(file->syntax.lexer_diagnostics.empty());
  EXPECT_TRUE(file->syntax.tree->verify().has_value());
}

// Lexer and parser diagnostics live in separate lists, so a caller that reads only `diagnostics`
// would miss the complaint about the trailing control character.
TEST(ParsedFileParse, KeepsLexerDiagnostics) {
  const std::string_view text = "\"t.o\"() : () -> () \x01";
  const auto file = ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->syntax.lexer_diagnostics.empty());
}

}  // namespace
}  // namespace kavrel::parser::testing
