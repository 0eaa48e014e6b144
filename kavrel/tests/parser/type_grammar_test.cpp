// Types: scalars, aliases, dialect types, complex, tuple, shaped types with
// their suffixes, function types and the type nesting limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "grammar_case_support.hpp"

namespace kavrel::parser::testing {
namespace {

// The tests run the type rules of the parser directly on a piece of text and compare the tree, the
// diagnostics and the amount of text consumed with expected strings. Most go through this
// function, which starts the type rule at level 0, and through tables whose rows are checked by a
// shared helper. The limit tests generate their text and inspect the run themselves, and function
// types use an entry point of their own because it also reports an input count. The last test
// repeats a few types through the file grammar, to show that they work in their surroundings.
grammar::Result<bool> parse_type(grammar::Parser& parser) { return parser.type_syntax(0); }

// In the dialect type rows, a body belongs to the name only when it touches it: with a blank
// before the angle bracket, the type ends after !foo.bar and the rest stays unconsumed. The last
// two rows list no diagnostic, since the rule only reports that no type starts here and leaves the
// text alone. A function type is among them because it has its own rule, tested further down.
const DirectCase SCALAR_CASES[] = {
    {.name = "integer", .text = "i32", .tree = "IntegerType", .consumed = "i32"},
    {.name = "signed integer", .text = "si8", .tree = "IntegerType", .consumed = "si8"},
    {.name = "float", .text = "f8E4M3FN", .tree = "FloatType", .consumed = "f8E4M3FN"},
    {.name = "index", .text = "index", .tree = "IndexType", .consumed = "index"},
    {.name = "alias", .text = "!foo", .tree = "TypeAlias", .consumed = "!foo"},
    {.name = "dialect type",
     .text = "!foo.bar<\"x\">",
     .tree = "OpaqueType(OpaqueTypeBody)",
     .consumed = "!foo.bar<\"x\">"},
    {.name = "dialect type whose body does not touch",
     .text = "!foo.bar <\"x\">",
     .tree = "OpaqueType",
     .consumed = "!foo.bar"},
    {.name = "none is no type", .text = "none", .clean = false},
    {.name = "a function type is no type here", .text = "() -> ()", .clean = false},
};

TEST(TypeGrammar, Scalars) {
  for (const auto& c : SCALAR_CASES) {
    check_direct_case(c, parse_type);
  }
}

// In the expected trees, children stand in parentheses and an exclamation mark follows a faulty
// node; diagnostics pair a kind with the source text they start at. complex needs exactly one
// element type, while tuple may be empty and may end in a comma. Recovery differs by what follows:
// the unknown word in complex<foo> becomes an Error node and the closing bracket is still
// consumed, but the unclosed tuple stops before f32, so its consumed text ends with the blank.
const DirectCase COMPOSITE_CASES[] = {
    {.name = "complex",
     .text = "complex<f32>",
     .tree = "ComplexType(FloatType)",
     .consumed = "complex<f32>"},
    {.name = "complex of no type",
     .text = "complex<foo>",
     .tree = "ComplexType!(Error!)",
     .diagnostics = "Syntax'foo' Syntax'foo'",
     .clean = false,
     .consumed = "complex<foo>"},
    {.name = "empty complex",
     .text = "complex<>",
     .tree = "ComplexType!",
     .diagnostics = "Syntax'>'",
     .clean = false,
     .consumed = "complex<>"},
    {.name = "empty tuple", .text = "tuple<>", .tree = "TupleType", .consumed = "tuple<>"},
    {.name = "tuple",
     .text = "tuple<i32, f32>",
     .tree = "TupleType(IntegerType FloatType)",
     .consumed = "tuple<i32, f32>"},
    {.name = "tuple with trailing comma",
     .text = "tuple<i32,>",
     .tree = "TupleType(IntegerType)",
     .consumed = "tuple<i32,>"},
    {.name = "tuple element with attributes",
     .text = "tuple<i32 {a}>",
     .tree = "TupleType(IntegerType AttributeDict(Attribute))",
     .consumed = "tuple<i32 {a}>"},
    {.name = "unclosed tuple",
     .text = "tuple<i32 f32>",
     .tree = "TupleType!(IntegerType)",
     .diagnostics = "Syntax'f32'",
     .clean = false,
     .consumed = "tuple<i32 "},
};

TEST(TypeGrammar, ComplexAndTuple) {
  for (const auto& c : COMPOSITE_CASES) {
    check_direct_case(c, parse_type);
  }
}

// Sizes such as 0xf32, 0xbf16 and 0x10 also spell hexadecimal numbers, so a zero size must be
// split from its separator: vector<0x10xf32> has the two sizes 0 and 10. Scalable sizes in square
// brackets belong to vector and are an error in tensor. After the element type, tensor takes an
// encoding, vector takes nothing, and memref takes a layout, a memory space or both. In memref, a
// lone integer is the memory space but a lone attribute is the layout; only a second attribute is
// read as the memory space.
const DirectCase SHAPED_CASES[] = {
    {.name = "ranked tensor",
     .text = "tensor<4x?xf32>",
     .tree = "TensorType(ShapedDimension ShapedDimension FloatType)",
     .consumed = "tensor<4x?xf32>"},
    {.name = "unranked tensor",
     .text = "tensor<*xf32>",
     .tree = "TensorType(ShapedDimension FloatType)",
     .consumed = "tensor<*xf32>"},
    {.name = "zero-dimensional tensor",
     .text = "tensor<f32>",
     .tree = "TensorType(FloatType)",
     .consumed = "tensor<f32>"},
    {.name = "zero size before a float type",
     .text = "tensor<0xf32>",
     .tree = "TensorType(ShapedDimension FloatType)",
     .consumed = "tensor<0xf32>"},
    {.name = "zero size after another size",
     .text = "memref<4x0xbf16, 3>",
     .tree = "MemRefType(ShapedDimension ShapedDimension FloatType MemRefMemorySpace)",
     .consumed = "memref<4x0xbf16, 3>"},
    {.name = "zero size before a size",
     .text = "vector<0x10xf32>",
     .tree = "VectorType(ShapedDimension ShapedDimension FloatType)",
     .consumed = "vector<0x10xf32>"},
    {.name = "blanks around the separator",
     .text = "tensor<4 x 8 x i1>",
     .tree = "TensorType(ShapedDimension ShapedDimension IntegerType)",
     .consumed = "tensor<4 x 8 x i1>"},
    {.name = "scalable vector dimension",
     .text = "vector<[4]x8xf32>",
     .tree = "VectorType(ShapedDimension ShapedDimension FloatType)",
     .consumed = "vector<[4]x8xf32>"},
    {.name = "scalable dimension without size",
     .text = "vector<[]xf32>",
     .tree = "VectorType!(ShapedDimension! FloatType)",
     .diagnostics = "Syntax']'",
     .clean = false,
     .consumed = "vector<[]xf32>"},
    {.name = "tensor has no scalable dimension",
     .text = "tensor<[4]xf32>",
     .tree = "TensorType!(Error! Error!)",
     .diagnostics = "Syntax'[' Syntax'[' Syntax'4' Syntax']'",
     .clean = false,
     .consumed = "tensor<[4"},
    {.name = "missing dimension separator",
     .text = "tensor<4 f32>",
     .tree = "TensorType!(ShapedDimension FloatType)",
     .diagnostics = "Syntax'f32'",
     .clean = false,
     .consumed = "tensor<4 f32>"},
    {.name = "nested element type",
     .text = "vector<2xcomplex<f32>>",
     .tree = "VectorType(ShapedDimension ComplexType(FloatType))",
     .consumed = "vector<2xcomplex<f32>>"},
    {.name = "tensor encoding",
     .text = "tensor<4xf32, #enc>",
     .tree = "TensorType(ShapedDimension FloatType TensorEncoding(AttributeAlias))",
     .consumed = "tensor<4xf32, #enc>"},
    {.name = "vector takes no suffix",
     .text = "vector<4xf32, #enc>",
     .tree = "VectorType!(ShapedDimension FloatType)",
     .diagnostics = "Syntax','",
     .clean = false,
     .consumed = "vector<4xf32"},
    {.name = "memory space only",
     .text = "memref<4xf32, 1>",
     .tree = "MemRefType(ShapedDimension FloatType MemRefMemorySpace)",
     .consumed = "memref<4xf32, 1>"},
    {.name = "affine layout and memory space",
     .text = "memref<4xf32, affine_map<(d0) -> (d0)>, 1>",
     .tree = "MemRefType(ShapedDimension FloatType MemRefLayout(AffineMap(AffineExpression)) "
             "MemRefMemorySpace)",
     .consumed = "memref<4xf32, affine_map<(d0) -> (d0)>, 1>"},
    {.name = "attribute after the element type is the layout",
     .text = "memref<4xf32, #gpu.space>",
     .tree = "MemRefType(ShapedDimension FloatType MemRefLayout(AttributeAlias))",
     .consumed = "memref<4xf32, #gpu.space>"},
    {.name = "layout and attribute memory space",
     .text = "memref<?xf32, #map, #gpu.address_space<workgroup>>",
     .tree = "MemRefType(ShapedDimension FloatType MemRefLayout(AttributeAlias) "
             "MemRefMemorySpace(OpaqueAttribute(OpaqueAttributeBody)))",
     .consumed = "memref<?xf32, #map, #gpu.address_space<workgroup>>"},
    {.name = "strided layout",
     .text = "memref<4xf32, strided<[1], offset: ?>>",
     .tree = "MemRefType(ShapedDimension FloatType MemRefLayout(StridedLayout))",
     .consumed = "memref<4xf32, strided<[1], offset: ?>>"},
    {.name = "strided layout stopped by a brace",
     .text = "memref<4xf32, strided<[1}>",
     .tree = "MemRefType!(ShapedDimension FloatType MemRefLayout!(StridedLayout!))",
     .diagnostics = "Syntax'}' Syntax'}'",
     .clean = false,
     .consumed = "memref<4xf32, strided<[1"},
    // The `x` before `>` is no separator but a word.
    {.name = "missing element type",
     .text = "tensor<4x>",
     .tree = "TensorType!(ShapedDimension Error!)",
     .diagnostics = "Syntax'x' Syntax'x' Syntax'x'",
     .clean = false,
     .consumed = "tensor<4x>"},
};

TEST(TypeGrammar, ShapedTypes) {
  for (const auto& c : SHAPED_CASES) {
    check_direct_case(c, parse_type);
  }
}

// 63 open delimiters inside `strided<` fit; the 64th is refused and ends the
// layout before it.
TEST(TypeGrammar, StridedLayoutDelimiterLimit) {
  // Builds balanced brackets inside the layout, so the count of open delimiters is the only thing
  // that varies. Two give memref<4xf32, strided<[[]]>>.
  const auto strided = [](std::size_t open) {
    return "memref<4xf32, strided<" + std::string(open, '[') + std::string(open, ']') + ">>";
  };
  const DirectRun fits = run_direct(strided(63), parse_type);
  EXPECT_TRUE(fits.clean);
  EXPECT_TRUE(fits.diagnostics.empty());
  // Everything is consumed, so the layout and the memref both found their closing brackets after
  // 63 nested ones.
  EXPECT_EQ(fits.consumed, strided(63));

  const DirectRun refused = run_direct(strided(64), parse_type);
  EXPECT_FALSE(refused.clean);
  ASSERT_FALSE(refused.diagnostics.empty());
  // The text before the brackets is 22 characters long and offsets count from zero, so the 64th
  // bracket sits at 22 + 63 = 85. The finding must point at that bracket, not at the start of the
  // layout.
  EXPECT_EQ(refused.diagnostics[0].range.start, std::string("memref<4xf32, strided<").size() + 63);
  ASSERT_NE(refused.tree, nullptr);
  // A refusal must still leave a well-formed tree, because later stages read the tree of faulty
  // input too.
  EXPECT_TRUE(refused.tree->verify().has_value());
}

// Repeats the opener and the closer equally often around the inner text. A count of 2 with
// complex< gives complex<complex<f32>>, and a count of 0 gives the inner text alone.
std::string nested(std::string_view open, std::string_view inner, std::string_view close,
                   std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += open;
  }
  text += inner;
  for (std::size_t i = 0; i < count; ++i) {
    text += close;
  }
  return text;
}

// A type may nest 63 levels below the outermost one; the type at level 64 is
// refused with one finding and passed whole, however deep it nests itself.
TEST(TypeGrammar, NestingLimit) {
  // With 63 wrappers the outermost type is at level 0 and f32 at level 63, the last level allowed.
  const std::string accepted = nested("complex<", "f32", ">", 63);
  const DirectRun fits = run_direct(accepted, parse_type);
  EXPECT_TRUE(fits.clean);
  EXPECT_TRUE(fits.diagnostics.empty());
  EXPECT_EQ(fits.consumed, accepted);

  // The wrappers at levels 0 to 63 are accepted, so the refused text is what remains after 64 of
  // them. With exactly 64 that is the bare f32; with 100 it still has 36 wrappers, and with 20,000
  // it has 19,936. The last row would show a recovery that descends or reports once per level.
  const struct {
    std::string_view open;
    std::size_t levels;
    std::string refused;
  } cases[] = {
      {.open = "complex<", .levels = 64, .refused = "f32"},
      {.open = "complex<", .levels = 100, .refused = nested("complex<", "f32", ">", 36)},
      {.open = "tensor<", .levels = 64, .refused = "f32"},
      {.open = "tuple<", .levels = 20000, .refused = nested("tuple<", "f32", ">", 19936)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.open) + std::to_string(c.levels));
    const std::string text = nested(c.open, "f32", ">", c.levels);
    const DirectRun refused = run_direct(text, parse_type);
    EXPECT_FALSE(refused.clean);
    // The accepted wrappers find their own closers after the refused type, which works only if the
    // refused text is skipped with its brackets in balance.
    EXPECT_EQ(refused.consumed, text);
    // One finding in all: the enclosing types must not report the refused element again.
    ASSERT_EQ(refused.diagnostics.size(), 1u);
    EXPECT_EQ(refused.diagnostics[0].kind,
              ParseDiagnosticKind::SyntaxLimitAt(SyntaxLimit::TypeNesting));
    // The refused type starts right after 64 openers, at offset 512 for complex<, 448 for tensor<
    // and 384 for tuple<.
    EXPECT_EQ(refused.diagnostics[0].range.start, 64 * c.open.size());
    ASSERT_NE(refused.tree, nullptr);
    EXPECT_TRUE(refused.tree->verify().has_value());
    // There is a single Error node, and it spans the refused type from its first opener to its
    // last closer.
    EXPECT_EQ(kavrel::testing::texts_of_kind(*refused.tree, refused.source, SyntaxKind::Error),
              std::vector<std::string>{c.refused});
  }
  // Tuples share the limit of 63, although they take a list of elements and not just one.
  const DirectRun tuples = run_direct(nested("tuple<", "f32", ">", 63), parse_type);
  EXPECT_TRUE(tuples.diagnostics.empty());
}

// Adds the number of inputs to the usual expectations. It has no field for a clean result, because
// the rule reports a count where the other type rules report success.
struct FunctionTypeCase {
  std::string_view name;
  std::string_view text;
  std::uint32_t inputs = 0;
  std::string_view tree = {};
  std::string_view diagnostics = {};
  std::string_view consumed = {};
};

// Inputs and results are plain siblings under the FunctionType node, so the tree alone does not
// say where the inputs end; the count does. Attribute dictionaries are siblings too but are not
// counted: (i32 {a = 1}, f32) has two inputs. Missing punctuation is reported at the token found
// in its place and parsing goes on, so i32 -> i32 gets one finding for each missing parenthesis
// and still yields both types.
const FunctionTypeCase FUNCTION_TYPE_CASES[] = {
    {.name = "two inputs, one result",
     .text = "(i32, f32) -> i32",
     .inputs = 2,
     .tree = "FunctionType(IntegerType FloatType IntegerType)",
     .consumed = "(i32, f32) -> i32"},
    {.name = "empty",
     .text = "() -> ()",
     .inputs = 0,
     .tree = "FunctionType",
     .consumed = "() -> ()"},
    {.name = "missing arrow",
     .text = "(i32) i32",
     .inputs = 1,
     .tree = "FunctionType(IntegerType IntegerType)",
     .diagnostics = "Syntax'i32'",
     .consumed = "(i32) i32"},
    {.name = "argument attributes and result list",
     .text = "(i32 {a = 1}, f32) -> (i32, f32)",
     .inputs = 2,
     .tree = "FunctionType(IntegerType AttributeDict(Attribute(IntegerAttribute)) FloatType "
             "IntegerType FloatType)",
     .consumed = "(i32 {a = 1}, f32) -> (i32, f32)"},
    {.name = "trailing comma",
     .text = "(i32,) -> ()",
     .inputs = 1,
     .tree = "FunctionType(IntegerType)",
     .consumed = "(i32,) -> ()"},
    {.name = "unclosed inputs",
     .text = "(i32 -> i32",
     .inputs = 1,
     .tree = "FunctionType(IntegerType IntegerType)",
     .diagnostics = "Syntax'->'",
     .consumed = "(i32 -> i32"},
    {.name = "inputs without parentheses",
     .text = "i32 -> i32",
     .inputs = 1,
     .tree = "FunctionType(IntegerType IntegerType)",
     .diagnostics = "Syntax'i32' Syntax'->'",
     .consumed = "i32 -> i32"},
};

TEST(TypeGrammar, FunctionTypes) {
  for (const auto& c : FUNCTION_TYPE_CASES) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so a row whose parse fails is compared with 0 and not with the
    // count of the row before.
    std::uint32_t inputs = 0;
    // Adapts the rule to the result type the direct runner expects. The count leaves through the
    // captured variable, which is written only on success; an error is passed on as it is.
    const DirectRun run = run_direct(c.text, [&](grammar::Parser& p) -> grammar::Result<bool> {
      auto count = p.function_type_with_input_count();
      if (!count) {
        return std::unexpected(count.error());
      }
      inputs = *count;
      return true;
    });
    // Asserted first, since the checks below dereference the tree.
    ASSERT_NE(run.tree, nullptr);
    EXPECT_TRUE(run.tree->verify().has_value());
    EXPECT_EQ(inputs, c.inputs);
    // Prints the trees below node 0, so the expected strings start at the FunctionType and leave
    // out the root.
    EXPECT_EQ(kavrel::testing::children_kind_trees(*run.tree, 0), c.tree);
    EXPECT_EQ(kavrel::testing::diagnostics_by_text(run.diagnostics, run.source), c.diagnostics);
    EXPECT_EQ(run.consumed, c.consumed);
  }
}

// Types reached through the file grammar: the alias of a type and the
// trailing function type of a generic operation.
const GrammarCase FILE_CASES[] = {
    {.name = "type alias definition",
     .wrap = Wrap::Type,
     .text = "memref<2x?xf32, strided<[?, 1], offset: ?>, 3>",
     .tree = "MemRefType(ShapedDimension ShapedDimension FloatType MemRefLayout(StridedLayout) "
             "MemRefMemorySpace)"},
    {.name = "faulty type flags the alias",
     .wrap = Wrap::Type,
     .text = "tensor<4 f32>",
     .tree = "TensorType!(ShapedDimension FloatType)",
     .diagnostics = "Syntax'f32'"},
    {.name = "block argument and result types",
     .wrap = Wrap::Operation,
     .text = "({\n^bb0(%a: tensor<2xi8>):\n})",
     .tree = "Region(Block(BlockLabel(BlockArgumentList(BlockArgument(TensorType(ShapedDimension "
             "IntegerType)))))) FunctionType"},
};

// The expected trees cover the wrapped piece and not the whole file. The block argument row ends
// in a FunctionType that its own text does not contain, as the wrapper supplies the rest of the
// operation. The row with tensor<4 f32> gives the same tree and finding as in the direct test, so
// reaching the type through an alias neither hides nor repeats the diagnostic.
TEST(TypeGrammar, ThroughTheFileGrammar) {
  for (const auto& c : FILE_CASES) {
    check_grammar_case(c);
  }
}

}  // namespace
}  // namespace kavrel::parser::testing
