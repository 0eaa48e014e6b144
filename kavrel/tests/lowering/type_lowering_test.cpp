// Type spellings read without a document and lowered into one.

#include "semantic/lowering/values/types/type_lowering.hpp"

#include <gtest/gtest.h>

#include <format>
#include <string>
#include <string_view>
#include <vector>

#include "lowering/lowering_fixture.hpp"

namespace kavrel::semantic::values::types {
namespace {

using Kind = SemanticDiagnosticKind;
using T = TypeValue;
using A = AttributeValue;

// Signedness defaults to signless, so `integer(32)` is what `i32` must read as, while `si8` and
// `ui64` need their signedness passed explicitly.
T integer(std::uint32_t width, Signedness signedness = Signedness::Signless) {
  return T::Integer{width, signedness};
}
T floating(std::string name) { return T::Float{std::move(name)}; }
T f32() { return floating("f32"); }
// The text holds the whole spelling with its leading `!` and any `<...>` part, but no blanks
// around it: ` !llvm.struct<(i32, f64)> ` is expected as the same text without the outer blanks.
T opaque(std::string_view text) { return T::Opaque{SharedBytes(text)}; }
T function(std::vector<T> inputs, std::vector<T> results) {
  return T::Function{std::move(inputs), std::move(results)};
}
T tuple(std::vector<T> elements) { return T::Tuple{std::move(elements)}; }
// A dimension that was read well carries no diagnostic, hence the `nullopt`. Tests that expect a
// refused dimension fill that field in themselves.
ShapedDimension size(std::uint64_t extent, bool scalable = false) {
  return {extent, scalable, std::nullopt};
}
// The default dimension stands for `?`. It is also the single dimension kept for a `*` shape, and
// the base from which a refused dimension is built.
ShapedDimension dynamic() { return {}; }
// A `*` shape holds one dynamic dimension, just as `?` does, so only the `unranked` flag tells
// `tensor<*xf32>` from `tensor<?xf32>`. A null encoding means that none was written.
T tensor(std::vector<ShapedDimension> dimensions, T element, Box<A> encoding = nullptr,
         bool unranked = false) {
  return T::Tensor{std::move(dimensions), std::move(element), std::move(encoding), unranked};
}
// A vector type holds its scalable flags twice, once in each dimension and once in a parallel
// list. Both are filled from the same input here, so `[4]x8` gives the list true, false. The list
// has to be complete before `dimensions` is moved from.
T vector(std::vector<ShapedDimension> dimensions, T element) {
  std::vector<bool> scalable;
  for (const ShapedDimension& dimension : dimensions) {
    scalable.push_back(dimension.scalable);
  }
  return T::Vector{std::move(dimensions), std::move(element), std::move(scalable)};
}
// A null layout or space means the spelling gave none. As with tensors, `unranked` is what sets
// `*` apart from `?`.
T memref(std::vector<ShapedDimension> dimensions, T element, Box<MemRefLayout> layout = nullptr,
         Box<A> space = nullptr, bool unranked = false) {
  return T::MemRef{std::move(dimensions), std::move(element), std::move(layout), std::move(space),
                   unranked};
}
// The text is the layout spelling with its blanks removed. The parameters hold only the values
// that aliases inside it stand for: `strided<[#s, 1], offset: ?>` has one parameter, for `#s`, and
// none for the literal 1.
MemRefLayout textual(std::string text, std::vector<A> parameters = {}) {
  return MemRefLayout::Strided{std::move(text), std::move(parameters)};
}
// The number stays text, so expectations compare the digits as they were written and not a
// converted value.
A integer_attribute(std::string text) { return A::Integer{std::move(text)}; }

using ResolveCase = testing::ResolveCase<T>;

// The trace names the spelling, since a failure in a table loop would otherwise not show which
// case it came from.
void check(testing::LoweringFixture& fixture, const ResolveCase& c) {
  SCOPED_TRACE(c.spelling);
  testing::expect_resolution(fixture.resolve_type(c.spelling), c);
}

// These cases go through `resolve_type`, which yields either a value or one message. A single bad
// piece therefore refuses the whole spelling, unlike `lower_type` further down.
TEST(ResolveTypeTest, BuiltinTypes) {
  testing::LoweringFixture fixture;
  // Each case gives a spelling, the expected type or none, and the expected message, left empty on
  // success. Widths must fit 32 bits: 4294967295 is the last one accepted and 4294967296 is
  // refused. Leading zeros are dropped, so `i007` has width 7. A bad piece is named by itself, as
  // `foo` is in `tuple<i32, foo, f32>`.
  const ResolveCase cases[] = {
      {"i32", integer(32), ""},
      {"si8", integer(8, Signedness::Signed), ""},
      {"ui64", integer(64, Signedness::Unsigned), ""},
      {"i0", integer(0), ""},
      {"i007", integer(7), ""},
      {"i4294967295", integer(4294967295u), ""},
      {"i4294967296", std::nullopt, "unsupported or malformed type `i4294967296`"},
      {"i", std::nullopt, "unsupported or malformed type `i`"},
      {"i 32", std::nullopt, "unsupported or malformed type `i 32`"},
      {"f80", floating("f80"), ""},
      {"f8E4M3B11FNUZ", floating("f8E4M3B11FNUZ"), ""},
      {"bf16", floating("bf16"), ""},
      {"f8", std::nullopt, "unsupported or malformed type `f8`"},
      {"F32", std::nullopt, "unsupported or malformed type `F32`"},
      {"none", std::nullopt, "unsupported or malformed type `none`"},
      {"index", T::Index{}, ""},
      {"index ", T::Index{}, ""},
      {"i32 x", std::nullopt, "unsupported or malformed type `i32 x`"},
      {"() -> ()", function({}, {}), ""},
      {"i32 -> f32", function({integer(32)}, {f32()}), ""},
      {"(i32) -> (i32)", function({integer(32)}, {integer(32)}), ""},
      {"(i32) -> (i32) -> i32", function({integer(32)}, {function({integer(32)}, {integer(32)})}),
       ""},
      {"(i32, foo) -> i1", std::nullopt, "unsupported or malformed type `foo`"},
      {"complex<f32>", T::Complex{f32()}, ""},
      {"complex < i8 >", T::Complex{integer(8)}, ""},
      {"complex<index>", std::nullopt, "invalid element type for complex"},
      {"tuple<>", tuple({}), ""},
      {"tuple<i32, tuple<f32>>", tuple({integer(32), tuple({f32()})}), ""},
      {"tuple<i32, foo, f32>", std::nullopt, "unsupported or malformed type `foo`"},
      {"!llvm.ptr", opaque("!llvm.ptr"), ""},
      {" !llvm.struct<(i32, f64)> ", opaque("!llvm.struct<(i32, f64)>"), ""},
      {"!foo<\">\">", opaque("!foo<\">\">"), ""},
      {"!foo<1", std::nullopt, "malformed opaque type `!foo<1`"},
      {"!foo<1> x", std::nullopt, "trailing garbage after opaque type `!foo<1> x`"},
      {"", std::nullopt, "unsupported or malformed type ``"},
  };
  for (const ResolveCase& c : cases) {
    check(fixture, c);
  }
}

// Shapes, encodings, layouts and memory spaces are read here without a document, so an inline
// affine layout stays text and an alias to an affine map is refused.
TEST(ResolveTypeTest, ShapedTypes) {
  testing::LoweringFixture fixture;
  // The encoding keeps its quotes when the alias is expanded, which is why the expected string
  // holds them too.
  fixture.define("#enc", "\"sparse\"");
  fixture.define("#map", "affine_map<(d0) -> (d0)>");
  // An attribute alias bound to a type lets the layout and memory space cases reach the messages
  // about a wrong kind.
  fixture.define("#ty", "i32");
  // The parameter after the element type is the layout and the next is the memory space, so the 1
  // in `memref<4xf32, 1>` is a layout attribute. Brackets make a dimension scalable in a vector
  // only: `tensor<[4]xf32>` equals `tensor<4xf32>`. Extents must fit 64 bits, so
  // 18446744073709551616, which is 2^64, is refused.
  const ResolveCase cases[] = {
      {"tensor<f32>", tensor({}, f32()), ""},
      {"tensor<4x?xf32>", tensor({size(4), dynamic()}, f32()), ""},
      {"tensor< 4 x f32 >", tensor({size(4)}, f32()), ""},
      {"tensor<*xf32>", tensor({dynamic()}, f32(), nullptr, true), ""},
      // A `*` is the whole shape of an unranked tensor or memref, or none.
      {"tensor<?x*xf32>", std::nullopt, "unsupported or malformed type `tensor<?x*xf32>`"},
      {"vector<*xf32>", std::nullopt, "unsupported or malformed type `vector<*xf32>`"},
      {"tensor<*x4xf32>", std::nullopt, "unsupported or malformed type `tensor<*x4xf32>`"},
      {"tensor<*x0xf32>", std::nullopt, "unsupported or malformed type `tensor<*x0xf32>`"},
      {"tensor<*x?xf32>", std::nullopt, "unsupported or malformed type `tensor<*x?xf32>`"},
      {"tensor< * x * x f32 >", std::nullopt,
       "unsupported or malformed type `tensor< * x * x f32 >`"},
      {"tuple<tensor<*x4xf32>>", std::nullopt, "unsupported or malformed type `tensor<*x4xf32>`"},
      {"tensor<[4]xf32>", tensor({size(4)}, f32()), ""},
      {"tensor<+4xf32>", tensor({size(4)}, f32()), ""},
      {"tensor<4xf32, #enc>", tensor({size(4)}, f32(), A(A::String{"\"sparse\""})), ""},
      {"tensor<4xf32, \"e\", ignored>", tensor({size(4)}, f32(), A(A::String{"\"e\""})), ""},
      {"tensor<4x-1xf32>", std::nullopt, "invalid tensor dimension `-1`"},
      {"tensor<a1xf32>", std::nullopt, "invalid tensor dimension `a1`"},
      {"tensor<18446744073709551616xf32>", std::nullopt,
       "invalid tensor dimension `18446744073709551616`"},
      {"tensor<>", std::nullopt, "unsupported or malformed type ``"},
      {"tensor<4xf32, #nope>", std::nullopt, "unresolved attribute alias `#nope`"},
      {"vector<[4]x8xf32>", vector({size(4, true), size(8)}, f32()), ""},
      {"vector<4xf32, 7>", vector({size(4)}, f32()), ""},
      {"vector<[?]xf32>", std::nullopt, "invalid vector dimension `[?]`"},
      {"memref<*xf32>", memref({dynamic()}, f32(), nullptr, nullptr, true), ""},
      {"memref<*x4xf32>", std::nullopt, "unsupported or malformed type `memref<*x4xf32>`"},
      {"vector<*x4xf32>", std::nullopt, "unsupported or malformed type `vector<*x4xf32>`"},
      {"memref<?xf32>", memref({dynamic()}, f32()), ""},
      {"memref<?x?xf32, strided<[?, 1], offset: ?>>",
       memref({dynamic(), dynamic()}, f32(), textual("strided<[?,1],offset:?>")), ""},
      {"memref<4xf32, affine_map<(d0) -> (d0 + 1)>, 3>",
       memref({size(4)}, f32(), textual("affine_map<(d0)->(d0+1)>"), integer_attribute("3")), ""},
      {"memref<4xf32, 1>",
       memref({size(4)}, f32(), MemRefLayout(MemRefLayout::Attribute{integer_attribute("1")})), ""},
      // Affine maps need a document.
      {"memref<4xf32, #map>", std::nullopt,
       "invalid memref layout `#map`: unsupported or malformed attribute `affine_map<(d0) -> "
       "(d0)>`"},
      {"memref<4xf32, strided<[1], offset: #ty>>", std::nullopt,
       "memref layout alias `#ty` has type kind, expected attribute"},
      {"memref<4xf32, strided<[1], offset: !ty>>", std::nullopt,
       "alias `!ty` has type kind, expected memref layout"},
      {"memref<4xf32, strided<[#none]>>", std::nullopt,
       "invalid memref layout parameter `#none`: unresolved attribute alias `#none`"},
      {"memref<4xf32, i32>", std::nullopt,
       "invalid memref layout `i32`: type value has wrong kind"},
      {"memref<4xf32, #none>", std::nullopt,
       "invalid memref layout `#none`: unresolved attribute alias `#none`"},
      {"memref<4xf32, 1, !t>", std::nullopt,
       "memref memory space `!t` has type kind, expected attribute"},
      {"memref<4xf32, 1, #ty>", std::nullopt,
       "memref memory space `#ty` has type kind, expected attribute"},
  };
  for (const ResolveCase& c : cases) {
    check(fixture, c);
  }
}

TEST(ResolveTypeTest, Aliases) {
  testing::LoweringFixture fixture;
  // These two aliases lead back to each other. The message names `!a`, the alias the reading
  // started from, and not the `!b` in between.
  fixture.define("!a", "!b");
  fixture.define("!b", "!a");
  fixture.define("!i", "i32");
  // The alias sits directly behind the `x` of a dimension, so the shape reader has to end the
  // dimension there and expand `!i` as the element type.
  fixture.define("!t", "tensor<4x!i>");
  // The same name is defined under both sigils. Reading `!twin` then reports the attribute kind,
  // although `!twin` itself was given a type.
  fixture.define("#twin", "1");
  fixture.define("!twin", "i1");
  const ResolveCase cases[] = {
      {"!i", integer(32), ""},
      {"!t", tensor({size(4)}, integer(32)), ""},
      {"!a", std::nullopt, "cyclic type alias `!a`"},
      {"!twin", std::nullopt, "alias `!twin` has attribute kind, expected type"},
      {"!nope", std::nullopt, "unresolved type alias `!nope`"},
  };
  for (const ResolveCase& c : cases) {
    check(fixture, c);
  }
}

// The limit counts the aliases followed along one chain. From `!c1` to `i8` there are three:
// `!c1`, `!c2` and `!c3`.
TEST(ResolveTypeTest, ChainsPastTheLimitAreRefused) {
  testing::LoweringFixture fixture;
  fixture.define("!c1", "!c2");
  fixture.define("!c2", "!c3");
  fixture.define("!c3", "i8");
  // A limit of 2 is used up before `!c3` can be expanded, so the result is an error and not a
  // partly expanded type.
  AliasExpansionState two(2);
  const auto refused = resolve_type("!c1", fixture.type_aliases, fixture.attribute_aliases, two);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "alias expansion depth exceeds limit of 2");
  // With one more step allowed the same chain ends in `i8`, which places the boundary exactly at
  // the chain's length. Each reading gets an expansion state of its own.
  AliasExpansionState three(3);
  EXPECT_EQ(resolve_type("!c1", fixture.type_aliases, fixture.attribute_aliases, three),
            integer(8));
}

// Each test gets a fresh fixture, so its diagnostics are numbered from 0. Within a test they add
// up over the calls, which makes the order of the `lower_type` calls part of every expected
// `diagnostic(n)`.
class LowerTypeTest : public ::testing::Test, public testing::LoweringFixture {};

// Where `resolve_type` gives up, `lower_type` puts an invalid value in the place of the bad piece
// and records a diagnostic that this value refers to.
TEST_F(LowerTypeTest, CompositeTypesKeepTheirReadablePieces) {
  // Only `foo` becomes invalid. The elements before and after it keep their places, so the tuple
  // still has three.
  const T tuple_value = lower_type("tuple<i32, foo, f32>");
  EXPECT_EQ(tuple_value, tuple({integer(32), T::Invalid{diagnostic(0)}, f32()}));
  EXPECT_EQ(messages(), std::vector<std::string>{"unsupported or malformed type `foo`"});

  // A complex type cannot keep a bad element, so all of it becomes invalid. Two diagnostics are
  // recorded, number 1 for `foo` and number 2 for the element type, and the value refers to the
  // later one.
  const T complex_value = lower_type("complex<foo>");
  EXPECT_EQ(complex_value, T(T::Invalid{diagnostic(2)}));
  // The unresolved input takes number 3, after the two of the complex type. The good input and the
  // result are lowered as usual.
  const T function_value = lower_type("(i32, !nope) -> complex<i8>");
  EXPECT_EQ(function_value,
            function({integer(32), T::Invalid{diagnostic(3)}}, {T::Complex{integer(8)}}));
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "unsupported or malformed type `foo`",
                            "unsupported or malformed type `foo`",
                            "invalid element type for complex",
                            "unresolved type alias `!nope`",
                        }));
  EXPECT_EQ(kinds(), std::vector<Kind>(4, Kind::Type));
  // The range is the one handed to the lowering, even for a diagnostic about an inner piece such
  // as `foo`; it is not narrowed to the piece.
  for (const SemanticDiagnostic& d : diagnostics()) {
    EXPECT_EQ(d.range, RANGE);
  }
}

TEST_F(LowerTypeTest, ShapedTypesKeepInvalidParts) {
  // A refused dimension is stored as a dynamic one with its diagnostic attached, so the shape
  // keeps its rank: `4x-1` still has two dimensions.
  ShapedDimension bad = dynamic();
  bad.diagnostic = diagnostic(0);
  EXPECT_EQ(lower_type("tensor<4x-1xf32>"), tensor({size(4), bad}, f32()));
  ShapedDimension scalable_bad = dynamic();
  // The brackets were read even though their content was refused, so the dimension stays marked as
  // scalable.
  scalable_bad.scalable = true;
  scalable_bad.diagnostic = diagnostic(1);
  EXPECT_EQ(lower_type("vector<[?]xf32>"), vector({scalable_bad}, f32()));
  EXPECT_EQ(messages(), (std::vector<std::string>{"invalid tensor dimension `-1`",
                                                  "invalid vector dimension `[?]`"}));
  EXPECT_EQ(lower_type("memref<*xf32>"), memref({dynamic()}, f32(), nullptr, nullptr, true));
  // Both types hold one dynamic dimension and the same element, so this fails if equality leaves
  // out the unranked flag.
  EXPECT_NE(lower_type("memref<*xf32>"), lower_type("memref<?xf32>"));
}

// A bad extent spoils one dimension, but a misplaced `*` spoils the whole shaped type, and nothing
// of its shape or element is kept.
TEST_F(LowerTypeTest, AnUnrankedShapeWithDimensionsIsNoType) {
  EXPECT_EQ(lower_type("tensor<*x4xf32>"), T(T::Invalid{diagnostic(0)}));
  // The damage ends at the memref: the tuple keeps `i32`, and the message quotes only the inner
  // type.
  EXPECT_EQ(lower_type("tuple<i32, memref<*x?xf32>>"),
            tuple({integer(32), T::Invalid{diagnostic(1)}}));
  // A `*` after other dimensions, or in a vector, is no shape either.
  EXPECT_EQ(lower_type("tensor<?x*xf32>"), T(T::Invalid{diagnostic(2)}));
  EXPECT_EQ(lower_type("memref<4x*xf32>"), T(T::Invalid{diagnostic(3)}));
  EXPECT_EQ(lower_type("vector<*xf32>"), T(T::Invalid{diagnostic(4)}));
  // A lone `*` is still accepted after the refusals and adds no diagnostic, which leaves five
  // messages for six readings.
  EXPECT_EQ(lower_type("tensor<*xf32>"), tensor({dynamic()}, f32(), nullptr, true));
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "unsupported or malformed type `tensor<*x4xf32>`",
                            "unsupported or malformed type `memref<*x?xf32>`",
                            "unsupported or malformed type `tensor<?x*xf32>`",
                            "unsupported or malformed type `memref<4x*xf32>`",
                            "unsupported or malformed type `vector<*xf32>`",
                        }));
  EXPECT_EQ(kinds(), std::vector<Kind>(5, Kind::Type));
}

// With a document at hand, affine layouts become entries of its map table, and layouts or spaces
// that cannot be read are marked invalid inside a memref that otherwise survives.
TEST_F(LowerTypeTest, MemrefLayoutsAndMemorySpaces) {
  define("#map", "affine_map<(d0) -> (d0)>");
  define("#set", "affine_set<(d0) : (d0 >= 0)>");
  define("#ty", "i32");
  define("#s", "4");
  Document& doc = document();

  // The same spelling stays text when resolved without a document. Here the map is stored and the
  // layout refers to it by id, while the 3 remains the memory space.
  const T affine = lower_type("memref<4xf32, affine_map<(d0) -> (d0 + 1)>, 3>");
  ASSERT_EQ(doc.affine_maps.size(), 1u);
  const AffineMapId first_map{doc.identity_value, AffineMapIndex(0)};
  EXPECT_EQ(affine, memref({size(4)}, f32(), MemRefLayout(MemRefLayout::AffineMap{first_map}),
                           integer_attribute("3")));

  // The alias expands to a map other than the first, `(d0)` against `(d0 + 1)`, so it takes the
  // next index, 1.
  const T aliased = lower_type("memref<4xf32, #map>");
  const AffineMapId second_map{doc.identity_value, AffineMapIndex(1)};
  EXPECT_EQ(aliased, memref({size(4)}, f32(), MemRefLayout(MemRefLayout::AffineMap{second_map})));
  EXPECT_TRUE(diagnostics().empty());

  // However the spelling is laid out before a `<`, an inline affine layout
  // is the same map of the document.
  const std::string_view laid_out[] = {
      "memref<4xf32, affine_map<(d0) -> (d0)>>",
      "memref <4xf32, affine_map<(d0) -> (d0)>>",
      "memref\n<4xf32, affine_map<(d0) -> (d0)>>",
      "memref \t\n <4xf32,affine_map<(d0)->(d0)>>",
  };
  // Each spelling is read alone, inside a tuple and as a function input, since blanks before `<`
  // have to be accepted at the top level and in nested types alike.
  for (const std::string_view spelling : laid_out) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(lower_type(spelling), aliased);
    EXPECT_EQ(lower_type(std::format("tuple <{}, i1>", spelling)), tuple({aliased, integer(1)}));
    EXPECT_EQ(lower_type(std::format("({}) -> vector <2xi8>", spelling)),
              function({aliased}, {vector({size(2)}, integer(8))}));
  }
  // Twelve more readings of the identity map have added no entry. Equal maps share one id, and the
  // comparisons with `aliased` rest on that.
  EXPECT_EQ(doc.affine_maps.size(), 2u);
  // The text keeps the name `#s` while the parameter list holds its value 4, so a layout equals
  // another only if both the text and the resolved values agree.
  EXPECT_EQ(
      lower_type("memref<4xf32, strided<[#s, 1], offset: ?>>"),
      memref({size(4)}, f32(), textual("strided<[#s,1],offset:?>", {integer_attribute("4")})));
  EXPECT_TRUE(diagnostics().empty());

  // An integer set is affine but is no map, so only the layout becomes invalid; the shape and the
  // element type are kept.
  EXPECT_EQ(lower_type("memref<4xf32, #set>"),
            memref({size(4)}, f32(), MemRefLayout(MemRefLayout::Invalid{diagnostic(0)})));
  // The fault is in one parameter, so the layout stays a strided one with its text, and the
  // invalid value takes the parameter's place.
  EXPECT_EQ(
      lower_type("memref<4xf32, strided<[1], offset: #ty>>"),
      memref({size(4)}, f32(), textual("strided<[1],offset:#ty>", {A::Invalid{diagnostic(1)}})));
  // Layout and memory space fail separately: the layout attribute 1 is kept and only the space is
  // invalid.
  EXPECT_EQ(lower_type("memref<4xf32, 1, !t>"),
            memref({size(4)}, f32(), MemRefLayout(MemRefLayout::Attribute{integer_attribute("1")}),
                   A(A::Invalid{diagnostic(2)})));
  EXPECT_EQ(lower_type("memref<4xf32, i32>"),
            memref({size(4)}, f32(), MemRefLayout(MemRefLayout::Invalid{diagnostic(3)})));
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "integer set has wrong kind for memref affine layout",
                            "memref layout alias `#ty` has type kind, expected attribute",
                            "memref memory space `!t` has type kind, expected attribute",
                            "invalid memref layout `i32`: type value has wrong kind",
                        }));
  EXPECT_EQ(kinds(), std::vector<Kind>(4, Kind::Type));
}

// A refused alias leaves no readable piece, so the whole type is invalid. The kind of the
// diagnostic tells a cycle from a chain that is merely too long.
TEST_F(LowerTypeTest, AliasRefusals) {
  define("!a", "!b");
  define("!b", "!a");
  // An alias that names itself is the shortest cycle and has to be caught on its first expansion.
  define("!self", "!self");
  EXPECT_EQ(lower_type("!a"), T(T::Invalid{diagnostic(0)}));
  EXPECT_EQ(lower_type("!self"), T(T::Invalid{diagnostic(1)}));
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"cyclic type alias `!a`", "cyclic type alias `!self`"}));
  EXPECT_EQ(kinds(), std::vector<Kind>(2, Kind::Type));

  define("!c1", "!c2");
  define("!c2", "!c3");
  define("!c3", "i8");
  // `lower_type` takes its limit from the document, so it must be set before the call. Two steps
  // are too few for a chain of three aliases.
  document().alias_expansion_limit = 2;
  EXPECT_EQ(lower_type("!c1"), T(T::Invalid{diagnostic(2)}));
  EXPECT_EQ(diagnostics().back().message, "alias expansion depth exceeds limit of 2");
  // The chain is well formed and would resolve under a higher limit, so it is reported as a
  // resource limit and not as a type fault like the cycles above.
  EXPECT_EQ(diagnostics().back().kind, Kind::ResourceLimit);
}

// Types are interned by value: spellings that read as the same type share one id, and the document
// keeps the spelling that came first.
TEST_F(LowerTypeTest, InterningKeepsTheFirstSpelling) {
  Document& doc = document();
  LoweringCaches caches;
  const TypeId first =
      intern_type("tensor<4xf32>", RANGE, type_aliases, attribute_aliases, 2, doc, &caches);
  // The blanks make this a different text, so a lookup by spelling alone would miss it. The shared
  // id has to come from comparing the values.
  const TypeId second =
      intern_type(" tensor< 4 x f32 > ", RANGE, type_aliases, attribute_aliases, 2, doc, &caches);
  EXPECT_EQ(first, second);
  EXPECT_EQ(doc.type_spelling(first), "tensor<4xf32>");
  define("!t", "i32");
  // No caches are passed here, so sharing an id between `!t` and `i32` cannot depend on them. The
  // alias came first, so `!t` stays the spelling of both.
  const TypeId alias = intern_type("!t", RANGE, type_aliases, attribute_aliases, 2, doc);
  EXPECT_EQ(intern_type("i32", RANGE, type_aliases, attribute_aliases, 2, doc), alias);
  EXPECT_EQ(doc.type_spelling(alias), "!t");
  // Four calls leave two entries, the tensor and `i32`. The element type `f32` gets no entry of
  // its own.
  EXPECT_EQ(doc.type_table.size(), 2u);
  EXPECT_EQ(first.generation, 2u);
  EXPECT_TRUE(doc.semantically_complete);
}

TEST_F(LowerTypeTest, OnlyCleanSpellingsAreCached) {
  Document& doc = document();
  LoweringCaches caches;
  // A cached invalid value would hand this occurrence's diagnostic to later ones, so a spelling
  // that raised a diagnostic must stay out of the cache.
  const TypeId bad =
      intern_type("tuple<foo>", RANGE, type_aliases, attribute_aliases, 2, doc, &caches);
  const TypeId again =
      intern_type("tuple<foo>", {20, 30}, type_aliases, attribute_aliases, 2, doc, &caches);
  // Each occurrence reports at its own range and refers to its own
  // diagnostic, so the two values differ.
  ASSERT_EQ(diagnostics().size(), 2u);
  EXPECT_EQ(diagnostics()[1].range, (source::TextRange{20, 30}));
  EXPECT_NE(bad, again);
  EXPECT_EQ(caches.types.size(), 0u);
  // A spelling without faults does enter the cache, so the zero above is not due to a cache that
  // is never filled.
  intern_type("i32", RANGE, type_aliases, attribute_aliases, 2, doc, &caches);
  EXPECT_EQ(caches.types.size(), 1u);
}

}  // namespace
}  // namespace kavrel::semantic::values::types

namespace kavrel::semantic::values::types {
namespace {

// Pieces taken from the caches read as they would without them, also in
// alias expansions and near the value depth.
TEST(LoweringCachesTest, PiecesReadAsWithoutCaches) {
  // The loop wraps `i32` in MAX_VALUE_DEPTH - 9 tuples, a little under the limit. Writing the
  // bound as `i + 9` avoids an unsigned subtraction, which would wrap for a limit below 9.
  std::string deep = "i32";
  for (std::size_t i = 0; i + 9 < MAX_VALUE_DEPTH; ++i) {
    deep = "tuple<" + deep + ">";
  }
  std::string deeper = deep;
  // Twelve more levels bring the nesting to MAX_VALUE_DEPTH + 3, so this spelling crosses the
  // limit while most of it has already been seen as `deep`.
  for (int i = 0; i < 12; ++i) {
    deeper = "tuple<" + deeper + ", i32>";
  }
  // The order matters, as one set of caches serves the whole list: `i32` and `deep` are read
  // before the spellings that contain them. `!a` expands to a tuple of itself, so it brings a
  // cycle into both readings.
  const std::vector<std::string> spellings = {
      "i32",
      "tuple<i32>",
      "!a",
      "tuple<!a, i32>",
      "(!b) -> !b",
      "!b",
      "(i32) -> !b",
      deep,
      "tuple<" + deep + ">",
      deeper,
      "(" + deep + ") -> i32",
      "complex<!c>",
      "!c",
  };
  testing::LoweringFixture fixture;
  fixture.define("!a", "tuple<!a>");
  fixture.define("!b", "i32");
  fixture.define("!c", "f32");
  Document& cached = fixture.document();
  // The copy is taken before anything is interned, so both documents start out equal and later
  // differences can only come from the caches.
  Document full = cached;
  LoweringCaches caches;
  for (const std::string& spelling : spellings) {
    // The deep spellings are very long, so the trace shows just their first 40 characters.
    SCOPED_TRACE(spelling.substr(0, 40));
    const TypeId with = intern_type(spelling, fixture.RANGE, fixture.type_aliases,
                                    fixture.attribute_aliases, 2, cached, &caches);
    const TypeId without = intern_type(spelling, fixture.RANGE, fixture.type_aliases,
                                       fixture.attribute_aliases, 2, full);
    // Equal indices mean that both type tables grow in step. A cached piece that added or skipped
    // an entry would show here at the first spelling affected.
    EXPECT_EQ(with.index, without.index);
    EXPECT_EQ(*cached.type_value(with), *full.type_value(without));
  }
  // Faulty spellings have to report the same diagnostics in the same order, whether or not their
  // good pieces came from the cache.
  EXPECT_EQ(cached.diagnostics, full.diagnostics);
  // Without entries in the cache the comparisons would hold trivially, so this makes sure that it
  // was in fact used.
  EXPECT_GT(caches.types.size(), 5u);
}

}  // namespace
}  // namespace kavrel::semantic::values::types

namespace kavrel::semantic::values {
namespace {

TEST(SpellingCacheTest, KeepsEmptyAndLongSpellings) {
  SpellingCache<AttributeId> cache;
  const std::string long_spelling(100, 'x');
  // The two ids differ only in their index, so a lookup that returned the wrong entry would be
  // noticed.
  const AttributeId first{U128{1}, AttributeIndex(1), 3};
  const AttributeId second{U128{1}, AttributeIndex(2), 3};
  // A default string view has a null data pointer, while the `""` looked up below does not. Both
  // are empty, so they must hash and compare alike.
  cache.remember(hash_spelling(std::string_view()), std::string_view(), first);
  cache.remember(hash_spelling(long_spelling), long_spelling, second);
  EXPECT_EQ(cache.find(hash_spelling(""), ""), first);
  EXPECT_EQ(cache.find(hash_spelling(long_spelling), long_spelling), second);
  // `x` is a prefix of the long spelling. Finding nothing shows that the whole text has to match,
  // its length included.
  EXPECT_EQ(cache.find(hash_spelling("x"), "x"), std::nullopt);
  // The strings consist of the same character and differ only in length, 16 against 17, so the
  // last character or the length has to enter the hash.
  EXPECT_NE(hash_spelling(std::string(16, 'a')), hash_spelling(std::string(17, 'a')));
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace kavrel::semantic::values
