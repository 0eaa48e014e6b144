// Typed syntax views: navigation over the flat tree and the structural
// queries of operations, regions, blocks and successors.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "parse_test_support.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::parser::testing {
namespace {

using dialect::DialectRegistry;
using syntax::FileSyntax;
using syntax::OperationSyntax;

// The tests parse short sources and query the result through the typed views, which are made from
// a tree and a node id. Small helpers turn view results into plain values: id ranges become
// integer vectors, and optional ranges or nodes become source text or a placeholder. Most tests
// first check that the parse is sound, then take the first operation or walk all operations of the
// file, and compare what the views report. A view reads from the tree it was made from, so the
// parse result stays alive in the test while views are in use.
template <typename Range>
std::vector<std::uint32_t> ids(const Range& range) {
  std::vector<std::uint32_t> out;
  for (auto id : range) out.push_back(id.value());
  return out;
}

// Does for views what ids does for plain ids, by way of the node each view stands on. Many callers
// need only the size of the result.
template <typename Views>
std::vector<std::uint32_t> view_ids(const Views& views) {
  std::vector<std::uint32_t> out;
  for (const auto& view : views) out.push_back(view.node().value());
  return out;
}

// The first operation node of the file.
OperationSyntax first_operation(const Parsed& parsed) {
  // Returns from within the loop, so only the first element is ever looked at.
  for (auto op : FileSyntax(parsed.tree()).operations()) return op;
  ADD_FAILURE() << "no operation";
  // A value must be returned even without an operation, so the root node stands in. The failure is
  // already recorded by then, and the caller's own checks still run.
  return OperationSyntax(parsed.tree(), SyntaxTree::ROOT);
}

// An absent range becomes a visible placeholder, so one string comparison covers both presence and
// content.
std::string slice(const Parsed& parsed, std::optional<source::TextRange> range) {
  return range ? std::string(parsed.source.slice(*range)) : std::string("<none>");
}

// Hands the node's text range to the overload above, which keeps the placeholder the same for
// both.
std::string slice(const Parsed& parsed, std::optional<syntax::SyntaxNode> node) {
  return node ? slice(parsed, node->text_range()) : std::string("<none>");
}

TEST(SyntaxViews, Navigation) {
  const auto parsed = parse("\"t.a\"() ({\n  \"t.b\"() : () -> ()\n}) : () -> ()");
  expect_sound(parsed);
  const auto& tree = parsed.tree();
  // File, Operation t.a, Region, Block, Operation t.b, FunctionType..., FunctionType
  const auto file_children = ids(tree.children(NodeId{0}));
  // Asserted, not expected, because the next line indexes the vector.
  ASSERT_EQ(file_children.size(), 1u);
  EXPECT_EQ(file_children[0], 1u);
  // A subtree includes its own root, so the subtree of node 0 has as many entries as the whole
  // tree.
  EXPECT_EQ(ids(tree.subtree(NodeId{0})).size(), tree.node_count());
  const auto op_children = ids(tree.children(NodeId{1}));
  ASSERT_EQ(op_children.size(), 2u);
  EXPECT_EQ(tree.node(NodeId{op_children[0]}).kind, SyntaxKind::Region);
  EXPECT_EQ(tree.node(NodeId{op_children[1]}).kind, SyntaxKind::FunctionType);
  // Leaves have no children and a subtree of themselves; ids outside the
  // tree give empty sequences.
  const std::uint32_t leaf = tree.node_count() - 1;
  EXPECT_TRUE(ids(tree.children(NodeId{leaf})).empty());
  EXPECT_EQ(ids(tree.subtree(NodeId{leaf})), std::vector<std::uint32_t>{leaf});
  // The node count is the first id past the end, and the count plus 5 lies well beyond it, so both
  // the edge and a distant id are covered.
  EXPECT_TRUE(ids(tree.children(NodeId{tree.node_count()})).empty());
  EXPECT_TRUE(ids(tree.subtree(NodeId{tree.node_count() + 5})).empty());
  EXPECT_TRUE(ids(syntax::children_of_kind(tree, NodeId{tree.node_count()}, SyntaxKind::Region)).empty());
  EXPECT_EQ(ids(syntax::children_of_kind(tree, NodeId{1}, SyntaxKind::FunctionType)),
            std::vector<std::uint32_t>{op_children[1]});
  // The query spans the whole tree and finds the nested t.b as well as t.a, while children_of_kind
  // above stays with direct children.
  EXPECT_EQ(ids(syntax::typed(tree, SyntaxKind::Operation)).size(), 2u);
}

// The defaults equal the placeholder that slice returns for an absent part, so a row names only
// the parts its input has.
struct NameCase {
  std::string_view name;
  std::string_view input;
  std::string_view mnemonic;
  std::string_view symbol = "<none>";
  std::string_view visibility = "<none>";
  std::string_view function_results = "<none>";
};

TEST(SyntaxViews, OperationRanges) {
  const NameCase cases[] = {
      {.name = "generic name with results keeps its quotes",
       .input = "%0 = \"t.o\"() : () -> ()",
       .mnemonic = "\"t.o\""},
      {.name = "custom name",
       .input = "%0 = arith.addi %a, %b : i32",
       .mnemonic = "arith.addi"},
      {.name = "name missing after the equal sign",
       .input = "%0 = : () -> ()",
       .mnemonic = "<none>"},
      {.name = "results without an equal sign",
       .input = "%0 \"t.o\"() : () -> ()",
       .mnemonic = "<none>"},
      {.name = "function with visibility, symbol, two results and a body",
       .input = "func.func private @f(%a: i32) -> (i32, f32) {\n}",
       .mnemonic = "func.func",
       .symbol = "@f",
       .visibility = "private",
       .function_results = "-> (i32, f32)"},
      {.name = "function results end before the word attributes",
       .input = "func.func @g() -> i32 attributes {x} {\n}",
       .mnemonic = "func.func",
       .symbol = "@g",
       .function_results = "-> i32"},
      {.name = "function declaration without results",
       .input = "func.func @h(%a: i32)",
       .mnemonic = "func.func",
       .symbol = "@h"},
      {.name = "call takes its symbol from the SymbolReference node",
       .input = "func.call @callee::@nested(%a) : (i32) -> ()",
       .mnemonic = "func.call",
       .symbol = "@callee::@nested"},
      {.name = "module with a name",
       .input = "module @m {\n}",
       .mnemonic = "module",
       .symbol = "@m"},
      {.name = "an at-identifier inside the body is no leading symbol",
       .input = "module {\n  func.func @inner()\n}",
       .mnemonic = "module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The empty braces keep the default limits; the registry is passed for the rows in custom
    // form, such as func.func.
    const auto parsed = parse(c.input, {}, DialectRegistry::baseline());
    expect_sound(parsed);
    const auto op = first_operation(parsed);
    EXPECT_EQ(slice(parsed, op.mnemonic_range()), c.mnemonic);
    EXPECT_EQ(slice(parsed, op.leading_symbol_range()), c.symbol);
    EXPECT_EQ(slice(parsed, op.visibility_range()), c.visibility);
    // This query needs the source text besides the tree, and it has to be the text of the same
    // parse for the ranges to fit.
    EXPECT_EQ(slice(parsed, op.function_result_range(parsed.source.text())), c.function_results);
  }
}

TEST(SyntaxViews, OperationParts) {
  // One operation carries every part at once, so a query that picks up a neighbouring part shows.
  const auto parsed = parse(
      "%a, %b:2 = \"t.o\"(%x, %y#1)[^bb1, ^bb2:(%z : i32)] <{p = 1}> ({\n}) {q = 2} : "
      "(i32, i32) -> (i32, i32, i32) loc(unknown)");
  expect_sound(parsed);
  const auto op = first_operation(parsed);
  // Two result nodes stand for three values, since %b:2 is a single node. The function type
  // accordingly lists three results.
  EXPECT_EQ(view_ids(op.results()).size(), 2u);
  std::vector<std::string> operands;
  for (auto use : op.operands()) operands.push_back(slice(parsed, use.text_range()));
  EXPECT_EQ(operands, (std::vector<std::string>{"%x", "%y#1"}));
  std::vector<std::size_t> successor_arguments;
  for (auto successor : op.successors()) {
    successor_arguments.push_back(view_ids(successor.arguments()).size());
  }
  // In source order, ^bb1 has no arguments and ^bb2 has one, %z.
  EXPECT_EQ(successor_arguments, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(view_ids(op.regions()).size(), 1u);
  EXPECT_EQ(slice(parsed, op.properties()), "<{p = 1}>");
  EXPECT_EQ(slice(parsed, op.attributes()), "{q = 2}");
  EXPECT_EQ(slice(parsed, op.trailing_location()), "loc(unknown)");
  // The successor argument %z must not count as an argument of the operation itself.
  EXPECT_TRUE(op.arguments().empty());
}

TEST(SyntaxViews, FirstOfTwoDictionariesIsTheAttributes) {
  // The recovery of an unknown operation keeps both dictionaries.
  const auto parsed = parse("foo.bar {a = 1} : i32 {b = 2} : i32");
  expect_sound(parsed);
  const auto op = first_operation(parsed);
  // Makes sure that both dictionaries are direct children; with only one in the tree, the check
  // below would prove nothing about the choice.
  ASSERT_EQ(ids(syntax::children_of_kind(parsed.tree(), op.node(), SyntaxKind::AttributeDict))
                .size(),
            2u);
  EXPECT_EQ(slice(parsed, op.attributes()), "{a = 1}");
}

TEST(SyntaxViews, FileOperationsInPreorder) {
  // foo.bar stands between quoted operations to show that its recovery leaves the following t.b as
  // an operation of its own.
  const auto parsed = parse(
      "\"t.a\"() ({\n  foo.bar %x\n  \"t.b\"() ({\n    \"t.c\"() : () -> ()\n  }) : () -> ()\n"
      "}) : () -> ()\n\"t.d\"() : () -> ()");
  expect_sound(parsed);
  std::vector<std::string> names;
  for (auto op : FileSyntax(parsed.tree()).operations()) {
    names.push_back(slice(parsed, op.mnemonic_range()));
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"\"t.a\"", "foo.bar", "\"t.b\"", "\"t.c\"", "\"t.d\""}));
  // The regions of t.a and t.b, one inside the other, so the file view reaches nested regions too.
  EXPECT_EQ(view_ids(FileSyntax(parsed.tree()).regions()).size(), 2u);
}

TEST(SyntaxViews, BlocksAndArguments) {
  // The operations before the first label form a block without a label, which has no arguments;
  // ^bb1 follows with two.
  const auto parsed = parse(
      "\"t.r\"() ({\n  \"t.x\"() : () -> ()\n^bb1(%a: i32, %b: f32):\n  \"t.y\"() : () -> ()\n"
      "}) : () -> ()");
  expect_sound(parsed);
  const auto op = first_operation(parsed);
  std::vector<std::size_t> arguments;
  for (auto region : op.regions()) {
    for (auto block : region.blocks()) arguments.push_back(view_ids(block.arguments()).size());
  }
  EXPECT_EQ(arguments, (std::vector<std::size_t>{0, 2}));
}

TEST(SyntaxViews, FunctionArgumentsAndSuccessorArguments) {
  const auto parsed =
      parse("func.func @f(%a: i32, %b: i32) {\n  cf.br ^bb1(%a : i32)\n^bb1(%c: i32):\n  return\n}",
            {}, DialectRegistry::baseline());
  expect_sound(parsed);
  std::vector<std::size_t> counts;
  for (auto op : FileSyntax(parsed.tree()).operations()) {
    counts.push_back(view_ids(op.arguments()).size());
    for (auto successor : op.successors()) {
      // The offset of 100 keeps successor counts apart from argument counts in the one list: the
      // single successor argument of cf.br gives 101. The block argument %c belongs to neither, so
      // func.func stays at 2.
      counts.push_back(100 + view_ids(successor.arguments()).size());
    }
  }
  // func.func with two arguments, cf.br with one successor argument, return.
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 0, 101, 0}));
}

}  // namespace
}  // namespace kavrel::parser::testing
