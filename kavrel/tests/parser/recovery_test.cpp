// Recovery of custom operations that the registry does not describe, and
// the look-ahead predicates that decide where such an operation ends.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "parse_test_support.hpp"
#include "parser/grammar/parser.hpp"

namespace kavrel::parser::testing {
namespace {

// One row of the table below. The outline lists the top-level nodes in source order, with children
// in parentheses and `!` after a node flagged as an error. A diagnostic is written as its kind,
// `@` and the offset in the input, counted from 0: in `%r:2 = foo.bar %a#1` the operation's name
// starts at 7, so that row expects UnknownCustomOperation@7.
struct RecoveryCase {
  std::string_view name;
  std::string_view input;
  std::string_view outline;
  std::string_view diagnostics;
  // A row that sets no depth gets 64, far above its own nesting; the two rows about the limit
  // lower it to 2 and 1. With 2, the groups of `((((x))))` open at 8, 9, 10 and 11, and the third
  // one, at 10, is reported and passed whole, so the one at 11 gets no report.
  std::size_t max_delimiter_depth = 64;
};

// Operands become nodes while the recovery is outside delimiters and before the top-level colon,
// so `foo.bar (%a, %b) [%c]` gives a node without children. Where the operation ends depends on
// the next tokens: in `foo.bar %a to %b` the word at 11 is taken as the name of a new operation,
// which is why that row expects a second UnknownCustomOperation@11.
const RecoveryCase RECOVERY_CASES[] = {
    {.name = "unknown operation ends at a generic operation on the next line",
     .input = "foo.bar %a, %b : i32\n\"t.o\"() : () -> ()",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse)) "
                "Operation(FunctionType)",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "results belong to the unparsed operation",
     .input = "%r:2 = foo.bar %a#1 : i32",
     .outline = "UnparsedCustomOperation!(Result(ResultGroup(ResultNumber)) Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@7"},
    {.name = "ends before the closing brace of the enclosing region",
     .input = "\"t.r\"() ({ foo.bar %a }) : () -> ()",
     .outline = "Operation(Region(Block(UnparsedCustomOperation!(Operand(OperandUse)))) "
                "FunctionType)",
     .diagnostics = "UnknownCustomOperation@11"},
    {.name = "ends before an unmatched closing parenthesis",
     .input = "foo.bar %a ) \"t.o\"() : () -> ()",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse)) Error! Operation(FunctionType)",
     .diagnostics = "UnknownCustomOperation@0 Syntax@11"},
    {.name = "brace opening with a block label is a region",
     .input = "foo.bar {\n^bb0:\n  \"t.o\"() : () -> ()\n}",
     .outline = "UnparsedCustomOperation!(Region(Block(BlockLabel Operation(FunctionType))))",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "brace holding an operation is a region",
     .input = "foo.bar %a {\n  t.yield %a\n}",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse) "
                "Region(Block(UnparsedCustomOperation!(Operand(OperandUse)))))",
     .diagnostics = "UnknownCustomOperation@0 UnknownCustomOperation@15"},
    {.name = "braces followed by a colon are an attribute dictionary",
     .input = "foo.bar {attr = 1} : i32",
     .outline = "UnparsedCustomOperation!(AttributeDict)",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "braces without a colon after them are plain tokens",
     .input = "foo.bar {x} %a",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "a successor and its operands belong to the operation",
     .input = "\"t.r\"() ({\n  foo.br ^bb1(%a : i32)\n^bb1(%b: i32):\n  foo.ret\n}) : () -> ()",
     .outline = "Operation(Region(Block(UnparsedCustomOperation!) "
                "Block(BlockLabel(BlockArgumentList(BlockArgument(IntegerType))) "
                "UnparsedCustomOperation!)) FunctionType)",
     .diagnostics = "UnknownCustomOperation@13 UnknownCustomOperation@52"},
    {.name = "successors on lines of their own belong to the operation",
     .input = "\"t.r\"() ({\n  foo.br %c,\n  ^bb1(%a : i32),\n  ^bb2\n^bb1(%b: i32):\n  foo.ret\n"
              "^bb2:\n  foo.ret\n}) : () -> ()",
     .outline = "Operation(Region(Block(UnparsedCustomOperation!(Operand(OperandUse))) "
                "Block(BlockLabel(BlockArgumentList(BlockArgument(IntegerType))) "
                "UnparsedCustomOperation!) Block(BlockLabel UnparsedCustomOperation!)) FunctionType)",
     .diagnostics =
         "UnknownCustomOperation@13 UnknownCustomOperation@66 UnknownCustomOperation@82"},
    {.name = "a label on the successor's line ends the operation",
     .input = "\"t.r\"() ({\n  foo.br ^bb1 ^bb1:\n  foo.ret\n}) : () -> ()",
     .outline = "Operation(Region(Block(UnparsedCustomOperation!) Block(BlockLabel "
                "UnparsedCustomOperation!)) FunctionType)",
     .diagnostics = "UnknownCustomOperation@13 UnknownCustomOperation@33"},
    {.name = "percent identifier after the top-level colon stays plain",
     .input = "foo.bar %a : %b",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "percent identifiers inside delimiters stay plain",
     .input = "foo.bar (%a, %b) [%c]",
     .outline = "UnparsedCustomOperation!",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "a bare name on a new line starts the next operation",
     .input = "foo.bar %a\nfoo.baz %b",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse)) "
                "UnparsedCustomOperation!(Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@0 UnknownCustomOperation@11"},
    {.name = "attributes keyword on a new line does not stop",
     .input = "foo.bar %a\n  attributes {x = 1}",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "results with a quoted name stop the recovery on the same line",
     .input = "foo.bar %a %r = \"t.o\"() : () -> ()",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse)) "
                "Operation(Result(ResultGroup) FunctionType)",
     .diagnostics = "UnknownCustomOperation@0"},
    {.name = "results with a bare name stop the recovery only after a line break",
     .input = "foo.bar %a\n%r = foo.baz %b",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse)) "
                "UnparsedCustomOperation!(Result(ResultGroup) Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@0 UnknownCustomOperation@16"},
    {.name = "a dotted name right after a region starts the next operation",
     .input = "foo.bar {\n^bb0:\n} foo.baz",
     .outline = "UnparsedCustomOperation!(Region(Block(BlockLabel))) UnparsedCustomOperation!",
     .diagnostics = "UnknownCustomOperation@0 UnknownCustomOperation@18"},
    {.name = "a bare word between two values stops",
     .input = "foo.bar %a to %b",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse)) "
                "UnparsedCustomOperation!(Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@0 UnknownCustomOperation@11"},
    {.name = "a group past the depth limit is reported once and passed whole",
     .input = "foo.bar ((((x)))) \"t.o\"() : () -> ()",
     .outline = "UnparsedCustomOperation! Operation(FunctionType)",
     .diagnostics = "UnknownCustomOperation@0 DepthLimit@10",
     .max_delimiter_depth = 2},
    {.name = "each group past the depth limit is reported",
     .input = "foo.bar ((x) [[y]] <<z>>) {a = 1} : i32\n\"t.o\"() : () -> ()",
     .outline = "UnparsedCustomOperation!(AttributeDict) Operation(FunctionType)",
     .diagnostics = "UnknownCustomOperation@0 DepthLimit@9 DepthLimit@13 DepthLimit@19",
     .max_delimiter_depth = 1},
    {.name = "unmatched brace runs to the end",
     .input = "foo.bar { x",
     .outline = "UnparsedCustomOperation!",
     .diagnostics = "UnknownCustomOperation@0"},
};

TEST(Recovery, Cases) {
  for (const auto& c : RECOVERY_CASES) {
    SCOPED_TRACE(std::string(c.name));
    const auto parsed = parse(c.input, GrammarLimits{.max_delimiter_depth = c.max_delimiter_depth});
    expect_sound(parsed);
    EXPECT_EQ(outline(parsed), c.outline);
    EXPECT_EQ(diagnostic_summary(parsed), c.diagnostics);
  }
}

// The unparsed node ends right before the generic operation's name: the line
// break belongs to it, the next operation starts at its quoted name.
TEST(Recovery, UnparsedNodeKeepsTheLineBreak) {
  const std::string_view text = "foo.bar %a, %b : i32\n\"t.o\"() : () -> ()";
  const auto parsed = parse(text);
  expect_sound(parsed);
  const auto& tree = parsed.tree();
  // Node 0 is the root and nodes are numbered in preorder, so node 1 is the first top-level
  // operation. The ASSERT checks stop the test before a missing node or an empty range is read.
  ASSERT_GE(tree.node_count(), 2u);
  ASSERT_EQ(tree.node(NodeId{1}).kind, SyntaxKind::UnparsedCustomOperation);
  const auto range = tree.text_range(NodeId{1});
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(parsed.source.slice(*range), "foo.bar %a, %b : i32\n");
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 1u);
  EXPECT_EQ(parsed.source.slice(parsed.syntax.diagnostics[0].range), "foo.bar");
  EXPECT_EQ(count_kind(parsed, SyntaxKind::Operation), 1u);
}

// Many unknown operations with long result lists and unmatched braces stay
// linear: this input would take minutes with a rescan per token.
TEST(Recovery, LongInputsStayLinear) {
  // One operation gets 200000 operands, 800000 characters on a single line, and 20000 more lines
  // hold three parentheses that never close. Looking along the operand list again from each value,
  // or searching for a closer from each line to the end of the text, would grow with the square of
  // these counts.
  std::string text = "foo.bar ";
  for (int i = 0; i < 200000; ++i) text += "%a, ";
  text += "\n";
  for (int i = 0; i < 20000; ++i) text += "foo.bar { ((( }\n";
  const auto parsed = parse(text);
  expect_sound(parsed);
  // The lines with braces hold no value names, so the count must be exactly that of the first
  // loop.
  EXPECT_EQ(count_kind(parsed, SyntaxKind::Operand), 200000u);
}

// A failed custom-form attempt is undone; only the mismatch remains, at the
// farthest failure and related to the operation's name.
TEST(Recovery, MismatchRewindsAndRecovers) {
  struct Case {
    std::string_view name;
    bool shape;
    // Tokens the failed attempt passes before giving up.
    int attempt_tokens;
    std::string_view failure_text;
    std::string_view diagnostic;
  };
  // Whitespace is a token of its own: `foo.bar %a, %b` has the name at index 0, a space at 1, `%a`
  // at 2 and the comma at 3. Passing three tokens therefore leaves the attempt at the comma, and
  // passing two leaves it at `%a`.
  const Case cases[] = {
      {.name = "shape", .shape = true, .attempt_tokens = 3, .failure_text = ",",
       .diagnostic = "ShapeMismatch(BinaryOperands)"},
      {.name = "format", .shape = false, .attempt_tokens = 2, .failure_text = "%a",
       .diagnostic = "FormatMismatch"},
      // A failure recorded past the end is reported at the Eof token.
      {.name = "past the end", .shape = false, .attempt_tokens = 100, .failure_text = "",
       .diagnostic = "FormatMismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ParserFixture f("foo.bar %a, %b");
    const auto marker = f.parser.start();
    // The checkpoint is taken after the operation's marker is opened, so rewinding drops what the
    // attempt adds but keeps the marker for the recovered node. The lines that follow leave traces
    // of several sorts to undo: a raised delimiter depth, consumed tokens, a stray diagnostic and
    // a completed Error node.
    const auto checkpoint = f.parser.checkpoint();
    f.parser.enter_delimiter();
    const auto attempt = f.parser.start();
    // The Eof check is what ends the third case, which asks for 100 tokens of a much shorter
    // input.
    for (int i = 0; i < c.attempt_tokens && !f.parser.at(lexer::TokenKind::Eof); ++i) {
      ASSERT_TRUE(f.parser.bump().has_value());
    }
    f.parser.diagnostic();
    ASSERT_TRUE(f.parser.complete(attempt, SyntaxKind::Error).has_value());
    // The third case adds 50 to a position already at Eof, so the recorded failure is an index
    // past the last token.
    f.parser.note_failure(f.parser.position() + (c.attempt_tokens == 100 ? 50 : 0));

    if (c.shape) {
      ASSERT_TRUE(f.parser
                      .recover_shape_mismatch(marker, dialect::OperationShape::BinaryOperands,
                                              checkpoint)
                      .has_value());
    } else {
      ASSERT_TRUE(f.parser.recover_format_mismatch(marker, checkpoint).has_value());
    }
    // No call here leaves the delimiter entered above, so a depth of 0 comes from the rewind
    // alone.
    EXPECT_EQ(f.parser.delimiter_depth(), 0u);
    ASSERT_EQ(f.parser.diagnostics().size(), 1u);
    const auto& d = f.parser.diagnostics()[0];
    EXPECT_EQ(debug_text(d.kind), c.diagnostic);
    EXPECT_EQ(f.source.slice(d.range), c.failure_text);
    ASSERT_TRUE(d.related.has_value());
    EXPECT_EQ(f.source.slice(*d.related), "foo.bar");
    const auto tree = f.finish();
    // Six nodes are the root 0, the unparsed operation 1, an Operand 2 with its use 3, and an
    // Operand 4 with its use 5. An Error node left over from the attempt would make seven.
    ASSERT_EQ(tree.node_count(), 6u);
    EXPECT_EQ(tree.node(NodeId{1}).kind, SyntaxKind::UnparsedCustomOperation);
    EXPECT_EQ(tree.node(NodeId{1}).error, 1);
    EXPECT_EQ(tree.node(NodeId{2}).kind, SyntaxKind::Operand);
    EXPECT_EQ(tree.node(NodeId{4}).kind, SyntaxKind::Operand);
  }
}

// ---- Look-ahead predicates ----------------------------------------------

struct Lookahead {
  // The order of these members matters: C++ initialises members as they are declared, the lexer
  // needs the source, and the parser is built from both the tokens and the text.
  source::Source source;
  lexer::Lexed lexed;
  grammar::Parser parser;

  explicit Lookahead(std::string_view text)
      : source(*source::Source::create(text)),
        lexed(lexer::lex(source)),
        parser(lexed.tokens, source.text(), empty_registry(), {}) {}

  // Moves to the first token whose text is `text`.
  void move_to(std::string_view text) {
    // An empty text matches no token before the end, so it moves the parser to Eof. Equal tokens
    // are not told apart; the first one is found.
    while (!parser.at(lexer::TokenKind::Eof) && parser.token_text(parser.position()) != text) {
      ASSERT_TRUE(parser.bump().has_value());
    }
  }
};

// Each input is asked about twice, first with just a quoted name allowed after `=`, then with a
// bare dotted one too, so `%a, %b:2 = t.o` answers no and then yes. A dangling comma, a word in
// place of the result count or a number after `=` answers no both times. Position 0 afterwards
// shows that looking ahead consumes nothing.
TEST(Recovery, ResultAssignmentStartsOperation) {
  struct Case {
    std::string_view input;
    bool quoted_only;
    bool allow_bare;
  };
  const Case cases[] = {
      {.input = "%a, %b:2 = \"t.o\"", .quoted_only = true, .allow_bare = true},
      {.input = "%a, %b:2 = t.o", .quoted_only = false, .allow_bare = true},
      {.input = "%a // c\n , %b : 2 = \"x\"", .quoted_only = true, .allow_bare = true},
      {.input = "%a : x = \"t.o\"", .quoted_only = false, .allow_bare = false},
      {.input = "%a, = \"t.o\"", .quoted_only = false, .allow_bare = false},
      {.input = "%a = 1", .quoted_only = false, .allow_bare = false},
      {.input = "%a", .quoted_only = false, .allow_bare = false},
      {.input = "x = \"t.o\"", .quoted_only = false, .allow_bare = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    Lookahead look(c.input);
    EXPECT_EQ(look.parser.result_assignment_starts_operation(false), c.quoted_only);
    EXPECT_EQ(look.parser.result_assignment_starts_operation(true), c.allow_bare);
    EXPECT_EQ(look.parser.position(), 0u);
  }
}

// The parser stands at the opening brace and the first tokens inside decide. A name followed by
// `=` is a key, so `{ t.yield }` is a region but `{ a.b = 1 }` is not. A lone word without a dot,
// empty braces and a brace that never closes are no regions either.
TEST(Recovery, RegionShapedBody) {
  struct Case {
    std::string_view input;
    bool region;
  };
  const Case cases[] = {
      {.input = "{ %a = x }", .region = true},
      {.input = "{ ^bb0: }", .region = true},
      {.input = "{ \"t.o\"() }", .region = true},
      {.input = "{ \"key\" = 1 }", .region = false},
      {.input = "{ t.yield }", .region = true},
      {.input = "{ key = 1 }", .region = false},
      {.input = "{ a.b = 1 }", .region = false},
      {.input = "{ key }", .region = false},
      {.input = "{ }", .region = false},
      {.input = "{", .region = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    Lookahead look(c.input);
    EXPECT_EQ(look.parser.region_shaped_body(), c.region);
  }
}

// The caller says whether a line was crossed; it is not found from the text. The first case passes
// true for `x %a`, though both stand on one line, and the value then counts as a start. Without a
// line break a value needs an assignment behind it, as in `%r = t.o`, and a string needs a
// parenthesis, as in `"t.o" (`.
TEST(Recovery, ShapedOperationBoundary) {
  struct Case {
    std::string_view input;
    std::string_view at;
    bool crossed_line;
    bool boundary;
  };
  const Case cases[] = {
      {.input = "x %a", .at = "%a", .crossed_line = true, .boundary = true},
      {.input = "x ^bb1", .at = "^bb1", .crossed_line = false, .boundary = true},
      {.input = "x }", .at = "}", .crossed_line = false, .boundary = true},
      {.input = "x", .at = "", .crossed_line = false, .boundary = true},
      {.input = "x \"t.o\" (", .at = "\"t.o\"", .crossed_line = false, .boundary = true},
      {.input = "x \"str\" : i32", .at = "\"str\"", .crossed_line = false, .boundary = false},
      {.input = "x %r = t.o", .at = "%r", .crossed_line = false, .boundary = true},
      {.input = "x %r, %s", .at = "%r", .crossed_line = false, .boundary = false},
      {.input = "x : i32", .at = ":", .crossed_line = false, .boundary = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    Lookahead look(c.input);
    look.move_to(c.at);
    EXPECT_EQ(look.parser.shaped_operation_boundary(c.crossed_line), c.boundary);
  }
}

// The question covers the trivia between a start token and the current one. In `a\nb c` the tokens
// are `a` 0, the break 1, `b` 2, a space 3 and `c` 4, so from 2 to `c` no line is crossed. In `a
// b\nc` the break lies behind `b` and does not count.
TEST(Recovery, TriviaCrossesLine) {
  struct Case {
    std::string_view input;
    std::string_view at;
    // Without a start, the question is asked from the current position.
    std::optional<std::uint32_t> from;
    bool crossed;
  };
  const Case cases[] = {
      {.input = "a\n  b", .at = "b", .from = std::nullopt, .crossed = true},
      {.input = "a   b", .at = "b", .from = std::nullopt, .crossed = false},
      // A line comment holds no line feed; the whitespace after it does.
      {.input = "a // c\nb", .at = "b", .from = std::nullopt, .crossed = true},
      {.input = "a // c\nb", .at = "b", .from = 0, .crossed = true},
      {.input = "a b\nc", .at = "b", .from = 0, .crossed = false},
      {.input = "a\nb c", .at = "c", .from = 2, .crossed = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    Lookahead look(c.input);
    look.move_to(c.at);
    // Passing the current position as the start asks about the trivia directly before it: at `b`
    // in `a\n  b` the break just passed still counts.
    EXPECT_EQ(look.parser.trivia_crosses_line(c.from.value_or(look.parser.position())),
              c.crossed);
  }
}

}  // namespace
}  // namespace kavrel::parser::testing
