// The file loop, the generic operation form, regions, blocks and aliases.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "parse_test_support.hpp"

namespace kavrel::parser::testing {
namespace {

// Feeds short texts and generated deep nestings to the operation grammar and compares the
// resulting tree and diagnostics with expected values. The table drives one test: each entry's
// input goes through parse(), expect_sound() checks losslessness and tree invariants, and
// outline() and diagnostic_summary() turn the result into strings that are compared with the
// entry. The remaining tests inspect nodes, token counts or diagnostic kinds directly, for facts
// the outline hides, such as token ownership. Nesting tests share nested_regions() and vary only
// its depth and the GrammarLimits passed to parse().
struct GrammarCase {
  std::string_view name;
  std::string_view input;
  // Node outline without the File node (see outline()).
  std::string_view outline;
  // Debug text and start offset of each parse diagnostic, in order.
  std::string_view diagnostics;
  // Only the first diagnostics are this case's concern.
  bool diagnostics_prefix_only = false;
};

// Offsets count bytes from the start of the input and point at the token where parsing got stuck,
// after any trivia. In `%a: = ...` the name takes 0 and 1, the colon 2 and the space 3, so the
// missing integer is reported at the `=`, Syntax@4. Several entries at one offset mean that
// several expectations failed without a token being consumed. A `!` in an outline marks that
// node's own flag, so an erroneous child does not imply a flagged parent: a stray token gives
// `Block(Error!)`.
const GrammarCase GRAMMAR_CASES[] = {
    {.name = "empty input", .input = "", .outline = "", .diagnostics = ""},
    {.name = "only trivia",
     .input = "// a comment\n\n  // another\n",
     .outline = "",
     .diagnostics = ""},
    {.name = "full generic operation",
     .input = "%0:2 = \"test.op\"(%a, %b#1) [^bb1] <{p = 1}> ({}) {attr = 2} : (i32, i32) -> "
              "(i32, i32) loc(unknown)",
     .outline = "Operation(Result(ResultGroup(ResultNumber)) Operand(OperandUse) "
                "Operand(OperandUse) SuccessorList(Successor) PropertyDict Region(Block) "
                "AttributeDict FunctionType TrailingLocation)",
     .diagnostics = ""},
    {.name = "several result groups",
     .input = "%a, %b:3 = \"t.o\"() : () -> ()",
     .outline = "Operation(Result(ResultGroup ResultGroup(ResultNumber)) FunctionType)",
     .diagnostics = ""},
    {.name = "result number without integer",
     .input = "%a: = \"t.o\"() : () -> ()",
     .outline = "Operation(Result(ResultGroup(ResultNumber!)) FunctionType)",
     .diagnostics = "Syntax@4"},
    {.name = "comma after results not followed by a result",
     .input = "%a, = \"t.o\"() : () -> ()",
     .outline = "Operation(Result(ResultGroup) FunctionType)",
     .diagnostics = "Syntax@4"},
    {.name = "results followed by a colon",
     .input = "%0 = : () -> ()",
     .outline = "Operation(Result(ResultGroup) FunctionType)",
     .diagnostics = "Syntax@5 Syntax@5 Syntax@5"},
    {.name = "operand list with trailing comma and result index",
     .input = "\"t.o\"(%a, %b#1,) : () -> ()",
     .outline = "Operation(Operand(OperandUse) Operand(OperandUse) FunctionType)",
     .diagnostics = ""},
    {.name = "empty region holds one empty block",
     .input = "\"t.o\"() ({}) : () -> ()",
     .outline = "Operation(Region(Block) FunctionType)",
     .diagnostics = ""},
    {.name = "two regions with blocks and arguments",
     .input = "\"t.o\"() ({\n  \"t.a\"() : () -> ()\n^bb1(%x: i32, %y: index):\n  "
              "\"t.b\"() : () -> ()\n}, {^entry:\n}) : () -> ()",
     .outline = "Operation(Region(Block(Operation(FunctionType)) "
                "Block(BlockLabel(BlockArgumentList(BlockArgument(IntegerType) "
                "BlockArgument(IndexType))) Operation(FunctionType))) "
                "Region(Block(BlockLabel)) FunctionType)",
     .diagnostics = ""},
    {.name = "block arguments after a missing colon are all flagged",
     .input = "\"t.o\"() ({\n^bb0(%a i32, %b: i32):\n}) : () -> ()",
     .outline = "Operation(Region(Block(BlockLabel(BlockArgumentList!(BlockArgument!(IntegerType) "
                "BlockArgument!(IntegerType))))) FunctionType)",
     .diagnostics = "Syntax@19"},
    {.name = "stray token in a region",
     .input = "\"t.o\"() ({ 42 }) : () -> ()",
     .outline = "Operation(Region(Block(Error!)) FunctionType)",
     .diagnostics = "Syntax@11"},
    {.name = "unterminated region",
     .input = "\"t.o\"() ({ \"t.a\"() : () -> ()",
     .outline = "Operation(Region(Block(Operation(FunctionType))) FunctionType)",
     // The missing `}`, `)` and `:`; the function type adds its own.
     .diagnostics = "Syntax@29 Syntax@29 Syntax@29",
     .diagnostics_prefix_only = true},
    {.name = "successor arguments",
     .input = "\"t.br\"() [^bb1: (%a: i32), ^bb2] : () -> ()",
     .outline = "Operation(SuccessorList(Successor(SuccessorArguments(OperandUse IntegerType)) "
                "Successor) FunctionType)",
     .diagnostics = ""},
    {.name = "successor arguments as one list of values and one of types",
     .input = "\"t.br\"() [^bb1: (%a, %b#1 : i32, f32)] : () -> ()",
     .outline = "Operation(SuccessorList(Successor(SuccessorArguments(OperandUse OperandUse "
                "IntegerType FloatType))) FunctionType)",
     .diagnostics = ""},
    {.name = "successor arguments with a type per value",
     .input = "\"t.br\"() [^bb1: (%a : i32, %b : f32)] : () -> ()",
     .outline = "Operation(SuccessorList(Successor(SuccessorArguments(OperandUse IntegerType "
                "OperandUse FloatType))) FunctionType)",
     .diagnostics = ""},
    {.name = "successor arguments with fewer types than values",
     .input = "\"t.br\"() [^bb1: (%a, %b : i32)] : () -> ()",
     .outline = "Operation(SuccessorList!(Successor!(SuccessorArguments!(OperandUse OperandUse "
                "IntegerType))) FunctionType)",
     .diagnostics = "Syntax@29"},
    {.name = "successor colon without arguments",
     .input = "\"t.br\"() [^bb1:] : () -> ()",
     .outline = "Operation(SuccessorList!(Successor!(SuccessorArguments!)) FunctionType)",
     .diagnostics = "Syntax@15 Syntax@15"},
    {.name = "aliases",
     .input = "#a = 1\n!t = i32\n!u = type i32\n!f = (i32) -> i32\n",
     .outline = "AliasDefinition(IntegerAttribute) AliasDefinition(IntegerType) "
                "AliasDefinition(IntegerType) AliasDefinition(FunctionType)",
     .diagnostics = ""},
    {.name = "alias without equal sign",
     .input = "#a 1",
     .outline = "Error! Error!",
     .diagnostics = "Syntax@0 Syntax@3"},
    {.name = "file metadata",
     .input = "{-# dialect_resources: { x } #-}\n\"t.o\"() : () -> ()",
     .outline = "FileMetadata Operation(FunctionType)",
     .diagnostics = ""},
    {.name = "unterminated file metadata",
     .input = "{-# external_resources: {",
     .outline = "FileMetadata!",
     .diagnostics = "Syntax@25"},
    {.name = "bare name with the empty registry",
     .input = "test.op %a",
     .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
     .diagnostics = "UnknownCustomOperation@0"},
};

TEST(OperationGrammar, Cases) {
  for (const auto& c : GRAMMAR_CASES) {
    SCOPED_TRACE(std::string(c.name));
    const auto parsed = parse(c.input);
    // Runs for the malformed inputs too: recovery may flag or regroup tokens, but the token texts
    // must still join up to exactly the input.
    expect_sound(parsed);
    EXPECT_EQ(outline(parsed), c.outline);
    const std::string diagnostics = diagnostic_summary(parsed);
    if (c.diagnostics_prefix_only) {
      // substr() clamps its length, so a summary shorter than the expected prefix yields a failed
      // comparison instead of an exception. The text after the prefix is left unchecked, which
      // lets follow-up errors change without breaking the case.
      EXPECT_EQ(diagnostics.substr(0, c.diagnostics.size()), c.diagnostics);
    } else {
      EXPECT_EQ(diagnostics, c.diagnostics);
    }
  }
}

TEST(OperationGrammar, EmptyInputHoldsOnlyEof) {
  const auto parsed = parse("");
  expect_sound(parsed);
  // The File node exists even when there is nothing to parse, and it has index 0; outline() relies
  // on this when it starts at node 1.
  ASSERT_EQ(parsed.tree().node_count(), 1u);
  EXPECT_EQ(parsed.tree().node(NodeId{0}).kind, SyntaxKind::File);
  // Eof is a real token with empty text, so it counts here yet adds nothing to the text that
  // expect_sound() joins.
  ASSERT_EQ(parsed.tree().tokens().size(), 1u);
  EXPECT_EQ(parsed.tree().tokens()[0].kind, lexer::TokenKind::Eof);
}

// The Eof token is the File node's last token; the trivia before a
// top-level operation belongs to the File node.
TEST(OperationGrammar, TriviaBeforeOperationBelongsToFile) {
  // The two leading spaces form token 0, so the operation's string literal is token 1.
  const auto parsed = parse("  \"t.o\"() : () -> ()");
  expect_sound(parsed);
  const auto& tree = parsed.tree();
  ASSERT_GE(tree.node_count(), 2u);
  EXPECT_EQ(tree.node(NodeId{1}).kind, SyntaxKind::Operation);
  EXPECT_EQ(tree.node(NodeId{1}).first_token, 1u);
  // File spans every token, including the leading whitespace and the closing Eof, neither of which
  // belongs to the operation.
  EXPECT_EQ(tree.node(NodeId{0}).token_count, static_cast<std::uint32_t>(tree.tokens().size()));
}

// Builds `depth` operations, each the only content of the region around it; all openings come
// first, then all closings. Every opening is an 11-byte line with its `{` at column 9, which the
// offset arithmetic below depends on. Depth 0 gives an empty text.
std::string nested_regions(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "\"t.r\"() ({\n";
  for (std::size_t i = 0; i < depth; ++i) text += "}) : () -> ()\n";
  return text;
}

// Uses the default limits, under which 64 nested regions are accepted and the next one is refused.
TEST(OperationGrammar, DepthLimitAtTheSixtyFifthRegion) {
  const std::string text = nested_regions(65);
  const auto parsed = parse(text);
  expect_sound(parsed);
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 1u);
  const auto& d = parsed.syntax.diagnostics[0];
  EXPECT_EQ(d.kind, ParseDiagnosticKind::DepthLimit);
  // The 65th `{` opens the 65th line.
  const std::size_t line = 64 * std::string_view("\"t.r\"() ({\n").size();
  // 64 full lines of 11 bytes are 704, plus 9 for the column of the brace, so the diagnostic must
  // start at 713.
  EXPECT_EQ(d.range.start, line + 9);
  EXPECT_EQ(parsed.source.slice(d.range), "{");
  // Refusing a region does not drop the operation that owns it, so all 65 operations are still in
  // the tree.
  EXPECT_EQ(count_kind(parsed, SyntaxKind::Operation), 65u);
  // The innermost region passes its group as plain tokens, flagged.
  std::size_t flagged_regions = 0;
  // The loop variable has to stay a reference: the node's index is computed below from its address
  // within the array, which a copy would not have.
  for (const auto& node : parsed.tree().nodes()) {
    if (node.kind == SyntaxKind::Region && node.error) {
      ++flagged_regions;
      // Nodes are stored parent first, and subtree_end is the index just past the last descendant.
      // A value of own index plus one therefore means the node has no children.
      EXPECT_EQ(node.subtree_end, &node - parsed.tree().nodes().data() + 1);
    }
  }
  // The error flag stays on the refused region and does not spread to the 64 around it.
  EXPECT_EQ(flagged_regions, 1u);
}

// Pins both sides of the boundary: a depth equal to the limit passes, one more fails. With limit 1
// a single `({` is accepted, so the parenthesis around the region does not use up a level.
TEST(OperationGrammar, DelimiterDepthLimitIsExact) {
  struct LimitCase {
    std::size_t limit;
    std::size_t depth;
    std::size_t depth_diagnostics;
  };
  // A limit of 0 means that no region is allowed at all, not that the limit is switched off.
  const LimitCase cases[] = {
      {.limit = 1, .depth = 1, .depth_diagnostics = 0},
      {.limit = 1, .depth = 2, .depth_diagnostics = 1},
      {.limit = 7, .depth = 7, .depth_diagnostics = 0},
      {.limit = 7, .depth = 8, .depth_diagnostics = 1},
      {.limit = 0, .depth = 1, .depth_diagnostics = 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " / " + std::to_string(c.depth));
    const std::string text = nested_regions(c.depth);
    const auto parsed = parse(text, GrammarLimits{.max_delimiter_depth = c.limit});
    expect_sound(parsed);
    // Compares the total number of diagnostics, so a refused region must not cause follow-up
    // syntax errors when its closing tokens are reached.
    EXPECT_EQ(parsed.syntax.diagnostics.size(), c.depth_diagnostics);
    for (const auto& d : parsed.syntax.diagnostics) {
      EXPECT_EQ(d.kind, ParseDiagnosticKind::DepthLimit);
    }
  }
}

// Deep nesting far past the limit is handled without deep recursion.
TEST(OperationGrammar, VeryDeepNestingStaysBounded) {
  // At 25 bytes per level this is a 2.5 MB text. Since the refused group is passed as plain
  // tokens, the levels inside it are never parsed as regions and add no diagnostics of their own.
  const std::string text = nested_regions(100000);
  const auto parsed = parse(text);
  expect_sound(parsed);
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 1u);
  EXPECT_EQ(parsed.syntax.diagnostics[0].kind, ParseDiagnosticKind::DepthLimit);
}

// A limit far above any sane nesting still leaves the recursion bounded:
// regions past 1024 levels are refused like regions past the limit.
TEST(OperationGrammar, RegionNestingIsBoundedWhateverTheLimit) {
  const std::string text = nested_regions(100000);
  const auto parsed = parse(text, GrammarLimits{.max_delimiter_depth = SIZE_MAX});
  expect_sound(parsed);
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 1u);
  // The bound is part of the comparison: a plain DepthLimit, which stands for the configured
  // limit, would not be equal.
  EXPECT_EQ(parsed.syntax.diagnostics[0].kind,
            ParseDiagnosticKind::DepthLimitAt(DepthBound::RegionCap));
  // 1024 regions are entered, each holding one more operation. Together with the outermost one
  // that makes 1025, the last being the owner of the refused region.
  EXPECT_EQ(count_kind(parsed, SyntaxKind::Operation), 1025u);
}

TEST(OperationGrammar, ProgressGuardConsumesStuckTokens) {
  // A stray `)` at top level fits nothing: one Error node each, never a loop.
  const auto parsed = parse(") ) ]");
  expect_sound(parsed);
  EXPECT_EQ(outline(parsed), "Error! Error! Error!");
  // Only Syntax entries appear, without the ProgressLimit that ensure_progress() records, so the
  // tokens are consumed by ordinary error handling. The spaces at offsets 1 and 3 get no Error
  // node.
  EXPECT_EQ(diagnostic_summary(parsed), "Syntax@0 Syntax@2 Syntax@4");
}

}  // namespace
}  // namespace kavrel::parser::testing
