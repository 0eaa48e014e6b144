// Types, dimension lists and memref layouts in their canonical text.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "printer/value_print_support.hpp"
#include "printer/values/value_printer.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeValue;
using semantic::MemRefLayout;
using semantic::ShapedDimension;
using semantic::Signedness;
using semantic::TypeValue;

// Width and signedness go in unchecked, so width 0 is accepted here. The printer turns the sign
// into a prefix: 8 with Signed reads `si8`, 16 with Unsigned `ui16`, and the default gives a plain
// `i`.
TypeValue integer(std::uint32_t width, Signedness signedness = Signedness::Signless) {
  return TypeValue::Integer{width, signedness};
}
TypeValue f32() { return TypeValue::Float{"f32"}; }
// The text comes back byte for byte when printed, even bytes that are not UTF-8, and gets no space
// before its own `>`.
TypeValue opaque_type(std::string_view text) {
  return TypeValue::Opaque{semantic::SharedBytes(text)};
}

// Dimensions from sizes, none standing for `?`.
std::vector<ShapedDimension> dims(std::initializer_list<std::optional<std::uint64_t>> sizes) {
  // The sizes keep their order, and each dimension's own scalable flag is false. A vector built
  // from this list can therefore get its brackets only from the vector's separate flag list.
  std::vector<ShapedDimension> out;
  for (const auto& size : sizes) {
    out.push_back({size, false, std::nullopt});
  }
  return out;
}
// Sets the flag on the dimension itself, which is enough for `[8]` even when the vector's flag
// list is empty.
ShapedDimension scalable(std::uint64_t size) { return {size, true, std::nullopt}; }

// Unranked wins over the dimension list: one dynamic dimension with `unranked` set prints `*x`,
// not `?x`.
TypeValue tensor(std::vector<ShapedDimension> dimensions, TypeValue element,
                 std::optional<AttributeValue> encoding = std::nullopt, bool unranked = false) {
  // The encoding starts as a null box, meaning there is none, and is filled only when the caller
  // gave one. A null box prints nothing after the element, not even a comma.
  TypeValue::Tensor tensor{std::move(dimensions), std::move(element), nullptr, unranked};
  if (encoding) {
    tensor.encoding = std::move(*encoding);
  }
  return tensor;
}
// Layout and memory space are independent and either may be missing. When both are there the
// layout is printed first; with the space alone the text is `memref<4xf32, 1 >`, with no gap left
// for the layout.
TypeValue memref(std::vector<ShapedDimension> dimensions, TypeValue element,
                 std::optional<MemRefLayout> layout = std::nullopt,
                 std::optional<AttributeValue> memory_space = std::nullopt, bool unranked = false) {
  TypeValue::MemRef memref{std::move(dimensions), std::move(element), nullptr, nullptr, unranked};
  if (layout) {
    memref.layout = std::move(*layout);
  }
  if (memory_space) {
    memref.memory_space = std::move(*memory_space);
  }
  return memref;
}
TypeValue function(std::vector<TypeValue> inputs, std::vector<TypeValue> results) {
  return TypeValue::Function{std::move(inputs), std::move(results)};
}
// The integer is held as text, not as a machine number, so no width limit applies here.
AttributeValue number(std::string text) { return AttributeValue::Integer{std::move(text)}; }

// `expected` holds the outcome together with the text, so a failing case also fixes what had been
// written up to the failure.
struct TypeCase {
  const char* name;
  TypeValue value;
  Printed expected;
};

// Each test gets a fresh fixture and so its own builder. Handles and map entries made in a test
// must come from this builder, because `print` resolves them against its document.
class TypePrintingTest : public ::testing::Test {
 protected:
  Printed print(const TypeValue& value) {
    return print_both(builder.document(),
                      [&](printer::ValuePrinter& p) { return p.type_value(value); });
  }
  void run(const std::vector<TypeCase>& cases) {
    // A mismatch is reported under the case's name and the loop goes on, so one broken form does
    // not hide the others.
    for (const TypeCase& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(print(c.value), c.expected);
    }
  }

  DocumentBuilder builder;
};

TEST_F(TypePrintingTest, ScalarsAndComposites) {
  // A closing bracket written by the printer has a space before it, at each level: a complex
  // inside a tuple ends in `> >`, and a tuple without elements is `tuple< >`. Brackets that belong
  // to opaque text get no such space.
  run({
      {.name = "signless", .value = integer(32), .expected = ok("i32")},
      {.name = "signed", .value = integer(8, Signedness::Signed), .expected = ok("si8")},
      {.name = "unsigned", .value = integer(16, Signedness::Unsigned), .expected = ok("ui16")},
      {.name = "width 0", .value = integer(0), .expected = ok("i0")},
      {.name = "widest", .value = integer(16777215), .expected = ok("i16777215")},
      {.name = "f32", .value = f32(), .expected = ok("f32")},
      {.name = "float name as stored",
       .value = TypeValue::Float{"f8E4M3FN"},
       .expected = ok("f8E4M3FN")},
      {.name = "index", .value = TypeValue::Index{}, .expected = ok("index")},
      {.name = "complex", .value = TypeValue::Complex{f32()}, .expected = ok("complex<f32 >")},
      {.name = "empty tuple", .value = TypeValue::Tuple{}, .expected = ok("tuple< >")},
      {.name = "tuple",
       .value = TypeValue::Tuple{{integer(32), TypeValue::Index{}}},
       .expected = ok("tuple<i32, index >")},
      {.name = "nested tuple",
       .value = TypeValue::Tuple{{TypeValue::Tuple{{integer(1)}}, TypeValue::Complex{integer(8)}}},
       .expected = ok("tuple<tuple<i1 >, complex<i8 > >")},
      {.name = "opaque", .value = opaque_type("!llvm.ptr<1>"), .expected = ok("!llvm.ptr<1>")},
      {.name = "opaque with non-ASCII UTF-8",
       .value = opaque_type("!a.b<\"\xC3\xA9\">"),
       .expected = ok("!a.b<\"\xC3\xA9\">")},
      // A dialect body keeps bytes that are not UTF-8, as MLIR does.
      {.name = "opaque text not UTF-8", .value = opaque_type("!a.b<\xFF>"), .expected = ok("!a.b<\xFF>")},
      {.name = "opaque text not UTF-8 inside a tuple",
       .value = TypeValue::Tuple{{integer(32), opaque_type("!x.y<\xC3>")}},
       .expected = ok("tuple<i32, !x.y<\xC3> >")},
  });
}

TEST_F(TypePrintingTest, FunctionTypes) {
  // Results go in parentheses unless there is exactly one, so none gives `()` and two give `(f32,
  // i1)`. A single function-typed result stays bare too, which makes `(i32) -> (i1) -> i1` read
  // from the right.
  run({
      {.name = "nothing", .value = function({}, {}), .expected = ok("() -> ()")},
      {.name = "one result bare",
       .value = function({integer(32)}, {integer(32)}),
       .expected = ok("(i32) -> i32")},
      {.name = "two results",
       .value = function({integer(32), f32()}, {f32(), integer(1)}),
       .expected = ok("(i32, f32) -> (f32, i1)")},
      {.name = "no results", .value = function({integer(32)}, {}), .expected = ok("(i32) -> ()")},
      {.name = "single function-typed result is not enclosed",
       .value = function({integer(32)}, {function({integer(1)}, {integer(1)})}),
       .expected = ok("(i32) -> (i1) -> i1")},
      {.name = "function-typed input",
       .value = function({function({}, {})}, {}),
       .expected = ok("(() -> ()) -> ()")},
  });
}

TEST_F(TypePrintingTest, ShapedTypes) {
  // A dimension is bracketed when its own flag or its entry in the vector's flag list is set. Here
  // the first has both and still gets one pair of brackets: `[4]x8x`.
  TypeValue::Vector both_flags{{scalable(4), {8, false, std::nullopt}}, f32(), {true, false}};
  TypeValue::Vector list_flag_only{dims({4, 8}), f32(), {true, false}};
  // The list covers just the first dimension. The missing entry for 8 counts as not scalable, so
  // the printer must not index the list by the dimension's position without checking its length.
  TypeValue::Vector short_flag_list{dims({4, 8}), f32(), {false}};
  TypeValue::Vector own_flag_only{{{4, false, std::nullopt}, scalable(8)}, f32(), {}};
  // Each dimension brings its own `x`, so rank 0 leaves the element alone, as in `tensor<f32 >`.
  // The largest size is 2^64 - 1, which would come out negative if it passed through a signed type
  // on the way.
  run({
      {.name = "ranked tensor",
       .value = tensor(dims({4, std::nullopt}), f32()),
       .expected = ok("tensor<4x?xf32 >")},
      {.name = "scalar tensor", .value = tensor({}, f32()), .expected = ok("tensor<f32 >")},
      {.name = "unranked tensor",
       .value = tensor(dims({std::nullopt}), f32(), std::nullopt, true),
       .expected = ok("tensor<*xf32 >")},
      {.name = "tensor with encoding",
       .value = tensor(dims({4}), f32(), AttributeValue::String{"\"csr\""}),
       .expected = ok("tensor<4xf32, \"csr\" >")},
      {.name = "vector flags agree", .value = both_flags, .expected = ok("vector<[4]x8xf32 >")},
      {.name = "vector flag from the list",
       .value = list_flag_only,
       .expected = ok("vector<[4]x8xf32 >")},
      {.name = "flag list shorter than dimensions",
       .value = short_flag_list,
       .expected = ok("vector<4x8xf32 >")},
      {.name = "dimension's own flag",
       .value = own_flag_only,
       .expected = ok("vector<4x[8]xf32 >")},
      {.name = "vector dynamic dimension",
       .value = TypeValue::Vector{dims({std::nullopt}), f32(), {false}},
       .expected = ok("vector<?xf32 >")},
      {.name = "scalable dynamic dimension",
       .value = TypeValue::Vector{{{std::nullopt, true, std::nullopt}}, f32(), {true}},
       .expected = ok("vector<[?]xf32 >")},
      {.name = "scalar vector",
       .value = TypeValue::Vector{{}, f32(), {}},
       .expected = ok("vector<f32 >")},
      {.name = "largest size",
       .value = tensor(dims({18446744073709551615ull}), integer(8)),
       .expected = ok("tensor<18446744073709551615xi8 >")},
      {.name = "memref",
       .value = memref(dims({std::nullopt}), f32()),
       .expected = ok("memref<?xf32 >")},
      {.name = "memref with memory space only",
       .value = memref(dims({4}), f32(), std::nullopt, number("1")),
       .expected = ok("memref<4xf32, 1 >")},
      {.name = "unranked memref",
       .value = memref(dims({std::nullopt}), f32(), std::nullopt, std::nullopt, true),
       .expected = ok("memref<*xf32 >")},
      {.name = "unranked memref with memory space",
       .value = memref({}, f32(), std::nullopt, number("3"), true),
       .expected = ok("memref<*xf32, 3 >")},
      {.name = "textual layout",
       .value =
           memref(dims({std::nullopt}), f32(), MemRefLayout::Strided{"strided<[1],offset:?>", {}}),
       .expected = ok("memref<?xf32, strided<[1],offset:?> >")},
      {.name = "attribute layout",
       .value =
           memref(dims({2}), f32(),
                  MemRefLayout::Attribute{AttributeValue::Opaque{semantic::SharedBytes("#x.l")}}),
       .expected = ok("memref<2xf32, #x.l >")},
  });
}

TEST_F(TypePrintingTest, MemRefWithAffineLayoutAndMemorySpace) {
  // The layout holds a handle to the map, not the map itself, so the entries have to be built on
  // the same document that `print` reads.
  AffineEntries affine(builder.document());
  const auto map = affine.map(2, 0, {affine.d(0), affine.d(1)});
  EXPECT_EQ(print(memref(dims({2, 3}), f32(), MemRefLayout::AffineMap{map}, number("1"))),
            ok("memref<2x3xf32, affine_map<(d0, d1) -> (d0, d1)>, 1 >"));
}

TEST_F(TypePrintingTest, FailuresKeepWhatWasWrittenBefore) {
  // An invalid value carries a diagnostic, but its message never shows up in the expected text.
  const auto diagnostic = builder.diagnostic("bad type");
  const TypeValue invalid = TypeValue::Invalid{diagnostic};
  // Printing stops at the first bad part and takes nothing back. The tuple gives `tuple<i32, `:
  // the separator is already out, while the `i1` after the bad element and the closing bracket are
  // not written. A null element box fails in the same way after `complex<`.
  run({
      {.name = "invalid", .value = invalid, .expected = failed()},
      {.name = "invalid element",
       .value = tensor(dims({4}), invalid),
       .expected = failed("tensor<4x")},
      {.name = "invalid tuple element",
       .value = TypeValue::Tuple{{integer(32), invalid, integer(1)}},
       .expected = failed("tuple<i32, ")},
      {.name = "invalid result",
       .value = function({integer(1)}, {invalid}),
       .expected = failed("(i1) -> ")},
      {.name = "empty element box",
       .value = TypeValue::Complex{nullptr},
       .expected = failed("complex<")},
      {.name = "invalid encoding",
       .value = tensor(dims({4}), f32(), AttributeValue::Invalid{diagnostic}),
       .expected = failed("tensor<4xf32, ")},
      {.name = "invalid layout",
       .value = memref(dims({4}), f32(), MemRefLayout::Invalid{diagnostic}),
       .expected = failed("memref<4xf32, ")},
      {.name = "affine layout of another document",
       .value = memref(dims({4}), f32(),
                       MemRefLayout::AffineMap{
                           {semantic::U128::from_words(7, 7), semantic::AffineMapIndex(0)}}),
       .expected = failed("memref<4xf32, ")},
  });
}

TEST_F(TypePrintingTest, TypeHandlesResolveInTheDocument) {
  const semantic::TypeId i32 = builder.integer_type(32);
  const semantic::TypeId fn = builder.function_type({i32}, {i32, i32});
  EXPECT_EQ(print_both(builder.document(), [&](printer::ValuePrinter& p) { return p.type_id(fn); }),
            ok("(i32) -> (i32, i32)"));

  // Each bad handle is a copy of a good one with a single field changed, so a handle that prints
  // points to the check that is missing. The failure comes before any text is written.
  semantic::TypeId stale = i32;
  stale.generation += 1;
  semantic::TypeId foreign = i32;
  foreign.owner = semantic::U128::from_words(1, 2);
  semantic::TypeId beyond = i32;
  beyond.index = semantic::TypeIndex(1000);
  for (const semantic::TypeId& id : {stale, foreign, beyond}) {
    EXPECT_EQ(
        print_both(builder.document(), [&](printer::ValuePrinter& p) { return p.type_id(id); }),
        failed());
  }
}

TEST_F(TypePrintingTest, ValueTypesOfResultsAndArguments) {
  const semantic::TypeId i32 = builder.integer_type(32);
  const semantic::TypeId f16 = builder.float_type("f16");
  const auto op = builder.root("test.op", OpParts().results({i32, f16}).regions(1));
  const auto block = builder.add_block(builder.region(op), {f16});
  // Finishing moves the builder away, so from here on the test uses the local document and not the
  // fixture's `print`.
  const semantic::Document document = std::move(builder).finish();

  const semantic::TypeValue* second =
      printer::ValuePrinter::value_type(document, semantic::OperationResult{op, 1});
  // The lookup answers with a pointer that is null when no type is found, so the test must stop
  // here before the dereference below.
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*second, TypeValue(TypeValue::Float{"f16"}));
  const semantic::TypeValue* argument =
      printer::ValuePrinter::value_type(document, semantic::BlockArgument{block, 0});
  ASSERT_NE(argument, nullptr);
  EXPECT_EQ(*argument, TypeValue(TypeValue::Float{"f16"}));
  // Index 2 is one past the two results and index 1 one past the single block argument. Both give
  // null, as does an unresolved reference, even though it carries this document's identity.
  EXPECT_EQ(printer::ValuePrinter::value_type(document, semantic::OperationResult{op, 2}), nullptr);
  EXPECT_EQ(printer::ValuePrinter::value_type(document, semantic::BlockArgument{block, 1}),
            nullptr);
  EXPECT_EQ(printer::ValuePrinter::value_type(
                document, semantic::ValueReference::unresolved(
                              {document.identity_value, semantic::DiagnosticIndex(0)})),
            nullptr);
}

struct LayoutCase {
  const char* name;
  MemRefLayout::Strided layout;
  Printed expected;
};

// References starting with `#` or `!` are replaced from left to right, one per parameter, and
// those left over stay as written: `[#a,#b],offset:!c` with 4 and 8 becomes `[4,8],offset:!c`.
TEST_F(TypePrintingTest, TextualLayoutsTakeTheirParametersInOrder) {
  const AttributeValue four = number("4");
  const AttributeValue eight = number("8");
  // A reference runs over letters, digits and `-`, `.`, `$`, `_`, so `#a-b.c$_1` is replaced whole
  // and ends at the comma. It may be a bare sign or reach the end of the text. Parameters go
  // through the attribute printer, which turns the escape `\41` into `A`. If the second one fails,
  // `l<4,` remains.
  const std::vector<LayoutCase> cases = {
      {.name = "no parameters keeps aliases",
       .layout = {"strided<[#s,1],offset:?>", {}},
       .expected = ok("strided<[#s,1],offset:?>")},
      {.name = "one parameter",
       .layout = {"strided<[#s,1],offset:?>", {four}},
       .expected = ok("strided<[4,1],offset:?>")},
      {.name = "two parameters",
       .layout = {"strided<[#a,#b],offset:!c>", {four, eight}},
       .expected = ok("strided<[4,8],offset:!c>")},
      {.name = "reference characters",
       .layout = {"x<#a-b.c$_1,#z>", {four}},
       .expected = ok("x<4,#z>")},
      {.name = "a bare sign is a reference",
       .layout = {"x<#,1>", {four}},
       .expected = ok("x<4,1>")},
      {.name = "reference at the end", .layout = {"x:#end", {eight}}, .expected = ok("x:8")},
      {.name = "parameters print canonically",
       .layout = {"l<#s>", {AttributeValue::String{"\"\\41\""}}},
       .expected = ok("l<\"A\">")},
      {.name = "failing parameter",
       .layout = {"l<#s,#t>", {four, AttributeValue::Invalid{}}},
       .expected = failed("l<4,")},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MemRefLayout layout = c.layout;
    // The layout is printed on its own, without a memref around it, so the expected text has no
    // closing space and bracket from the type.
    EXPECT_EQ(print_both(builder.document(),
                         [&](printer::ValuePrinter& p) { return p.memref_layout(layout); }),
              c.expected);
  }
}

TEST(DimensionListTest, EveryDimensionIsFollowedByX) {
  std::string text;
  {
    // The sink lives in an inner scope so that it is gone before `text` is compared; until it is
    // finished or dropped, the string need not be in its final state.
    printer::StringSink sink(text);
    const std::vector<ShapedDimension> dimensions = {
        {4, false, std::nullopt}, {std::nullopt, false, std::nullopt}, {8, true, std::nullopt}};
    // The flag list is empty, so the brackets around 8 come from the dimension's own flag. The
    // last dimension gets its `x` as well, which lets the caller append the element type directly.
    ASSERT_TRUE(printer::ValuePrinter::dimensions_with_scalable(sink, dimensions, {}));
    ASSERT_TRUE(sink.write("f32"));
  }
  EXPECT_EQ(text, "4x?x[8]xf32");
}

}  // namespace
}  // namespace kavrel::testing
