// Registered custom operation forms: the built-in assembly programs, the ten
// shapes, declarative formats and alternatives, with the baseline registry
// and with registries built here.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "parser/custom/dialect_parser.hpp"
#include "parse_test_support.hpp"

namespace kavrel::parser::testing {
namespace {

using dialect::DialectRegistry;
using dialect::OperationShape;

// Kinds whose inside belongs to the attribute and type grammar; the outline
// names them without their children. Unlike the generic outline, custom
// operation nodes and their parts are shown.
bool leaf_kind(SyntaxKind kind) {
  // The three kinds named here are opened up and shown with their children; the rest follow
  // opaque_kind, so a kind that helper calls opaque prints as a bare name. A constant therefore
  // reads `ArithConstantValue(IntegerAttribute)`, where the kind of the literal matters to the
  // cases, while IntegerType and FunctionType stay single words in the expected outlines. A new
  // kind whose parts the cases should see belongs in the first group.
  switch (kind) {
    case SyntaxKind::DialectOperation:
    case SyntaxKind::ArithConstantValue:
    case SyntaxKind::FormatAlternative:
      return false;
    default:
      return opaque_kind(kind);
  }
}

// Nodes are stored flat in preorder, and subtree_end is the index just past a node's last
// descendant. For `foo.bar %a, %b` the unparsed operation is node 1 and ends at 6, its first
// Operand is node 2 and ends at 4, and the second is node 4 and ends at 6. The text is appended to
// the caller's string, so the recursion builds one outline from left to right.
void append_form_outline(const SyntaxTree& tree, std::uint32_t node, std::string& out) {
  const auto& flat = tree.node(NodeId{node});
  out += representation::syntax_kind_name(flat.kind);
  if (flat.error) out += '!';
  // A node whose subtree_end is node + 1 has no children. Returning here keeps empty parentheses
  // out of the outline, so a block without operations reads `Block` and not `Block()`. The error
  // mark is written before this return, so nodes printed as bare names carry it too, as in
  // `OperandUse!`.
  if (leaf_kind(flat.kind) || node + 1 >= flat.subtree_end) return;
  out += '(';
  // The first child directly follows its parent, and a child's subtree_end is the index of the
  // next sibling or, for the last child, the parent's own end. The loop moves forward because a
  // subtree_end lies past its node; an end equal to the node would repeat the same child without
  // stopping.
  for (std::uint32_t child = node + 1; child < flat.subtree_end;
       child = tree.node(NodeId{child}).subtree_end) {
    // The space goes before a child other than the first, so no trailing space upsets the exact
    // comparison with the expected text.
    if (child != node + 1) out += ' ';
    append_form_outline(tree, child, out);
  }
  out += ')';
}

// The top-level nodes with their structure, as in the generic outline.
std::string form_outline(const Parsed& parsed) {
  const auto& tree = parsed.tree();
  std::string out;
  // Node 0 is the root, so the walk starts at 1 and steps from one top-level node to the next by
  // subtree_end. Two operations are joined by one space, the separator also used between children,
  // so the parentheses alone tell a sibling from a child. A tree with nothing but its root gives
  // an empty string.
  for (std::uint32_t child = 1; child < tree.node_count(); child = tree.node(NodeId{child}).subtree_end) {
    if (!out.empty()) out += ' ';
    append_form_outline(tree, child, out);
  }
  return out;
}

// Makes a registry from the baseline plus one name with its shape. The baseline's own operations
// stay known beside it, as the clause tests show when they use `func.return` with an extended
// registry. The result is returned by value, and a test keeps it in a local that has to live as
// long as the cases that point at it.
DialectRegistry with_shape(std::string_view name, OperationShape shape) {
  const dialect::ShapeEntry entries[] = {{.name = name, .shape = shape}};
  auto registry = DialectRegistry::baseline().extend_operation_shapes(entries);
  EXPECT_TRUE(registry.has_value());
  // EXPECT records a failure and goes on; ASSERT could not be used here, because it returns
  // without a value. The empty registry keeps the test running after a refused extension, so the
  // cases fail by their outlines instead of reading a value that is not there.
  return registry ? *std::move(registry) : DialectRegistry{};
}

// In the format, words in backquotes are literal text, `$operands` captures values and `attr-dict`
// marks the place of the dictionary. Extending the registry can fail, so a refused format shows up
// here together with its reason, before an input is parsed, and is not mistaken for a mismatch in
// a case.
DialectRegistry with_format(std::string_view name, std::string_view format) {
  const dialect::FormatEntry entries[] = {{.name = name, .format = format}};
  auto registry = DialectRegistry::baseline().extend_operation_formats(entries);
  EXPECT_TRUE(registry.has_value()) << (registry ? "" : to_string(registry.error()));
  return registry ? *std::move(registry) : DialectRegistry{};
}

// The grammars belong to one name and are tried in the order of the vector. The position of the
// one that matched shows in the tree as FormatAlternative nodes: none for the first, one for the
// second, two for the third. Reordering a vector therefore changes the expected outlines even if
// the same inputs are accepted.
DialectRegistry with_alternatives(std::string_view name,
                                  std::vector<dialect::OperationGrammarConfig> grammars) {
  const dialect::AlternativesEntry entries[] = {{.name = name, .grammars = grammars}};
  auto registry = DialectRegistry::baseline().extend_operation_alternatives(entries);
  EXPECT_TRUE(registry.has_value()) << (registry ? "" : to_string(registry.error()));
  return registry ? *std::move(registry) : DialectRegistry{};
}

// One input with what the parser must make of it. The strings are views: literals live for the
// whole run, but a text built inside a test has to outlive the table that refers to it. Empty
// diagnostics demand that nothing was reported, so a tree that looks right but comes with a
// complaint still fails its case.
struct FormCase {
  std::string_view name;
  // A plain pointer is enough, since the registries are locals of the test declared before the
  // table and so destroyed after it.
  const DialectRegistry* registry = nullptr;  // the baseline registry when null
  std::string_view input;
  std::string_view outline;
  std::string_view diagnostics;
};

// The loop shared by the table tests. Its checks are EXPECT, so a wrong outline hides neither the
// diagnostics of the same case nor the cases after it, and SCOPED_TRACE adds the case's name to
// failures raised inside the loop, including those from expect_sound. The parse uses the default
// limits, unlike the recovery table, which sets a depth for each row.
void run_cases(std::span<const FormCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const auto& registry = c.registry != nullptr ? *c.registry : DialectRegistry::baseline();
    const auto parsed = parse(c.input, {}, registry);
    // Soundness is checked apart from the outline, which shows kinds, nesting and error marks but
    // no token ranges, so two trees that divide the tokens differently can share one outline.
    expect_sound(parsed);
    EXPECT_EQ(form_outline(parsed), c.outline);
    EXPECT_EQ(diagnostic_summary(parsed), c.diagnostics);
  }
}

// Operations with an assembly program keep their DialectOperation node when the input breaks the
// form: the node gets its `!`, a Syntax diagnostic marks the place, and reading goes on with the
// parts that follow. The shaped forms further down work differently, as a failed attempt there is
// undone and leaves an UnparsedCustomOperation. In `cf.cond_br ^bb1, ^bb2` both complaints sit at
// 11, where the condition was wanted, and both successors are still read.
TEST(AssemblyPrograms, Cases) {
  // Values and types are compared after the list is read. `func.return %a, %b : i32` has two
  // operands but one type, so it is flagged at 24, its end. `cf.br ^bb1(%a, %b : i32)` is flagged
  // at 23, the closing parenthesis where a second type is missing, and `cf.br ^bb1(%a : i32, i32)`
  // at 24, the parenthesis after the surplus type. Types may also follow their own values, as in
  // `(%a : i32, %b : f32)`.
  const FormCase cases[] = {
      {.name = "return with one operand too many is flagged",
       .input = "func.return %a, %b : i32",
       .outline = "DialectOperation!(Operand(OperandUse) Operand(OperandUse) IntegerType)",
       .diagnostics = "Syntax@24"},
      {.name = "return without operands is clean",
       .input = "func.return",
       .outline = "DialectOperation",
       .diagnostics = ""},
      {.name = "return through its alias",
       .input = "return %a : i32",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "return with operands but no types",
       .input = "return %a\n",
       .outline = "DialectOperation!(Operand(OperandUse))",
       .diagnostics = "Syntax@10"},
      {.name = "return with a parenthesised type list",
       .input = "return %a, %b : (i32, f32)",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "FloatType)",
       .diagnostics = ""},
      {.name = "conditional branch with successor arguments",
       .input = "cf.cond_br %c, ^bb1(%x : i32), ^bb2",
       .outline = "DialectOperation(Operand(OperandUse) SuccessorList(Successor("
                  "SuccessorArguments(OperandUse IntegerType)) Successor))",
       .diagnostics = ""},
      {.name = "conditional branch with several arguments for each target",
       .input = "cf.cond_br %c, ^bb1(%a : i32), ^bb2(%r, %a : i32, i32)",
       .outline = "DialectOperation(Operand(OperandUse) SuccessorList(Successor("
                  "SuccessorArguments(OperandUse IntegerType)) Successor(SuccessorArguments("
                  "OperandUse OperandUse IntegerType IntegerType))))",
       .diagnostics = ""},
      {.name = "conditional branch without its condition",
       .input = "cf.cond_br ^bb1, ^bb2",
       .outline = "DialectOperation!(Operand!(OperandUse!) SuccessorList!(Successor Successor))",
       .diagnostics = "Syntax@11 Syntax@11"},
      {.name = "branch with arguments",
       .input = "cf.br ^bb1(%x : i32)",
       .outline = "DialectOperation(SuccessorList(Successor(SuccessorArguments("
                  "OperandUse IntegerType))))",
       .diagnostics = ""},
      {.name = "branch with two arguments and their types after them",
       .input = "cf.br ^bb1(%a, %b : i32, f32)",
       .outline = "DialectOperation(SuccessorList(Successor(SuccessorArguments("
                  "OperandUse OperandUse IntegerType FloatType))))",
       .diagnostics = ""},
      {.name = "branch passing a result of a multi-result operation",
       .input = "cf.br ^bb1(%v#1 : i32)",
       .outline = "DialectOperation(SuccessorList(Successor(SuccessorArguments("
                  "OperandUse IntegerType))))",
       .diagnostics = ""},
      {.name = "branch with a type after each argument",
       .input = "cf.br ^bb1(%a : i32, %b : f32)",
       .outline = "DialectOperation(SuccessorList(Successor(SuccessorArguments("
                  "OperandUse IntegerType OperandUse FloatType))))",
       .diagnostics = ""},
      {.name = "branch with empty parentheses",
       .input = "cf.br ^bb1()",
       .outline = "DialectOperation(SuccessorList(Successor(SuccessorArguments)))",
       .diagnostics = ""},
      {.name = "branch with more values than types",
       .input = "cf.br ^bb1(%a, %b : i32)",
       .outline = "DialectOperation!(SuccessorList!(Successor!(SuccessorArguments!("
                  "OperandUse OperandUse IntegerType))))",
       .diagnostics = "Syntax@23"},
      {.name = "branch with more types than values",
       .input = "cf.br ^bb1(%a : i32, i32)",
       .outline = "DialectOperation!(SuccessorList!(Successor!(SuccessorArguments!("
                  "OperandUse IntegerType IntegerType))))",
       .diagnostics = "Syntax@24"},
      {.name = "branch with a value but no types",
       .input = "cf.br ^bb1(%a)",
       .outline = "DialectOperation!(SuccessorList!(Successor!(SuccessorArguments!("
                  "OperandUse))))",
       .diagnostics = "Syntax@13"},
      {.name = "branch without a label",
       .input = "cf.br",
       .outline = "DialectOperation!(SuccessorList!(Successor!))",
       .diagnostics = "Syntax@5"},
      {.name = "module through its alias",
       .input = "module {\n}",
       .outline = "DialectOperation(Region(Block))",
       .diagnostics = ""},
      {.name = "module with a name and attributes",
       .input = "module @m attributes {} {}",
       .outline = "DialectOperation(AttributeDict Region(Block))",
       .diagnostics = ""},
      {.name = "module attributes without a dictionary",
       .input = "builtin.module attributes",
       .outline = "DialectOperation!(AttributeDict!)",
       .diagnostics = "Syntax@25 Syntax@25 Syntax@25"},
      {.name = "function declaration",
       .input = "func.func private @f(%a: i32) -> i32",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument(IntegerType)) IntegerType)",
       .diagnostics = ""},
      {.name = "declaration with bare input types, a dictionary and a location",
       .input = "func.func private @f(i32 {a.b}, memref<4xf32> loc(unknown)) -> i32",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument(IntegerType AttributeDict) "
                  "BlockArgument(MemRefType LocationAttribute)) IntegerType)",
       .diagnostics = ""},
      {.name = "bare input types with a body",
       .input = "func.func @f(i32) {\n  return\n}",
       .outline = "DialectOperation!(BlockArgumentList(BlockArgument(IntegerType)) "
                  "Region(Block(DialectOperation)))",
       .diagnostics = "Syntax@18"},
      // `{}` is no body (a function with a body has a block) and no
      // declaration either; a comment inside does not make it one.
      {.name = "empty function body",
       .input = "func.func @f() {\n}",
       .outline = "DialectOperation!(BlockArgumentList Region(Block))",
       .diagnostics = "Syntax@15"},
      {.name = "empty function body holding a comment",
       .input = "func.func @f(%a: i32) { // nothing\n}",
       .outline = "DialectOperation!(BlockArgumentList(BlockArgument(IntegerType)) Region(Block))",
       .diagnostics = "Syntax@22"},
      // The list ends at what is no type; the rest is left to recovery.
      {.name = "bare input types, one not a type",
       .input = "func.func @f(i32, 5)",
       .outline = "DialectOperation!(BlockArgumentList!(BlockArgument(IntegerType) "
                  "BlockArgument!)) Error! Error!",
       .diagnostics = "Syntax@18 Syntax@18 Syntax@19"},
      {.name = "function with body and attributes",
       .input = "func.func @f() -> (i32, i32) attributes {x} {\n  return\n}",
       .outline = "DialectOperation(BlockArgumentList IntegerType IntegerType AttributeDict "
                  "Region(Block(DialectOperation)))",
       .diagnostics = ""},
      {.name = "function without a symbol",
       .input = "func.func (%a: i32)",
       .outline = "DialectOperation!(BlockArgumentList(BlockArgument(IntegerType)))",
       .diagnostics = "Syntax@10"},
      {.name = "call",
       .input = "%r = func.call @f(%a) : (i32) -> i32",
       .outline = "DialectOperation(Result(ResultGroup) SymbolReference Operand(OperandUse) "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "constant",
       .input = "%c = arith.constant 42 : i32",
       .outline = "DialectOperation(Result(ResultGroup) ArithConstantValue(IntegerAttribute) "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "constant with a dictionary and a location",
       .input = "arith.constant 1 {a} : i1 loc(unknown)",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute) AttributeDict "
                  "IntegerType TrailingLocation)",
       .diagnostics = ""},
      // MLIR reads `true`, `false` and a literal with its own type as the
      // whole value: a type after it is refused where it stands.
      {.name = "a boolean constant takes no type",
       .input = "arith.constant true : i1",
       .outline = "DialectOperation!(ArithConstantValue(BooleanAttribute) IntegerType)",
       .diagnostics = "Syntax@20"},
      {.name = "a boolean constant takes no type after its dictionary",
       .input = "arith.constant false {a} : i1 loc(unknown)",
       .outline = "DialectOperation!(ArithConstantValue(BooleanAttribute) AttributeDict "
                  "IntegerType TrailingLocation)",
       .diagnostics = "Syntax@25"},
      {.name = "a typed literal takes no second type",
       .input = "arith.constant dense<1> : tensor<2xi32> : tensor<2xi32>",
       .outline = "DialectOperation!(ArithConstantValue(DenseElementsAttribute) TensorType)",
       .diagnostics = "Syntax@40"},
      // A number may leave out its type, but then nothing may follow it.
      {.name = "a number constant without a type",
       .input = "arith.constant 1\n%c = arith.constant - 2.5 loc(unknown)\n",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute)) "
                  "DialectOperation(Result(ResultGroup) ArithConstantValue(FloatAttribute) "
                  "TrailingLocation)",
       .diagnostics = ""},
      {.name = "a number constant without a type takes no dictionary",
       .input = "arith.constant 1 {a}\n",
       .outline = "DialectOperation!(ArithConstantValue(IntegerAttribute) AttributeDict)",
       .diagnostics = "Syntax@21"},
      {.name = "a string constant without a type",
       .input = "arith.constant \"s\"\n",
       .outline = "DialectOperation!(ArithConstantValue(StringAttribute))",
       .diagnostics = "Syntax@19"},
      {.name = "boolean constants imply their type",
       .input = "%t = arith.constant true\n%f = arith.constant false\n",
       .outline = "DialectOperation(Result(ResultGroup) ArithConstantValue(BooleanAttribute)) "
                  "DialectOperation(Result(ResultGroup) ArithConstantValue(BooleanAttribute))",
       .diagnostics = ""},
      {.name = "a constant whose literal carries its type takes no second one",
       .input = "%c = arith.constant dense<4.0> : tensor<4xf32>\n%d = arith.constant 1 : i32\n",
       .outline = "DialectOperation(Result(ResultGroup) ArithConstantValue(DenseElementsAttribute)) "
                  "DialectOperation(Result(ResultGroup) ArithConstantValue(IntegerAttribute) "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "return of result numbers",
       .input = "func.return %0#0, %0#1 : index, index",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IndexType IndexType)",
       .diagnostics = ""},
      {.name = "return with its dictionary after the name, as MLIR writes it",
       .input = "func.return {a = 1 : i32} %a, %b : i32, f32",
       .outline = "DialectOperation(AttributeDict Operand(OperandUse) Operand(OperandUse) "
                  "IntegerType FloatType)",
       .diagnostics = ""},
      {.name = "return with its dictionary after the operands, as written before",
       .input = "func.return %a {a = 1 : i32} : i32",
       .outline = "DialectOperation(Operand(OperandUse) AttributeDict IntegerType)",
       .diagnostics = ""},
      {.name = "bare return with a dictionary",
       .input = "return {a}",
       .outline = "DialectOperation(AttributeDict)",
       .diagnostics = ""},
      {.name = "return with a dictionary in both places is flagged",
       .input = "func.return {a} %a {b} : i32",
       .outline = "DialectOperation!(AttributeDict Operand(OperandUse) AttributeDict IntegerType)",
       .diagnostics = "Syntax@19"},
      {.name = "conditional branch on a result number",
       .input = "cf.cond_br %0#1, ^bb1, ^bb2",
       .outline = "DialectOperation(Operand(OperandUse) SuccessorList(Successor Successor))",
       .diagnostics = ""},
  };
  // In several rows a later token decides about an earlier one. Bare input types suit a
  // declaration, but in `func.func @f(i32) {` the brace at 18 is refused, because a body needs
  // named inputs. In `arith.constant true : i1` the colon at 20 is refused, as the boolean implies
  // its type, yet the type is still read into the tree. After `arith.constant 1 {a}` and a line
  // break the complaint is at 21, the end, where the dictionary leaves a type wanted.
  run_cases(cases);
}

// `arith.addi` needs no registry made for the test, because the baseline describes it with the
// BinaryOperands shape. A shaped form is tried as a whole: if it matches, it gives a
// DialectOperation; if not, the recovery for unknown operations reads the same tokens again. That
// is why failing rows still show their operands but no type nodes, since recovery passes the types
// as plain tokens.
TEST(ShapedForms, BaselineBinaryOperands) {
  // Operand counts are compared after the trailer is read. `%0 = arith.addi %a, %b : (i32) -> i32`
  // has 37 characters and the mismatch is at 37, past a function type that is well formed but has
  // one input for two operands. With `: (i32, i32)` and no arrow, the report is at the
  // parenthesis, 25. A missing operand, as in `arith.addi %a : i32`, is reported at 19, again the
  // end.
  const FormCase cases[] = {
      {.name = "plain type",
       .input = "%0 = arith.addi %a, %b : i32",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) Operand(OperandUse) "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "function type with two inputs",
       .input = "%0 = arith.addi %a, %b : (i32, i32) -> i32",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) Operand(OperandUse) "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "function type with one input does not match",
       .input = "%0 = arith.addi %a, %b : (i32) -> i32",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup) Operand(OperandUse) "
                  "Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@37"},
      {.name = "bare function type",
       .input = "%0 = arith.addi %a, %b : i32 -> i32",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) Operand(OperandUse) "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "a stray token on the same line fails the boundary",
       .input = "arith.addi %a, %b : i32 )",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse)) Error!",
       .diagnostics = "ShapeMismatch(BinaryOperands)@24 Syntax@24"},
      {.name = "a following operation on the same line is a boundary",
       .input = "arith.addi %a, %b : i32 %c = arith.addi %d, %e : i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "DialectOperation(Result(ResultGroup) Operand(OperandUse) Operand(OperandUse) "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "a bare function type needs its arrow right after the inputs",
       .input = "arith.addi %a, %b : i32 i64 -> i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@28"},
      {.name = "the arrow of a following operation is not the trailer's",
       .input = "arith.addi %a, %b : i32 %c = \"t.o\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = ""},
      {.name = "result numbers as operands",
       .input = "%1 = arith.addi %0#0, %0#1 : index",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) Operand(OperandUse) "
                  "IndexType)",
       .diagnostics = ""},
      // Without its arrow the parenthesised list is neither a type nor a
      // function type: the attempt fails at the list.
      {.name = "a function type without its arrow does not match",
       .input = "%0 = arith.addi %a, %b : (i32, i32)\n",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup) Operand(OperandUse) "
                  "Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@25"},
      {.name = "one operand",
       .input = "arith.addi %a : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@19"},
      {.name = "conversion trailer",
       .input = "arith.addi %a, %b : i32 to i64",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "trailing location",
       .input = "arith.addi %a, %b : i32 loc(unknown)\n",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "TrailingLocation)",
       .diagnostics = ""},
  };
  // A good trailer is not enough: what follows has to be able to start an operation or end the
  // block. In `arith.addi %a, %b : i32 )` the parenthesis at 24 does neither, so the form fails
  // there and the token then gets a Syntax diagnostic of its own as a stray closer. `%c =
  // arith.addi` at the same place passes, since an assignment to an operation's name begins an
  // operation.
  run_cases(cases);
}

// One name, `t.op`, is bound to one shape after another, so the rows differ by shape and not by
// name. Clauses that depend on a real operation's name are left to the tests below.
TEST(ShapedForms, EachShape) {
  // Each shape needs a registry of its own here, since they all describe the same name.
  // BinaryOperands is covered by the test above and the two clause shapes by the next one, which
  // together with these seven makes ten.
  const auto optional_typed = with_shape("t.op", OperationShape::OptionalTypedOperands);
  const auto attr_first = with_shape("t.op", OperationShape::AttrFirstOptionalTypedOperands);
  const auto unary = with_shape("t.op", OperationShape::UnaryOperand);
  const auto variadic = with_shape("t.op", OperationShape::VariadicOperands);
  const auto literal = with_shape("t.op", OperationShape::LiteralAttribute);
  const auto func_like = with_shape("t.op", OperationShape::FuncLike);
  const auto call_like = with_shape("t.op", OperationShape::CallLike);
  // For a unary operand, parentheses after the colon open a function type, whose arrow may stand
  // on the next line. `t.op %x : (i32)` without an arrow before the next operation fails at 10,
  // the parenthesis. OptionalTypedOperands reads such parentheses as a list of types instead and
  // gives two IntegerType nodes for `(i32, i32)`. The shape, not the text, decides what the
  // parentheses mean.
  const FormCase cases[] = {
      {.name = "optional typed operands with a parenthesised list",
       .registry = &optional_typed,
       .input = "t.op %a, %b : (i32, i32)",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "optional typed operands with a bare type list",
       .registry = &optional_typed,
       .input = "t.op %a, %b : i32, i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "optional typed operands without anything",
       .registry = &optional_typed,
       .input = "t.op {x}\n",
       .outline = "DialectOperation(AttributeDict)",
       .diagnostics = ""},
      {.name = "attribute dictionary first",
       .registry = &attr_first,
       .input = "t.op {x} %a : i32",
       .outline = "DialectOperation(AttributeDict Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "unary operand with a conversion",
       .registry = &unary,
       .input = "t.op %x : i32 to f32",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType FloatType)",
       .diagnostics = ""},
      {.name = "unary operand with a function type whose arrow is on the next line",
       .registry = &unary,
       .input = "t.op %x : (i32)\n    -> f32\n\"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) FunctionType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "unary operand with a parenthesised type and no arrow",
       .registry = &unary,
       .input = "t.op %x : (i32)\n\"t.z\"() : () -> ()",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse)) Operation(FunctionType)",
       .diagnostics = "ShapeMismatch(UnaryOperand)@10"},
      {.name = "unary operand with a result index",
       .registry = &unary,
       .input = "t.op %x#1 : (i32) -> f32",
       .outline = "DialectOperation(Operand(OperandUse) FunctionType)",
       .diagnostics = ""},
      {.name = "unary operand without the word to",
       .registry = &unary,
       .input = "t.op %x : i32 f32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(UnaryOperand)@14"},
      {.name = "variadic operands with a type list",
       .registry = &variadic,
       .input = "t.op %a, %b : i32, f32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "FloatType)",
       .diagnostics = ""},
      {.name = "variadic operands need the colon",
       .registry = &variadic,
       .input = "t.op\n",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(VariadicOperands)@5"},
      {.name = "literal alone",
       .registry = &literal,
       .input = "t.op 1\n",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute))",
       .diagnostics = ""},
      {.name = "literal with a type",
       .registry = &literal,
       .input = "t.op 1 : i32",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute) IntegerType)",
       .diagnostics = ""},
      {.name = "literal with a dictionary and a type",
       .registry = &literal,
       .input = "t.op 1 {a} : i32",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute) AttributeDict "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "literal with two types",
       .registry = &literal,
       .input = "t.op 1 : i32 : i64",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute) IntegerType "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "function-like",
       .registry = &func_like,
       .input = "t.op @f(%a: i32) -> i32 {\n}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument(IntegerType)) IntegerType "
                  "Region(Block))",
       .diagnostics = ""},
      {.name = "function-like declaration with bare input types",
       .registry = &func_like,
       .input = "t.op @f(i32, f32) -> i32",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument(IntegerType) "
                  "BlockArgument(FloatType)) IntegerType)",
       .diagnostics = ""},
      {.name = "function-like body needs named inputs",
       .registry = &func_like,
       .input = "t.op @f(i32) {\n}",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(FuncLike)@16"},
      {.name = "function-like takes no visibility word",
       .registry = &func_like,
       .input = "t.op private @f()",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(FuncLike)@5"},
      {.name = "call-like",
       .registry = &call_like,
       .input = "t.op @f(%a) : (i32) -> ()",
       .outline = "DialectOperation(SymbolReference Operand(OperandUse) FunctionType)",
       .diagnostics = ""},
  };
  // Function-like shapes fail in another way than the built-in `func.func`. `t.op @f(i32) {`, a
  // line break and `}` make 16 characters, and the mismatch is at 16: the attempt reads the body
  // before it refuses the unnamed input. The operation is then unparsed, with its braces as plain
  // tokens, whereas `func.func` keeps its node and region and flags the brace. A visibility word
  // is refused at 5, where the symbol was wanted.
  run_cases(cases);
}

// Clause shapes have no fixed sequence of parts; words, bracketed groups and named clauses are
// walked until a trailer, a region or the next operation. Values met on the way become Operand
// nodes. A clause such as `x = 1` becomes an Attribute, but one that holds an operand, as `outs =
// (%a : i32)` does, is read token by token so that `%a` still gets its node. Types inside groups
// leave no node: `ins(%a : f32)` shows just the operand.
TEST(ShapedForms, ClauseShapes) {
  // Operand clauses may end without a trailer, at the end of input or where another operation
  // starts, but not at an unmatched closer: `t.oc %a, %b ]` fails at 12, the bracket.
  const auto operand_clauses = with_shape("t.oc", OperationShape::OperandClauses);
  // Real names are used because some rules hang on the name and not on the shape. The values
  // before `in` of scf.forall are block arguments, and so is the typed value in `stablehlo.case
  // (%x : i32)`. A made-up name with the same shape keeps parenthesised values as operands, as the
  // OpenACC test shows for `t.rc`.
  const dialect::ShapeEntry region_entries[] = {
      {.name = "scf.if", .shape = OperationShape::RegionClauses},
      {.name = "scf.for", .shape = OperationShape::RegionClauses},
      {.name = "scf.parallel", .shape = OperationShape::RegionClauses},
      {.name = "scf.index_switch", .shape = OperationShape::RegionClauses},
      {.name = "stablehlo.reduce", .shape = OperationShape::RegionClauses},
      {.name = "stablehlo.dot_general", .shape = OperationShape::OperandClauses},
      {.name = "t.rc", .shape = OperationShape::RegionClauses},
      {.name = "scf.forall", .shape = OperationShape::RegionClauses},
      {.name = "stablehlo.case", .shape = OperationShape::RegionClauses},
  };
  const auto regions = *DialectRegistry::baseline().extend_operation_shapes(region_entries);
  // The words around a value decide whether it is declared or used. In `scf.for %i = %lb to %ub
  // step %s` the name before `=` becomes a BlockArgument and the other three are operands.
  // `scf.forall (%i, %j) in (%n, 4)` gives two lists of one argument each and a single operand,
  // because 4 is no value. In stablehlo.reduce the name after `applies` must not start a new
  // operation, or the `dimensions` clause behind it would be lost.
  const FormCase cases[] = {
      {.name = "operand clauses with a named clause",
       .registry = &operand_clauses,
       .input = "t.oc %a, %b dimensions = [0] : (i32, i32) -> i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) Attribute "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "a keyword names a clause",
       .registry = &operand_clauses,
       .input = "t.oc %a dense = [0], x = 1 : (i32) -> i32",
       .outline = "DialectOperation(Operand(OperandUse) Attribute Attribute FunctionType)",
       .diagnostics = ""},
      {.name = "operand clauses without a trailer end with the input",
       .registry = &operand_clauses,
       .input = "t.oc %a, %b\n",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = ""},
      {.name = "operand clauses without a trailer end at the next operation",
       .registry = &operand_clauses,
       .input = "t.oc ins(%a : f32) outs(%b : memref<4xf32>)\n%c = \"t.o\"() : () -> i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse)) "
                  "Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = ""},
      {.name = "operand clauses without a trailer still fail at a stray closer",
       .registry = &operand_clauses,
       .input = "t.oc %a, %b ]\n",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse)) Error!",
       .diagnostics = "ShapeMismatch(OperandClauses)@12 Syntax@12"},
      {.name = "operand clauses end at a result arrow",
       .registry = &operand_clauses,
       .input = "t.oc [%a] -> (i32, i32)",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType IntegerType)",
       .diagnostics = ""},
      {.name = "operand clauses read an operand-holding clause token by token",
       .registry = &operand_clauses,
       .input = "t.oc outs = (%a : i32) : i32",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "dot_general reads the paired dimension form",
       .registry = &regions,
       .input = "stablehlo.dot_general %a, %b, batching_dims = [0] x [1], "
                "contracting_dims = [1] x [0] : (tensor<2xf32>, tensor<2xf32>) -> tensor<f32>",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) Attribute Attribute "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "if with else",
       .registry = &regions,
       .input = "scf.if %c {\n} else {\n}",
       .outline = "DialectOperation(Operand(OperandUse) Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "if with results and yields",
       .registry = &regions,
       .input = "%r = scf.if %c -> (i32) {\n  func.return %a : i32\n} else {\n  func.return %b : i32\n}",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) IntegerType "
                  "Region(Block(DialectOperation(Operand(OperandUse) IntegerType))) "
                  "Region(Block(DialectOperation(Operand(OperandUse) IntegerType))))",
       .diagnostics = ""},
      {.name = "index switch with case and default",
       .registry = &regions,
       .input = "scf.index_switch %i case -1 {\n} case 2 {\n} default {\n}",
       .outline = "DialectOperation(Operand(OperandUse) Region(Block) Region(Block) "
                  "Region(Block))",
       .diagnostics = ""},
      {.name = "for with an induction variable",
       .registry = &regions,
       .input = "scf.for %i = %lb to %ub step %s {\n}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) Region(Block))",
       .diagnostics = ""},
      {.name = "parallel with parenthesised induction variables",
       .registry = &regions,
       .input = "scf.parallel (%i) = (%lb) to (%ub) step (%s) {\n}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) Region(Block))",
       .diagnostics = ""},
      {.name = "reduce ends at the clause after applies",
       .registry = &regions,
       .input = "%r = stablehlo.reduce(%a init: %b) applies stablehlo.add across "
                "dimensions = [0] : (tensor<4xf32>, tensor<f32>) -> tensor<f32>",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) Operand(OperandUse) "
                  "Attribute FunctionType)",
       .diagnostics = ""},
      {.name = "forall: values after the word in are operands",
       .registry = &regions,
       .input = "scf.forall (%i, %j) in (%n, 4) {\n}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument) "
                  "BlockArgumentList(BlockArgument) Operand(OperandUse) Region(Block))",
       .diagnostics = ""},
      {.name = "stablehlo values followed by a colon are typed block arguments",
       .registry = &regions,
       .input = "stablehlo.case (%x : i32) {\n}, {\n}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument(IntegerType)) "
                  "Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "a stray closer ends the clauses",
       .registry = &regions,
       .input = "t.rc %a ] {\n}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse)) Error! Error! Error!",
       .diagnostics = "ShapeMismatch(RegionClauses)@8 Syntax@8 Syntax@10 Syntax@12"},
      {.name = "region clauses need a region",
       .registry = &regions,
       .input = "t.rc %a : i32\n",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@14"},
      {.name = "a dictionary before the region",
       .registry = &regions,
       .input = "t.rc {x = 1} {\n  func.return\n}",
       .outline = "DialectOperation(AttributeDict Region(Block(DialectOperation)))",
       .diagnostics = ""},
  };
  // RegionClauses has to meet a region. `t.rc %a : i32` and a line break reach the end, 14,
  // without one, and the mismatch is there. In `t.rc %a ] {` the bracket at 8 ends the walk before
  // the region. Recovery stops at it as well, so the bracket and the two braces, at 8, 10 and 12,
  // become three Error nodes with a Syntax diagnostic each.
  run_cases(cases);
}

// The forms MLIR prints for operations of the presets: several operands
// typed by a bare list, scf.condition's condition, scf.reduce without
// regions, and keyword clauses beside the operands.
TEST(ShapedForms, FormsMlirPrints) {
  // A shape gives the outer form, while extra words such as `overflow<...>`, `fastmath<...>`,
  // `exact` and `disjoint` are accepted by the operation's name. This is why several names share
  // one shape here, and why `t.binary` is among them: it has the shape of arith.subi but no
  // clauses, and must refuse `overflow<nsw>` at 16, where the word stands.
  const dialect::ShapeEntry entries[] = {
      {.name = "scf.yield", .shape = OperationShape::OptionalTypedOperands},
      {.name = "scf.condition", .shape = OperationShape::OptionalTypedOperands},
      {.name = "scf.reduce", .shape = OperationShape::RegionClauses},
      {.name = "scf.reduce.return", .shape = OperationShape::OptionalTypedOperands},
      {.name = "scf.for", .shape = OperationShape::RegionClauses},
      {.name = "t.attr_first", .shape = OperationShape::AttrFirstOptionalTypedOperands},
      {.name = "t.binary", .shape = OperationShape::BinaryOperands},
      {.name = "arith.subi", .shape = OperationShape::BinaryOperands},
      {.name = "arith.addf", .shape = OperationShape::BinaryOperands},
      {.name = "arith.divui", .shape = OperationShape::BinaryOperands},
      {.name = "arith.negf", .shape = OperationShape::UnaryOperand},
      {.name = "arith.truncf", .shape = OperationShape::UnaryOperand},
      {.name = "arith.extui", .shape = OperationShape::UnaryOperand},
      {.name = "llvm.or", .shape = OperationShape::BinaryOperands},
      {.name = "llvm.mul", .shape = OperationShape::BinaryOperands},
      {.name = "llvm.zext", .shape = OperationShape::UnaryOperand},
      {.name = "stablehlo.composite", .shape = OperationShape::VariadicOperands},
      {.name = "ub.poison", .shape = OperationShape::VariadicOperands},
  };
  // Some of these names also bend their shape. scf.reduce may come without a region, where scf.for
  // fails at 8 for want of one. scf.condition takes its condition in parentheses before the typed
  // values. ub.poison takes a value in angle brackets after its dictionary, so in `ub.poison
  // <#ub.poison> {a}` the dictionary at 23 is refused.
  const auto registry = *DialectRegistry::baseline().extend_operation_shapes(entries);
  // A bare list pairs one type with one value. `scf.yield %a, %b : i32` is one short and reported
  // at 22, and `scf.yield %a : i32, f32` has one too many and is reported at 23; both are the end
  // of the input, since the list is read before it is counted. A comma promises another type, so
  // `scf.yield %a : i32,` and a line break fail at 20, while a type without a comma closes the
  // list and lets the next operation start on the same line.
  const FormCase cases[] = {
      {.name = "yield of two values",
       .registry = &registry,
       .input = "scf.yield %a, %b : i32, f32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "FloatType)",
       .diagnostics = ""},
      {.name = "yield of three values, a dictionary and a list over two lines",
       .registry = &registry,
       .input = "scf.yield %a, %b, %c {x} : i32,\n    f32, index",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) Operand(OperandUse) "
                  "AttributeDict IntegerType FloatType IndexType)",
       .diagnostics = ""},
      {.name = "yield of one value and of none",
       .registry = &registry,
       .input = "scf.yield %a : i32\nscf.yield\n",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType) DialectOperation",
       .diagnostics = ""},
      {.name = "the dictionary first and a bare list",
       .registry = &registry,
       .input = "t.attr_first {x} %a, %b : i32, f32",
       .outline = "DialectOperation(AttributeDict Operand(OperandUse) Operand(OperandUse) "
                  "IntegerType FloatType)",
       .diagnostics = ""},
      {.name = "the list ends at the first type without a comma",
       .registry = &registry,
       .input = "scf.yield %a, %b : i32, f32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "FloatType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "fewer types than values",
       .registry = &registry,
       .input = "scf.yield %a, %b : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OptionalTypedOperands)@22"},
      {.name = "more types than values",
       .registry = &registry,
       .input = "scf.yield %a : i32, f32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OptionalTypedOperands)@23"},
      {.name = "a list that ends in a comma",
       .registry = &registry,
       .input = "scf.yield %a : i32,\n",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OptionalTypedOperands)@20"},
      {.name = "condition with two values",
       .registry = &registry,
       .input = "scf.condition(%c) %a, %b : i32, f32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) Operand(OperandUse) "
                  "IntegerType FloatType)",
       .diagnostics = ""},
      {.name = "condition alone and with one value",
       .registry = &registry,
       .input = "scf.condition(%c)\nscf.condition(%c) {x} %a : i32",
       .outline = "DialectOperation(Operand(OperandUse)) "
                  "DialectOperation(Operand(OperandUse) AttributeDict Operand(OperandUse) "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "condition without its parentheses",
       .registry = &registry,
       .input = "scf.condition %c : i1",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OptionalTypedOperands)@21"},
      {.name = "reduce without regions ends a body",
       .registry = &registry,
       .input = "\"t.r\"() ({\n  scf.reduce\n}) : () -> ()",
       .outline = "Operation(Region(Block(DialectOperation)) FunctionType)",
       .diagnostics = ""},
      {.name = "reduce without regions before an operation and with a location",
       .registry = &registry,
       .input = "scf.reduce\n\"t.z\"() : () -> ()\nscf.reduce loc(unknown)\n",
       .outline = "DialectOperation Operation(FunctionType) "
                  "DialectOperation(TrailingLocation)",
       .diagnostics = ""},
      {.name = "reduce with a reduction region",
       .registry = &registry,
       .input = "scf.reduce(%a : f32) {\n^bb0(%x: f32, %y: f32):\n"
                "  scf.reduce.return %x : f32\n}",
       .outline = "DialectOperation(Operand(OperandUse) Region(Block(BlockLabel("
                  "BlockArgumentList(BlockArgument(FloatType) BlockArgument(FloatType))) "
                  "DialectOperation(Operand(OperandUse) FloatType))))",
       .diagnostics = ""},
      {.name = "other region clauses still need a region",
       .registry = &registry,
       .input = "scf.for\n",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(RegionClauses)@8"},
      {.name = "overflow flags and a dictionary",
       .registry = &registry,
       .input = "arith.subi %a, %b overflow<nsw, nuw> {x} : i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) AttributeDict "
                  "IntegerType)",
       .diagnostics = ""},
      {.name = "fast-math flags of a binary and a unary operation",
       .registry = &registry,
       .input = "arith.addf %a, %b fastmath<nnan,ninf> : f32\narith.negf %a fastmath<fast> : f32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) FloatType) "
                  "DialectOperation(Operand(OperandUse) FloatType)",
       .diagnostics = ""},
      {.name = "a rounding mode before the fast-math flags",
       .registry = &registry,
       .input = "arith.truncf %a to_nearest_away fastmath<contract> : f64 to f32",
       .outline = "DialectOperation(Operand(OperandUse) FloatType FloatType)",
       .diagnostics = ""},
      {.name = "words alone",
       .registry = &registry,
       .input = "arith.divui %a, %b exact : i32\narith.extui %a nneg : i32 to i64",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "DialectOperation(Operand(OperandUse) IntegerType IntegerType)",
       .diagnostics = ""},
      {.name = "words before the operands",
       .registry = &registry,
       .input = "llvm.or disjoint %a, %b : i32\nllvm.zext nneg %a : i32 to i64",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "DialectOperation(Operand(OperandUse) IntegerType IntegerType)",
       .diagnostics = ""},
      {.name = "LLVM overflow flags",
       .registry = &registry,
       .input = "llvm.mul %a, %b overflow<nsw, nuw> : i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "a composite's name",
       .registry = &registry,
       .input = "stablehlo.composite \"a.b\" %a, %b {decomposition = @f} : "
                "(tensor<2xf32>, f32) -> tensor<2xf32>",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) AttributeDict "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "a poison's value after its dictionary",
       .registry = &registry,
       .input = "%p = ub.poison <#ub.poison> : i32\n%q = ub.poison {a} < #ub.poison<> > : f32\n"
                "%r = ub.poison : i32",
       .outline = "DialectOperation(Result(ResultGroup) ArithConstantValue(AttributeAlias) "
                  "IntegerType) DialectOperation(Result(ResultGroup) AttributeDict "
                  "ArithConstantValue(OpaqueAttribute) FloatType) "
                  "DialectOperation(Result(ResultGroup) IntegerType)",
       .diagnostics = ""},
      {.name = "a poison's value before its dictionary",
       .registry = &registry,
       .input = "ub.poison <#ub.poison> {a} : i32",
       .outline = "UnparsedCustomOperation!(AttributeDict)",
       .diagnostics = "ShapeMismatch(VariadicOperands)@23"},
      {.name = "a poison's value left out of its brackets",
       .registry = &registry,
       .input = "ub.poison <> : i32",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(VariadicOperands)@18"},
      {.name = "the clauses in the other order",
       .registry = &registry,
       .input = "arith.truncf %a fastmath<contract> to_nearest_away : f64 to f32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(UnaryOperand)@35"},
      {.name = "a clause of another operation",
       .registry = &registry,
       .input = "arith.subi %a, %b fastmath<fast> : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@18"},
      {.name = "a flag the clause does not have",
       .registry = &registry,
       .input = "arith.subi %a, %b overflow<fast> : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@27"},
      {.name = "no flag at all",
       .registry = &registry,
       .input = "arith.subi %a, %b overflow<> : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@34"},
      {.name = "a word after the operands where it stands before them",
       .registry = &registry,
       .input = "llvm.or %a, %b disjoint : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@15"},
      {.name = "an operation without clauses",
       .registry = &registry,
       .input = "t.binary %a, %b overflow<nsw> : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@16"},
  };
  // Flag clauses are checked for place, name and content. After `arith.subi %a, %b` the word
  // `fastmath` at 18 is refused as no clause of that operation, `overflow<fast>` fails at 27, on
  // the flag, and `overflow<>` is reported at 34, the end. In arith.truncf the rounding mode comes
  // before the fast-math flags, so in the other order the mismatch is at 35, where
  // `to_nearest_away` starts. Accepted flags leave no node, so a matching outline shows just that
  // they were passed.
  run_cases(cases);
}

// What upstream writes after an operation's last region: the operation's
// attribute dictionary (scf.for, scf.if, scf.parallel, scf.execute_region and
// affine.for print it there; scf.while after the word `attributes`) and the
// results' types (linalg.generic on tensors); and the result types a header
// writes before the first region.
TEST(ShapedForms, AfterTheLastRegion) {
  // `t.rc` has no form of its own, so for it the content of a brace group after the region
  // decides. `{tag}` and `{b = 2}` are dictionaries. Empty braces, an assignment to a value, a
  // quoted or dotted operation and the bare word `return`, which names a known operation, make a
  // second region.
  const dialect::ShapeEntry entries[] = {
      {.name = "scf.if", .shape = OperationShape::RegionClauses},
      {.name = "scf.for", .shape = OperationShape::RegionClauses},
      {.name = "scf.while", .shape = OperationShape::RegionClauses},
      {.name = "scf.index_switch", .shape = OperationShape::RegionClauses},
      {.name = "t.rc", .shape = OperationShape::RegionClauses},
  };
  const auto regions = *DialectRegistry::baseline().extend_operation_shapes(entries);
  // After the region comes at most one dictionary and then the result types. With `t.rc {`, a line
  // break and `} {a = 1} {b = 2}`, the second group opens at 17 and is refused there. The arrow
  // after a region needs types: before `%a` it fails at 9, the arrow itself. Ahead of the region
  // the arrow is looser, as `t.rc -> (%a) {` passes it as a token and keeps `%a` as an operand.
  const FormCase cases[] = {
      {.name = "a dictionary after the only region",
       .registry = &regions,
       .input = "scf.for %i = %a to %b step %c {\n} {tag = 1 : i32}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) Region(Block) AttributeDict)",
       .diagnostics = ""},
      {.name = "a dictionary after two regions",
       .registry = &regions,
       .input = "scf.if %c {\n} else {\n} {a, \"b\" = 2}",
       .outline = "DialectOperation(Operand(OperandUse) Region(Block) Region(Block) "
                  "AttributeDict)",
       .diagnostics = ""},
      {.name = "a unit attribute alone",
       .registry = &regions,
       .input = "t.rc {\n} {tag}\n\"t.z\"() : () -> ()",
       .outline = "DialectOperation(Region(Block) AttributeDict) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "a dictionary before and one after the region",
       .registry = &regions,
       .input = "t.rc {a = 1} {\n} {b = 2}",
       .outline = "DialectOperation(AttributeDict Region(Block) AttributeDict)",
       .diagnostics = ""},
      {.name = "a second region holding a generic operation",
       .registry = &regions,
       .input = "t.rc {\n} { \"t.op\"() : () -> () }",
       .outline = "DialectOperation(Region(Block) Region(Block(Operation(FunctionType))))",
       .diagnostics = ""},
      {.name = "a second region defining a value",
       .registry = &regions,
       .input = "t.rc {\n} {\n  %x = \"t.op\"() : () -> i32\n}",
       .outline = "DialectOperation(Region(Block) "
                  "Region(Block(Operation(Result(ResultGroup) FunctionType))))",
       .diagnostics = ""},
      {.name = "a second region holding a custom operation",
       .registry = &regions,
       .input = "t.rc {\n} { func.return }",
       .outline = "DialectOperation(Region(Block) Region(Block(DialectOperation)))",
       .diagnostics = ""},
      {.name = "a second region holding an operation named by a bare word",
       .registry = &regions,
       .input = "t.rc {\n} {return}",
       .outline = "DialectOperation(Region(Block) Region(Block(DialectOperation)))",
       .diagnostics = ""},
      {.name = "empty braces stay an empty region",
       .registry = &regions,
       .input = "t.rc {\n} {}",
       .outline = "DialectOperation(Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "the word attributes after the do region",
       .registry = &regions,
       .input = "%w = scf.while (%a = %x) : (i32) -> i32 {\n} do {\n} attributes {tag}",
       .outline = "DialectOperation(Result(ResultGroup) BlockArgumentList(BlockArgument) "
                  "Operand(OperandUse) FunctionType Region(Block) Region(Block) AttributeDict)",
       .diagnostics = ""},
      {.name = "the input types and the arrow on two lines",
       .registry = &regions,
       .input = "%w = scf.while (%a = %x) : (i32)\n    -> i32 {\n} do {\n}",
       .outline = "DialectOperation(Result(ResultGroup) BlockArgumentList(BlockArgument) "
                  "Operand(OperandUse) FunctionType Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "a result type after the region",
       .registry = &regions,
       .input = "%r = t.rc ins(%a : tensor<4xf32>) {\n} -> tensor<1xf32>",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) Region(Block) "
                  "TensorType)",
       .diagnostics = ""},
      {.name = "result types in parentheses after the region",
       .registry = &regions,
       .input = "%r:2 = t.rc {\n} -> (i32, f32)",
       .outline = "DialectOperation(Result(ResultGroup(ResultNumber)) Region(Block) IntegerType "
                  "FloatType)",
       .diagnostics = ""},
      {.name = "a dictionary, then the result type",
       .registry = &regions,
       .input = "%r = t.rc {\n} {a = 1} -> i32",
       .outline = "DialectOperation(Result(ResultGroup) Region(Block) AttributeDict IntegerType)",
       .diagnostics = ""},
      {.name = "result types of a header without parentheses",
       .registry = &regions,
       .input = "%r:2 = scf.index_switch %i -> i32, f32 case 1 {\n} default {\n}",
       .outline = "DialectOperation(Result(ResultGroup(ResultNumber)) Operand(OperandUse) "
                  "IntegerType FloatType Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "a header arrow before no type is passed as a token",
       .registry = &regions,
       .input = "t.rc -> (%a) {\n}",
       .outline = "DialectOperation(Operand(OperandUse) Region(Block))",
       .diagnostics = ""},
      {.name = "an arrow after the region needs types",
       .registry = &regions,
       .input = "t.rc {\n} -> %a",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@9"},
      {.name = "a second dictionary after the region",
       .registry = &regions,
       .input = "t.rc {\n} {a = 1} {b = 2}",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(RegionClauses)@17"},
  };
  // Result types in a header may do without parentheses, and then the list has to find its own
  // end. In `scf.index_switch %i -> i32, f32 case 1 {` no comma follows `f32`, so the list stops
  // before `case` and gives two type nodes ahead of the regions. In scf.while the arrow may stand
  // on the line after the input types, and both halves still make one FunctionType.
  run_cases(cases);
}

// The operations whose form upstream defines read after their last region
// only what upstream reads there: a bare dictionary (scf.for, scf.if), one
// after the word `attributes` (scf.while), none (scf.index_switch, linalg's
// operations), and a result list only where it is the results' (linalg.generic).
// Such a brace group is the dictionary whatever it holds: empty, or a bare
// name that some operation also has.
TEST(ShapedForms, AfterTheLastRegionOfKnownForms) {
  // The operation's name and not the content of the braces decides here, so `{return}` after
  // scf.if is a dictionary, while the same text after `t.rc` in the test above is a region. A
  // block label sets the limit: it cannot stand in a dictionary, and as scf.if reads no
  // unannounced second region, the brace is refused at 14.
  const dialect::ShapeEntry entries[] = {
      {.name = "scf.if", .shape = OperationShape::RegionClauses},
      {.name = "scf.for", .shape = OperationShape::RegionClauses},
      {.name = "scf.while", .shape = OperationShape::RegionClauses},
      {.name = "scf.index_switch", .shape = OperationShape::RegionClauses},
      {.name = "linalg.generic", .shape = OperationShape::RegionClauses},
  };
  const auto regions = *DialectRegistry::baseline().extend_operation_shapes(entries);
  // The text stops short of its last closing parenthesis, so that a child after the region can be
  // added. The line below appends the dictionary and closes the DialectOperation.
  constexpr std::string_view LOOP =
      "DialectOperation(BlockArgumentList(BlockArgument) Operand(OperandUse) "
      "Operand(OperandUse) Operand(OperandUse) Region(Block)";
  // This has to be a named local, because the rows hold views of it; a temporary built inside a
  // row would be gone before run_cases reads it.
  const std::string dictionary = std::string(LOOP) + " AttributeDict)";
  // The reports point at the first token the form cannot read there. In scf.if with an else
  // region, the arrow behind the last brace is refused at 23, as its result types belong in the
  // header. scf.while wants the word `attributes` first, so `{tag}` and `{}` are both refused at
  // 45, right after the do region. scf.index_switch refuses a dictionary at 43, after its regions,
  // but reads one after its operand.
  const FormCase cases[] = {
      {.name = "empty braces are an empty dictionary",
       .registry = &regions,
       .input = "scf.for %i = %a to %b step %c {\n} {}",
       .outline = dictionary,
       .diagnostics = ""},
      {.name = "braces over two lines are an empty dictionary",
       .registry = &regions,
       .input = "scf.for %i = %a to %b step %c {\n} {\n}",
       .outline = dictionary,
       .diagnostics = ""},
      {.name = "a bare word is a unit attribute",
       .registry = &regions,
       .input = "scf.if %c {\n} {return}",
       .outline = "DialectOperation(Operand(OperandUse) Region(Block) AttributeDict)",
       .diagnostics = ""},
      {.name = "a comment between the region and the dictionary",
       .registry = &regions,
       .input = "scf.for %i = %a to %b step %c {\n} // the loop\n{tag}",
       .outline = dictionary,
       .diagnostics = ""},
      {.name = "a block label in the braces",
       .registry = &regions,
       .input = "scf.if %c {\n} {\n^bb0:\n}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Region(Block(BlockLabel)))",
       .diagnostics = "ShapeMismatch(RegionClauses)@14"},
      {.name = "the word attributes where the form reads a bare dictionary",
       .registry = &regions,
       .input = "scf.if %c {\n} attributes {tag}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@14"},
      {.name = "a result type where the form reads none",
       .registry = &regions,
       .input = "scf.if %c {\n} else {\n} -> i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@23"},
      {.name = "a bare dictionary where the form reads the word first",
       .registry = &regions,
       .input = "scf.while (%a = %x) : (i32) -> () {\n} do {\n} {tag}",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(RegionClauses)@45"},
      {.name = "empty braces after the do region are no region",
       .registry = &regions,
       .input = "scf.while (%a = %x) : (i32) -> () {\n} do {\n} {}",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(RegionClauses)@45"},
      {.name = "a dictionary where the form reads none",
       .registry = &regions,
       .input = "scf.index_switch %i case 1 {\n} default {\n} {tag}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@43"},
      {.name = "the dictionary after the operand",
       .registry = &regions,
       .input = "scf.index_switch %i {tag} case 1 {\n} default {\n}",
       .outline = "DialectOperation(Operand(OperandUse) AttributeDict Region(Block) "
                  "Region(Block))",
       .diagnostics = ""},
      {.name = "linalg.generic's results after its region",
       .registry = &regions,
       .input = "%r = linalg.generic {a} ins(%x : f32) {\n} -> f32",
       .outline = "DialectOperation(Result(ResultGroup) AttributeDict Operand(OperandUse) "
                  "Region(Block) FloatType)",
       .diagnostics = ""},
      {.name = "a dictionary after linalg.generic's region",
       .registry = &regions,
       .input = "%r = linalg.generic {a} ins(%x : f32) {\n} {b} -> f32",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup))",
       .diagnostics = "ShapeMismatch(RegionClauses)@42"},
  };
  // linalg.generic is the reverse of scf.for: its result types follow the region, while a
  // dictionary there is refused at 42, even with a good `-> f32` behind it. The outlines of
  // failing rows come from recovery, which judges braces for itself: a group with a block label is
  // a region to it, and an empty pair is plain tokens. So a refused operation may show fewer
  // regions than were written.
  run_cases(cases);
}

// Before the first region of a form upstream defines, a brace group where
// the form reads its dictionary is that dictionary, empty braces too; one
// where the form writes no region (before scf.index_switch's `case N` or
// `default`, before a recipe's `init`) is refused, not read as a region.
TEST(ShapedForms, BeforeTheFirstRegionOfKnownForms) {
  // `t.rc` is again the name without a known form: `t.rc {} {` makes two regions, where the other
  // names read empty braces as a dictionary or refuse them. acc.copyin is the one entry with
  // operand clauses. It takes even empty braces after its results as a dictionary, which the
  // made-up `t.oc` in the OpenACC test does not.
  const dialect::ShapeEntry entries[] = {
      {.name = "scf.index_switch", .shape = OperationShape::RegionClauses},
      {.name = "linalg.generic", .shape = OperationShape::RegionClauses},
      {.name = "acc.private.recipe", .shape = OperationShape::RegionClauses},
      {.name = "acc.copyin", .shape = OperationShape::OperandClauses},
      {.name = "t.rc", .shape = OperationShape::RegionClauses},
  };
  const auto regions = *DialectRegistry::baseline().extend_operation_shapes(entries);
  // Shared by three rows that must give the same tree: empty braces, empty braces with `case` on
  // the next line, and braces holding `scf.yield`. The last shows that a dotted name, which would
  // otherwise suggest a region, is an attribute where the switch reads its dictionary.
  constexpr std::string_view SWITCH =
      "DialectOperation(Operand(OperandUse) AttributeDict Region(Block) Region(Block))";
  // The place of the braces decides. After `scf.index_switch %i` a dictionary is due, but once the
  // result types are read it no longer is, so in `%r = scf.index_switch %i -> i32 {} case 1` the
  // braces at 32 are refused. Between `case` and its number they are refused at 25. A recipe takes
  // its dictionary after the word `attributes`, and bare braces before `init` fail at 28.
  const FormCase cases[] = {
      {.name = "empty braces after the switch's operand",
       .registry = &regions,
       .input = "scf.index_switch %i {} case 1 {\n} default {\n}",
       .outline = SWITCH,
       .diagnostics = ""},
      {.name = "empty braces after the switch's operand, the case on the next line",
       .registry = &regions,
       .input = "scf.index_switch %i {}\ncase 1 {\n} default {\n}",
       .outline = SWITCH,
       .diagnostics = ""},
      {.name = "a dotted name in braces after the switch's operand",
       .registry = &regions,
       .input = "scf.index_switch %i { scf.yield } case 1 {\n} default {\n}",
       .outline = SWITCH,
       .diagnostics = ""},
      {.name = "a region after a negative case",
       .registry = &regions,
       .input = "scf.index_switch %i case -1 {\n} default {\n}",
       .outline = "DialectOperation(Operand(OperandUse) Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "empty braces after the switch's results",
       .registry = &regions,
       .input = "%r = scf.index_switch %i -> i32 {} case 1 {\n} default {\n}",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@32"},
      {.name = "empty braces between the word case and its value",
       .registry = &regions,
       .input = "scf.index_switch %i case {} 1 {\n} default {\n}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@25"},
      {.name = "empty braces after linalg.generic's traits",
       .registry = &regions,
       .input = "%r = linalg.generic {a} {} ins(%x : f32) {\n} -> f32",
       .outline = "DialectOperation(Result(ResultGroup) AttributeDict AttributeDict "
                  "Operand(OperandUse) Region(Block) FloatType)",
       .diagnostics = ""},
      {.name = "empty braces after the word attributes of a recipe",
       .registry = &regions,
       .input = "acc.private.recipe @p : i32 attributes {} init {\n}",
       .outline = "DialectOperation(IntegerType AttributeDict Region(Block))",
       .diagnostics = ""},
      {.name = "empty braces before a recipe's init",
       .registry = &regions,
       .input = "acc.private.recipe @p : i32 {} init {\n}",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(RegionClauses)@28"},
      {.name = "empty braces after the results of a data clause",
       .registry = &regions,
       .input = "%0 = acc.copyin varPtr(%a : memref<f32>) -> memref<f32> {}",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) MemRefType "
                  "AttributeDict)",
       .diagnostics = ""},
      {.name = "a form upstream does not define keeps empty braces a region",
       .registry = &regions,
       .input = "t.rc {} {\n}",
       .outline = "DialectOperation(Region(Block) Region(Block))",
       .diagnostics = ""},
  };
  // A region is accepted once the header before it is complete. `case -1 {` must count as one
  // although a minus sign stands between the word and the number. linalg.generic may have two
  // dictionaries, the second of them empty, and still reach the region behind its `ins` group.
  run_cases(cases);
}

// A brace group where the form reads no dictionary ends no operation: a
// second dictionary among operand clauses or before the first region, or one
// where the form writes none, is refused where it stands rather than read and
// dropped. linalg.generic reads two before its operand groups.
TEST(ShapedForms, DictionariesOnlyWhereTheFormReadsThem) {
  // `t.oc` has no form of its own, so its rows give the general limit for operand clauses: one
  // dictionary, which may stand between two operands as in `%a {x} %b`.
  const dialect::ShapeEntry entries[] = {
      {.name = "t.oc", .shape = OperationShape::OperandClauses},
      {.name = "scf.for", .shape = OperationShape::RegionClauses},
      {.name = "scf.index_switch", .shape = OperationShape::RegionClauses},
      {.name = "linalg.generic", .shape = OperationShape::RegionClauses},
  };
  const auto registry = *DialectRegistry::baseline().extend_operation_shapes(entries);
  // The report is not always at the refused group. `t.oc %a {x} {y}` has its second dictionary at
  // 12, but the mismatch is at 15, the end of the input, while linalg.generic's third group is
  // reported where it opens, at 28. The limit goes by place: `attrs = {b}` is allowed beside the
  // leading `{a}`, but a second `attrs` is refused at 50.
  const FormCase cases[] = {
      {.name = "one dictionary among operand clauses",
       .registry = &registry,
       .input = "t.oc %a {x} %b",
       .outline = "DialectOperation(Operand(OperandUse) AttributeDict Operand(OperandUse))",
       .diagnostics = ""},
      {.name = "a second dictionary among operand clauses",
       .registry = &registry,
       .input = "t.oc %a {x} {y}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OperandClauses)@15"},
      {.name = "linalg.generic's two dictionaries before its operand groups",
       .registry = &registry,
       .input = "%r = linalg.generic {a} {b} ins(%x : f32) {\n} -> f32",
       .outline = "DialectOperation(Result(ResultGroup) AttributeDict AttributeDict "
                  "Operand(OperandUse) Region(Block) FloatType)",
       .diagnostics = ""},
      {.name = "a third dictionary before linalg.generic's operand groups",
       .registry = &registry,
       .input = "%r = linalg.generic {a} {b} {c} ins(%x : f32) {\n} -> f32",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup))",
       .diagnostics = "ShapeMismatch(RegionClauses)@28"},
      {.name = "a second attrs clause of linalg.generic",
       .registry = &registry,
       .input = "%r = linalg.generic {a} ins(%x : f32) attrs = {b} attrs = {c} {\n} -> f32",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup))",
       .diagnostics = "ShapeMismatch(RegionClauses)@50"},
      {.name = "a second dictionary after the switch's operand",
       .registry = &registry,
       .input = "scf.index_switch %i {a} {b} case 1 {\n} default {\n}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(RegionClauses)@24"},
      {.name = "a dictionary before the loop's header",
       .registry = &registry,
       .input = "scf.for {a} %i = %a to %b step %c {\n}",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse)) "
                  "UnparsedCustomOperation!(Operand(OperandUse)) "
                  "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics =
           "ShapeMismatch(RegionClauses)@8 UnknownCustomOperation@20 UnknownCustomOperation@26"},
  };
  // The last row shows what recovery makes of a refused loop. `scf.for {a} %i = %a to %b step %c`
  // fails at 8, the brace. The second reading passes `{a}` as plain tokens and takes `%i` and `%a`
  // as operands. Then `to` at 20 and `step` at 26 are bare words between two values, which start
  // new operations, so one loop becomes three unparsed ones and the last two are reported as
  // unknown.
  run_cases(cases);
}

// OpenACC's forms: the dictionary upstream writes after the results that end
// operand clauses, the typed induction variables of acc.loop's control
// clause, and the words that name a recipe's later regions.
TEST(ShapedForms, OpenAccForms) {
  // acc.loop and the recipes are told apart by name, and `t.rc` carries the same shape for
  // comparison. `control(%i : index)` declares a block argument for acc.loop but holds a plain
  // operand for `t.rc`, and `destroy` opens a region of a recipe while `t.rc` refuses the word at
  // 9.
  const dialect::ShapeEntry entries[] = {
      {.name = "t.oc", .shape = OperationShape::OperandClauses},
      {.name = "t.rc", .shape = OperationShape::RegionClauses},
      {.name = "acc.loop", .shape = OperationShape::RegionClauses},
      {.name = "acc.private.recipe", .shape = OperationShape::RegionClauses},
      {.name = "acc.firstprivate.recipe", .shape = OperationShape::RegionClauses},
      {.name = "acc.reduction.recipe", .shape = OperationShape::RegionClauses},
  };
  const auto acc = *DialectRegistry::baseline().extend_operation_shapes(entries);
  // In `control(%i : index, %j : i32)` each induction variable gets a BlockArgumentList of its
  // own, with its type inside. The bounds and steps `%a` to `%f` are six operands, and the types
  // listed behind them leave no nodes. The word matters as much as the parentheses: `reduction(%r
  // : memref<i32>)` has the same layout, yet `%r` is an operand.
  const FormCase cases[] = {
      {.name = "a dictionary after the result",
       .registry = &acc,
       .input = "%c = t.oc varPtr(%r : memref<f32>) -> memref<f32> {dataClause = 1}",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) MemRefType "
                  "AttributeDict)",
       .diagnostics = ""},
      {.name = "a unit attribute after two results in parentheses",
       .registry = &acc,
       .input = "%c:2 = t.oc %a -> (i32, f32) {tag}",
       .outline = "DialectOperation(Result(ResultGroup(ResultNumber)) Operand(OperandUse) "
                  "IntegerType FloatType AttributeDict)",
       .diagnostics = ""},
      {.name = "a dictionary on the next line",
       .registry = &acc,
       .input = "%c = t.oc %a -> i32\n    {tag = \"x\"}",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) IntegerType "
                  "AttributeDict)",
       .diagnostics = ""},
      {.name = "results without a dictionary end the clauses as before",
       .registry = &acc,
       .input = "%c = t.oc %a -> i32\n\"t.z\"() : () -> ()",
       .outline = "DialectOperation(Result(ResultGroup) Operand(OperandUse) IntegerType) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "empty braces after the results are no dictionary",
       .registry = &acc,
       .input = "%c = t.oc %a -> i32 {}",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OperandClauses)@20"},
      {.name = "braces holding an operation after the results are no dictionary",
       .registry = &acc,
       .input = "%c = t.oc %a -> i32 {\"t.op\"() : () -> ()}",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup) Operand(OperandUse) "
                  "Region(Block(Operation(FunctionType))))",
       .diagnostics = "ShapeMismatch(OperandClauses)@20"},
      {.name = "a second dictionary after the results",
       .registry = &acc,
       .input = "%c = t.oc %a -> i32 {a = 1} {b = 2}",
       .outline = "UnparsedCustomOperation!(Result(ResultGroup) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OperandClauses)@28"},
      {.name = "control declares typed induction variables",
       .registry = &acc,
       .input = "acc.loop control(%i : index, %j : i32) = (%a, %b : index, i32) to (%c, %d : "
                "index, i32) step (%e, %f : index, i32) {\n} attributes {seq}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument(IndexType)) "
                  "BlockArgumentList(BlockArgument(IntegerType)) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) Region(Block) AttributeDict)",
       .diagnostics = ""},
      {.name = "values of clauses before control are operands",
       .registry = &acc,
       .input = "acc.loop reduction(%r : memref<i32>) control(%i : index) = (%a : index) to (%b "
                ": index) step (%c : index) {\n}",
       .outline = "DialectOperation(Operand(OperandUse) BlockArgumentList(BlockArgument(IndexType)) "
                  "Operand(OperandUse) Operand(OperandUse) Operand(OperandUse) Region(Block))",
       .diagnostics = ""},
      {.name = "another operation's parenthesised values stay operands",
       .registry = &acc,
       .input = "t.rc control(%i : index) = (%a : index) {\n}",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) Region(Block))",
       .diagnostics = ""},
      {.name = "a private recipe's destroy region",
       .registry = &acc,
       .input = "acc.private.recipe @p : i32 init {\n} destroy {\n}",
       .outline = "DialectOperation(IntegerType Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "a firstprivate recipe's copy and destroy regions",
       .registry = &acc,
       .input = "acc.firstprivate.recipe @p : i32 init {\n} copy {\n} destroy {\n}",
       .outline = "DialectOperation(IntegerType Region(Block) Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "a reduction recipe's combiner and destroy regions",
       .registry = &acc,
       .input = "acc.reduction.recipe @r : i32 reduction_operator <add> init {\n} combiner {\n} "
                "destroy {\n}",
       .outline = "DialectOperation(IntegerType Region(Block) Region(Block) Region(Block))",
       .diagnostics = ""},
      {.name = "copy names no region of a private recipe",
       .registry = &acc,
       .input = "acc.private.recipe @p : i32 init {\n} copy {\n}",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(RegionClauses)@37"},
      {.name = "destroy names no region of another operation",
       .registry = &acc,
       .input = "t.rc {\n} destroy {\n}",
       .outline = "UnparsedCustomOperation!",
       .diagnostics = "ShapeMismatch(RegionClauses)@9"},
  };
  // After results, `t.oc` takes a brace group as a dictionary if its content looks like one. In
  // `%c = t.oc %a -> i32 {}` the empty braces at 20 do not, nor do braces with a generic operation
  // inside, and both fail at that place. A second dictionary is refused at 28. Recipes differ in
  // their region words: firstprivate reads `copy`, but in a private recipe the same word fails at
  // 37.
  run_cases(cases);
}

// The type part of a format gives a FunctionType node whatever it holds: a single `i32`, a list in
// parentheses or, with `types`, a bare list. A shape names the type itself, as IntegerType, so
// describing one syntax by a format instead of a shape changes the tree.
TEST(FormattedForms, Cases) {
  // One type is enough for `type($operands)`: `t.f %a, %b {x} : i32` has two operands and matches.
  const auto operands = with_format("t.f", "$operands attr-dict `:` type($operands)");
  const auto bracketed = with_format("t.f", "`[` $operands `]` attr-dict `:` type($operands)");
  // The type belongs to the captured attribute, so it lands inside its node: `t.f 4 : i32 {x}`
  // gives an ArithConstantValue with the IntegerAttribute and the FunctionType as children, and
  // the dictionary beside it.
  const auto constant = with_format("t.f", "$attr(value) `:` type($attr(value)) attr-dict");
  // Indexing fixes the number of operands, and the comma between them is a literal of the format.
  // The plural `types` wants a type for each operand, so `t.f %a, %b : i32` is one short and fails
  // at 16, the end, where the first format would accept it.
  const auto indexed =
      with_format("t.f", "$operands[0] `,` $operands[1] `:` types($operands)");
  const auto callee = with_format("t.f", "$callee `(` $operands `)` `:` type($operands)");
  // Literals of a format are required text. For the format with brackets, `t.f %a : i32` has a
  // value at 4 where `[` is wanted, so the operation is unparsed; the FormatMismatch is at 12, the
  // end of the input, and names no shape. Literals that match leave no node: the brackets of `t.f
  // [%a] : i32` and the parentheses after a callee do not show in the outline, while `$callee`
  // gives a SymbolReference.
  const FormCase cases[] = {
      {.name = "operands and one type",
       .registry = &operands,
       .input = "t.f %a, %b {x} : i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) AttributeDict "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "operands and a type list",
       .registry = &operands,
       .input = "t.f %a, %b : (i32, i32)",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) FunctionType)",
       .diagnostics = ""},
      {.name = "a literal that does not fit fails at once",
       .registry = &bracketed,
       .input = "t.f %a : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "FormatMismatch@12"},
      {.name = "literals that fit",
       .registry = &bracketed,
       .input = "t.f [%a] : i32",
       .outline = "DialectOperation(Operand(OperandUse) FunctionType)",
       .diagnostics = ""},
      {.name = "attribute capture with its type",
       .registry = &constant,
       .input = "t.f 4 : i32 {x}",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute FunctionType) "
                  "AttributeDict)",
       .diagnostics = ""},
      {.name = "indexed operands with plural types",
       .registry = &indexed,
       .input = "t.f %a, %b : i32, f32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) FunctionType)",
       .diagnostics = ""},
      {.name = "plural types one short",
       .registry = &indexed,
       .input = "t.f %a, %b : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "FormatMismatch@16"},
      {.name = "callee capture",
       .registry = &callee,
       .input = "t.f @g(%a) : i32",
       .outline = "DialectOperation(SymbolReference Operand(OperandUse) FunctionType)",
       .diagnostics = ""},
  };
  run_cases(cases);
}

// Three grammars describe one name: two shapes and a format. An entry sets either its shape or its
// format and leaves the other empty. The rows that match a later grammar expect no diagnostics and
// no stray nodes, so what an earlier grammar read before it failed has to be undone before the
// next one starts at the same tokens.
TEST(AlternativeForms, Cases) {
  const auto alternatives = with_alternatives(
      "t.alt", {{.shape = OperationShape::BinaryOperands, .format = std::nullopt},
                {.shape = OperationShape::UnaryOperand, .format = std::nullopt},
                {.shape = std::nullopt, .format = "`(` $operands `)` attr-dict `:` type($operands)"}});
  // FormatAlternative nodes count the grammars passed over and come first among the children.
  // `t.alt %a, %b : i32` matches the first and has none, `t.alt %a : i32` matches the second and
  // has one, and `t.alt (%a) : i32` matches the third and has two. The third also ends in a
  // FunctionType, as a format read it, where the other two end in an IntegerType.
  const FormCase cases[] = {
      {.name = "the first grammar matches",
       .registry = &alternatives,
       .input = "t.alt %a, %b : i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "the second grammar matches",
       .registry = &alternatives,
       .input = "t.alt %a : i32",
       .outline = "DialectOperation(FormatAlternative Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "the third grammar matches",
       .registry = &alternatives,
       .input = "t.alt (%a) : i32",
       .outline = "DialectOperation(FormatAlternative FormatAlternative Operand(OperandUse) "
                  "FunctionType)",
       .diagnostics = ""},
      {.name = "no grammar matches",
       .registry = &alternatives,
       .input = "t.alt %a, %b, %c : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse) "
                  "Operand(OperandUse))",
       .diagnostics = "FormatMismatch@22"},
  };
  // If no grammar fits, there is one report for the three attempts, and it is a FormatMismatch
  // although two of the entries are shapes. For `t.alt %a, %b, %c : i32` it lies at 22, the end of
  // the input. The recovered node has no FormatAlternative children, so the tree does not say how
  // many grammars were tried.
  run_cases(cases);
}

// A custom form ends where its grammar ends, whatever follows on its line:
// another operation, generic or custom, with or without results, a comment
// or a block label. Only a token that can start no operation fails the form.
TEST(ShapedForms, AFormEndsWhereTheNextOperationStarts) {
  // With the baseline's arith.addi for BinaryOperands, these entries cover all ten shapes, so the
  // boundary is tried after the different parts a form can end in: a type, a function type, a
  // literal, a closing parenthesis, a region, or the bare name.
  const dialect::ShapeEntry shapes[] = {
      {.name = "t.unary", .shape = OperationShape::UnaryOperand},
      {.name = "t.optional", .shape = OperationShape::OptionalTypedOperands},
      {.name = "t.attr_first", .shape = OperationShape::AttrFirstOptionalTypedOperands},
      {.name = "t.variadic", .shape = OperationShape::VariadicOperands},
      {.name = "t.literal", .shape = OperationShape::LiteralAttribute},
      {.name = "t.clauses", .shape = OperationShape::OperandClauses},
      {.name = "t.call", .shape = OperationShape::CallLike},
      {.name = "t.func", .shape = OperationShape::FuncLike},
      {.name = "scf.for", .shape = OperationShape::RegionClauses},
      {.name = "scf.yield", .shape = OperationShape::OptionalTypedOperands},
  };
  const dialect::FormatEntry formats[] = {
      {.name = "t.format", .format = "$operands attr-dict `:` type($operands)"}};
  // The two steps are chained: the shapes are added to the baseline and the format to that result,
  // so one registry knows both sets. Extending the baseline twice on its own would give two
  // registries, each lacking the names of the other.
  const auto registry =
      *DialectRegistry::baseline().extend_operation_shapes(shapes)->extend_operation_formats(
          formats);
  // OptionalTypedOperands is the hardest case, since a value after it may be its operand or a
  // result of the next operation. `t.optional %c = "t.y"()` leaves the first operation empty, and
  // in `t.optional %a, %c = "t.y"()` the whole list goes to the second. `%a#1` cannot be a result
  // name, so there the value is an operand, the comma wants another, and the form fails at 17,
  // where `%c =` begins an operation.
  const FormCase cases[] = {
      {.name = "binary operands before a generic operation",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "binary operands before a generic operation with results",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 %c = \"t.y\"() : () -> i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = ""},
      {.name = "binary operands before a custom operation with a conversion",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 %c = t.unary %a : i32 to i64",
       .outline =
           "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
           "DialectOperation(Result(ResultGroup) Operand(OperandUse) IntegerType IntegerType)",
       .diagnostics = ""},
      {.name = "binary operands before a custom operation without results",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 func.return",
       .outline =
           "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) DialectOperation",
       .diagnostics = ""},
      {.name = "binary operands before return",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 return %a : i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "DialectOperation(Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "binary operands before a block label",
       .registry = &registry,
       .input = "\"t.r\"() ({\n  arith.addi %a, %b : i32 ^bb1:\n}) : () -> ()",
       .outline = "Operation(Region(Block(DialectOperation(Operand(OperandUse) "
                  "Operand(OperandUse) IntegerType)) Block(BlockLabel)) FunctionType)",
       .diagnostics = ""},
      {.name = "a comment after the trailer",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 // -> i64\n\"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "unary operand before a generic operation",
       .registry = &registry,
       .input = "t.unary %a : f32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) FloatType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "unary operand with a function type before a generic operation",
       .registry = &registry,
       .input = "t.unary %a : (f32) -> i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) FunctionType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "unary operand with a conversion before a custom operation",
       .registry = &registry,
       .input = "t.unary %a : i32 to i64 t.optional %a : i32",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType IntegerType) "
                  "DialectOperation(Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "optional typed operands before a custom operation without results",
       .registry = &registry,
       .input = "t.optional %a : i32 func.return",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType) DialectOperation",
       .diagnostics = ""},
      {.name = "optional typed operands without operands before a generic operation",
       .registry = &registry,
       .input = "t.optional \"t.z\"() : () -> ()",
       .outline = "DialectOperation Operation(FunctionType)",
       .diagnostics = ""},
      // A value name followed by `=` and an operation's name starts the
      // next operation, whatever line it stands on: it is never an operand.
      {.name = "optional typed operands before a generic operation with a result",
       .registry = &registry,
       .input = "t.optional %c = \"t.y\"() : () -> i32",
       .outline = "DialectOperation Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = ""},
      {.name = "optional typed operands before a custom operation on the next line",
       .registry = &registry,
       .input = "t.optional\n%c = arith.addi %a, %a : i32",
       .outline = "DialectOperation DialectOperation(Result(ResultGroup) Operand(OperandUse) "
                  "Operand(OperandUse) IntegerType)",
       .diagnostics = ""},
      {.name = "optional typed operands before a list of results",
       .registry = &registry,
       .input = "t.optional\n%c, %d = \"t.y\"() : () -> (i32, i32)",
       .outline = "DialectOperation Operation(Result(ResultGroup ResultGroup) FunctionType)",
       .diagnostics = ""},
      {.name = "optional typed operands before a counted result group",
       .registry = &registry,
       .input = "t.optional %c:2 = \"t.y\"() : () -> (i32, i32)",
       .outline = "DialectOperation Operation(Result(ResultGroup(ResultNumber)) FunctionType)",
       .diagnostics = ""},
      {.name = "dictionary first before a list of results with a counted group",
       .registry = &registry,
       .input = "t.attr_first {x}\n%c, %d:2 = t.unary %a : i32 to i64",
       .outline = "DialectOperation(AttributeDict) DialectOperation(Result(ResultGroup "
                  "ResultGroup(ResultNumber)) Operand(OperandUse) IntegerType IntegerType)",
       .diagnostics = ""},
      {.name = "optional typed operands with operands before a result",
       .registry = &registry,
       .input = "t.optional %a, %b : i32, f32\n%c = \"t.y\"() : () -> i32",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType "
                  "FloatType) Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = ""},
      {.name = "a result list read whole starts the next operation",
       .registry = &registry,
       .input = "t.optional %a, %c = \"t.y\"() : () -> (i32, i32)",
       .outline = "DialectOperation Operation(Result(ResultGroup ResultGroup) FunctionType)",
       .diagnostics = ""},
      // MLIR reads these as operands and refuses what follows them.
      {.name = "a value name followed by `=` and no operation name is an operand",
       .registry = &registry,
       .input = "t.optional %c = 1",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OptionalTypedOperands)@14"},
      {.name = "a result index makes the use an operand, and the comma wants another",
       .registry = &registry,
       .input = "t.optional %a#1, %c = \"t.y\"() : () -> i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse)) "
                  "Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = "ShapeMismatch(OptionalTypedOperands)@17"},
      {.name = "a comma that no operand follows",
       .registry = &registry,
       .input = "t.optional %a, : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(OptionalTypedOperands)@20"},
      {.name = "variadic operands with a comma that no operand follows",
       .registry = &registry,
       .input = "t.variadic %a, : i32",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(VariadicOperands)@20"},
      {.name = "variadic operands before a result still want their trailer",
       .registry = &registry,
       .input = "t.variadic\n%c = \"t.y\"() : () -> i32",
       .outline = "UnparsedCustomOperation! Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = "ShapeMismatch(VariadicOperands)@11"},
      {.name = "dictionary first before a generic operation",
       .registry = &registry,
       .input = "t.attr_first {x} %a : i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(AttributeDict Operand(OperandUse) IntegerType) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "variadic operands before a generic operation",
       .registry = &registry,
       .input = "t.variadic %a, %b : i32, f32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType FloatType) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "literal before a generic operation with results",
       .registry = &registry,
       .input = "t.literal 1 : i32 %c = \"t.y\"() : () -> i32",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute) IntegerType) "
                  "Operation(Result(ResultGroup) FunctionType)",
       .diagnostics = ""},
      {.name = "literal alone before a custom operation",
       .registry = &registry,
       .input = "t.literal 1 t.optional",
       .outline = "DialectOperation(ArithConstantValue(IntegerAttribute)) DialectOperation",
       .diagnostics = ""},
      {.name = "operand clauses with a function type before a generic operation",
       .registry = &registry,
       .input = "t.clauses %a dims = [0] : (i32) -> i32 \"t.z\"() : () -> ()",
       .outline =
           "DialectOperation(Operand(OperandUse) Attribute FunctionType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "operand clauses with a plain list before a custom operation",
       .registry = &registry,
       .input = "t.clauses %a, %b : i32, f32 %c = t.unary %a : i32 to i64",
       .outline =
           "DialectOperation(Operand(OperandUse) Operand(OperandUse) IntegerType FloatType) "
           "DialectOperation(Result(ResultGroup) Operand(OperandUse) IntegerType IntegerType)",
       .diagnostics = ""},
      {.name = "operand clauses without a trailer before a generic operation",
       .registry = &registry,
       .input = "t.clauses ins(%a : f32) outs(%b : f32) \"t.z\"() : () -> ()",
       .outline =
           "DialectOperation(Operand(OperandUse) Operand(OperandUse)) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "operand clauses without a trailer before a custom operation",
       .registry = &registry,
       .input = "t.clauses ins(%a : f32) func.return",
       .outline = "DialectOperation(Operand(OperandUse)) DialectOperation",
       .diagnostics = ""},
      {.name = "operand clauses without a trailer before a block label",
       .registry = &registry,
       .input = "\"t.r\"() ({\n  t.clauses ins(%a : f32) ^bb1:\n}) : () -> ()",
       .outline = "Operation(Region(Block(DialectOperation(Operand(OperandUse))) "
                  "Block(BlockLabel)) FunctionType)",
       .diagnostics = ""},
      {.name = "region clauses with a trailer before a generic operation",
       .registry = &registry,
       .input = "scf.for %i = %a to %b step %c : i32 {\n} \"t.z\"() : () -> ()",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) IntegerType Region(Block)) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "region clauses before a custom operation without results",
       .registry = &registry,
       .input = "scf.for %i = %a to %b step %c {\n} func.return",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) Region(Block)) DialectOperation",
       .diagnostics = ""},
      {.name = "call-like before a generic operation",
       .registry = &registry,
       .input = "t.call @f(%a) : (i32) -> i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(SymbolReference Operand(OperandUse) FunctionType) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "function-like before a generic operation",
       .registry = &registry,
       .input = "t.func @f() -> i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(BlockArgumentList IntegerType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "format before a generic operation",
       .registry = &registry,
       .input = "t.format %a : i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) FunctionType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "format before a custom operation without results",
       .registry = &registry,
       .input = "t.format %a : i32 func.return",
       .outline = "DialectOperation(Operand(OperandUse) FunctionType) DialectOperation",
       .diagnostics = ""},
      {.name = "call before a generic operation",
       .registry = &registry,
       .input = "func.call @f(%a) : (i32) -> i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(SymbolReference Operand(OperandUse) FunctionType) "
                  "Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "constant before a custom operation without results",
       .registry = &registry,
       .input = "arith.constant 1 : i32 func.return",
       .outline =
           "DialectOperation(ArithConstantValue(IntegerAttribute) IntegerType) DialectOperation",
       .diagnostics = ""},
      {.name = "branch before a generic operation",
       .registry = &registry,
       .input = "cf.br ^bb1 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(SuccessorList(Successor)) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "conditional branch before a generic operation",
       .registry = &registry,
       .input = "cf.cond_br %c, ^bb1, ^bb2(%a : i32) \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) SuccessorList(Successor "
                  "Successor(SuccessorArguments(OperandUse IntegerType)))) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "return before a generic operation",
       .registry = &registry,
       .input = "func.return %a : i32 \"t.z\"() : () -> ()",
       .outline = "DialectOperation(Operand(OperandUse) IntegerType) Operation(FunctionType)",
       .diagnostics = ""},
      {.name = "in a loop body",
       .registry = &registry,
       .input = "scf.for %i = %a to %b step %c {\n  arith.addi %a, %b : i32 \"t.z\"() : () -> () "
                "scf.yield\n}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument) Operand(OperandUse) "
                  "Operand(OperandUse) Operand(OperandUse) "
                  "Region(Block(DialectOperation(Operand(OperandUse) Operand(OperandUse) "
                  "IntegerType) Operation(FunctionType) DialectOperation)))",
       .diagnostics = ""},
      {.name = "in a function body",
       .registry = &registry,
       .input = "func.func @f(%a: i32) {\n  arith.addi %a, %a : i32 func.return\n}",
       .outline = "DialectOperation(BlockArgumentList(BlockArgument(IntegerType)) "
                  "Region(Block(DialectOperation(Operand(OperandUse) Operand(OperandUse) "
                  "IntegerType) DialectOperation)))",
       .diagnostics = ""},
      {.name = "a bare word that names no operation",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 junk",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@24"},
      {.name = "a dotted key of a clause",
       .registry = &registry,
       .input = "arith.addi %a, %b : i32 t.k = 1",
       .outline = "UnparsedCustomOperation!(Operand(OperandUse) Operand(OperandUse))",
       .diagnostics = "ShapeMismatch(BinaryOperands)@24"},
  };
  // The last two rows show tokens that look like a start but are none. After `arith.addi %a, %b :
  // i32`, the word `junk` at 24 names no operation and `t.k = 1` is a key with a value, so the
  // form fails there, while `return` and `func.return` at the same place are accepted.
  // VariadicOperands has no empty form: with an operation on the next line it still wants its
  // trailer and fails at 11.
  run_cases(cases);
}

// A failed attempt leaves nothing behind: the tree equals the one that the
// recovery of an unknown operation makes, and the only diagnostic is the
// mismatch, pointing at the farthest failure with the name as related range.
TEST(ShapedForms, FailedAttemptLeavesNoTrace) {
  // The rows let an attempt build something before it fails: operands and a function type with one
  // input too few, a dictionary, or a region with an operation or a label inside. In three of them
  // the form itself is complete and the word after it breaks the boundary; the last opens a
  // parenthesis that never closes.
  const struct {
    std::string_view input;
    OperationShape shape;
  } cases[] = {
      {"t.op %a, %b : (i32) -> i32\n", OperationShape::BinaryOperands},
      {"t.op %a, %b {x = 1} : i32 foo\n", OperationShape::OptionalTypedOperands},
      {"t.op @f(%a: i32) {\n  t.op %x\n} junk\n", OperationShape::FuncLike},
      {"t.op %a {\n  ^bb0:\n} oops\n", OperationShape::RegionClauses},
      {"t.op %a ( %b\n", OperationShape::OperandClauses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto registry = with_shape("t.op", c.shape);
    // The text is parsed twice, once with `t.op` described by the shape and once with the baseline
    // registry, which does not know the name and goes straight to recovery. The second tree is the
    // reference for the first.
    const auto shaped = parse(c.input, {}, registry);
    const auto unknown = parse(c.input);
    expect_sound(shaped);
    // This check has to be an ASSERT: the loop reads both trees with one index, so a longer first
    // tree would run past the end of the second. The token ranges are compared besides the kinds,
    // which finds a node that covers the wrong tokens, such as a line break given to its
    // neighbour.
    ASSERT_EQ(shaped.tree().node_count(), unknown.tree().node_count());
    for (std::uint32_t node = 0; node < shaped.tree().node_count(); ++node) {
      const auto& a = shaped.tree().node(NodeId{node});
      const auto& b = unknown.tree().node(NodeId{node});
      EXPECT_EQ(a.kind, b.kind) << node;
      EXPECT_EQ(a.first_token, b.first_token) << node;
      EXPECT_EQ(a.token_count, b.token_count) << node;
      EXPECT_EQ(a.error, b.error) << node;
    }
    ASSERT_FALSE(shaped.syntax.diagnostics.empty());
    const auto& mismatch = shaped.syntax.diagnostics[0];
    EXPECT_EQ(mismatch.kind, ParseDiagnosticKind::ShapeMismatch(c.shape));
    ASSERT_TRUE(mismatch.related.has_value());
    EXPECT_EQ(shaped.source.slice(*mismatch.related), "t.op");
    // The mismatch has to start behind the name's own start, so it tells how far the form got; the
    // related range is what points back to the operation.
    EXPECT_GT(mismatch.range.start, mismatch.related->start);
    // The mismatch takes the place of the unknown-operation report in the reference, so the totals
    // agree, nested operations included. In the FuncLike row the inner `t.op %x` has no symbol and
    // fails too, and it is likewise reported once in either parse.
    EXPECT_EQ(shaped.syntax.diagnostics.size(), unknown.syntax.diagnostics.size());
  }
}

// Memoised clause scans must give the same trees as fresh ones: the same
// failing operation repeated, each parsed alone and all together. The
// operand clauses between them end where the next operation starts and
// match either way.
TEST(ShapedForms, RepeatedClauseFailuresMatchSingleParses) {
  const dialect::ShapeEntry entries[] = {
      {.name = "t.oc", .shape = OperationShape::OperandClauses},
      {.name = "t.rc", .shape = OperationShape::RegionClauses},
      {.name = "scf.forall", .shape = OperationShape::RegionClauses},
      {.name = "stablehlo.case", .shape = OperationShape::RegionClauses},
  };
  const auto registry = *DialectRegistry::baseline().extend_operation_shapes(entries);
  // The two `t.oc` lines match and `t.rc` fails for want of a region. The walk of `t.rc` does not
  // stop at its own line break but runs on into the operations after it. The same tokens are thus
  // scanned from several starting points, which is where a remembered result could be used in the
  // wrong place.
  const std::string_view lines[] = {"t.oc %a, %b\n", "t.rc %a\n", "t.oc %a {x = 1} %b\n"};
  std::string text;
  std::string expected;
  std::vector<std::string> diagnostics;
  for (int round = 0; round < 3; ++round) {
    for (std::string_view line : lines) {
      // A line parsed by itself has no earlier scan to reuse, so it gives the reference tree. Just
      // the outlines are joined for the comparison, because the offset of a mismatch depends on
      // what follows: `t.rc %a` alone is 8 characters long, while in the joined text its scan goes
      // on past them.
      const auto single = parse(line, {}, registry);
      expected += expected.empty() ? "" : " ";
      expected += form_outline(single);
      text += line;
    }
  }
  const auto parsed = parse(text, {}, registry);
  expect_sound(parsed);
  EXPECT_EQ(form_outline(parsed), expected);
  // One mismatch for the `t.rc` of each round; the two `t.oc` lines report nothing.
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 3u);
  // Every mismatch points where its region scan gave up: at the second
  // dictionary it meets before a region (the next round's `t.oc`'s), which
  // the form reads once there, or at the end of input.
  const std::size_t second = text.find("{x", text.find("{x") + 1);
  const std::size_t third = text.find("{x", second + 1);
  // A round has 12 + 8 + 19 = 39 characters, so the text has 117, and `{x` stands at 28, 67 and
  // 106. The `t.rc` operations start at 12, 51 and 90. The first passes the dictionary at 28 and
  // gives up at 67, the second passes 67 and gives up at 106, and the third passes 106 and runs to
  // the end, 117.
  const std::size_t ends[] = {second, third, text.size()};
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_EQ(parsed.syntax.diagnostics[index].range.start, ends[index]);
  }
}

// Nested operations whose attempts each parse a region and then fail: the
// recovery of every level reads the region again, and the nested attempts
// known to fail are not repeated, so each level's operation ends unparsed
// with its own mismatch at the junk after its closing brace.
TEST(ShapedForms, NestedFailingAttemptsAreRecoveredOnce) {
  // Both shapes read a region before they can fail here. The opening of each is valid for its
  // shape, with a symbol and an empty input list for FuncLike and an operand for RegionClauses, so
  // the failure comes from the word after the closing brace and not from the header.
  for (const auto shape : {OperationShape::FuncLike, OperationShape::RegionClauses}) {
    SCOPED_TRACE(std::string(dialect::operation_shape_name(shape)));
    const auto registry = with_shape("t.op", shape);
    // If the attempt and the recovery of a level both read the body, and each reading tried the
    // nested attempts anew, the work would double from level to level and reach 2 to the power of
    // 48 at the innermost one. So the test can finish in reasonable time just if failures already
    // known are not tried again.
    constexpr int DEPTH = 48;
    std::string text;
    const std::string_view opening =
        shape == OperationShape::FuncLike ? "t.op @f() {\n" : "t.op %a {\n";
    for (int level = 0; level < DEPTH; ++level) text += opening;
    // The closers follow after the last opening, so the innermost operation ends first, and the
    // word after its brace still lies in the body of the operation around it. The word must not
    // become an operation of its own, or the count below would exceed 48.
    for (int level = 0; level < DEPTH; ++level) text += "} junk\n";
    const auto parsed = parse(text, {}, registry);
    expect_sound(parsed);
    // The counts of nodes and diagnostics are both exact. A lost level would give fewer, while
    // diagnostics left behind by an undone attempt, or repeated by a second reading of the same
    // body, would give more.
    EXPECT_EQ(count_kind(parsed, SyntaxKind::UnparsedCustomOperation),
              static_cast<std::size_t>(DEPTH));
    ASSERT_EQ(parsed.syntax.diagnostics.size(), static_cast<std::size_t>(DEPTH));
    for (const auto& d : parsed.syntax.diagnostics) {
      EXPECT_EQ(d.kind, ParseDiagnosticKind::ShapeMismatch(shape));
    }
  }
}

// A descriptor without an assembly program is read by its native parse
// hook, which completes the operation itself.
grammar::Status parse_hooked(custom::DialectParser& operation) {
  // The parser stands at the operation's name when the hook starts, so the hook consumes the name
  // itself. Whitespace is a token of its own and is therefore passed separately before the symbol
  // is asked for.
  auto& parser = operation.parser();
  KAVREL_TRY(parser.expect(lexer::TokenKind::BareIdentifier));
  KAVREL_TRY(parser.trivia());
  // A missing symbol does not keep the operation from being completed. For `t.hooked` and a line
  // break, the second case below expects a DialectOperation with an error mark and a Syntax
  // diagnostic at 9, the end of the input. `named` takes the outcome of this step on to the last
  // call.
  KAVREL_TRY_VALUE(named, parser.expect(lexer::TokenKind::AtIdentifier));
  // The hook reads no location, yet the first case expects a TrailingLocation inside the node. A
  // hook therefore ends with this call and leaves what may trail an operation to the code behind
  // it.
  return operation.complete_operation(named);
}

// Sets the name and the hook and leaves the other members at their defaults, so no assembly
// program is given that could take the place of the hook. As a constexpr function it can fill the
// constant table below during compilation.
constexpr dialect::OperationDescriptor hooked_descriptor() {
  dialect::OperationDescriptor descriptor;
  descriptor.name = "t.hooked";
  descriptor.parse = parse_hooked;
  return descriptor;
}

// A constant at namespace scope lives for the whole run, so a registry made from this table cannot
// outlive its descriptors.
constexpr dialect::OperationDescriptor HOOKED_DESCRIPTORS[] = {hooked_descriptor()};

TEST(AssemblyPrograms, NativeParseHook) {
  // This registry is created from the table with its single descriptor, not by extending the
  // baseline as in the other tests of this file.
  const auto registry = DialectRegistry::create(HOOKED_DESCRIPTORS);
  // The hook consumes `@s` as a token and opens no node for it, so the first outline holds nothing
  // but the location.
  const FormCase cases[] = {
      {.name = "the hook reads the operation",
       .registry = &registry,
       .input = "t.hooked @s loc(unknown)",
       .outline = "DialectOperation(TrailingLocation)",
       .diagnostics = ""},
      {.name = "the hook flags what it misses",
       .registry = &registry,
       .input = "t.hooked\n",
       .outline = "DialectOperation!",
       .diagnostics = "Syntax@9"},
  };
  run_cases(cases);
}

}  // namespace
}  // namespace kavrel::parser::testing
