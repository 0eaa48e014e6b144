// Dialect type and attribute spellings that differ only in white space and
// comments: one value for a dialect mlir-opt registers, two for any other, and in
// both cases equal values hash equally, nested in other values and through
// the document's interned tables.

#include "semantic/values/dialect_spelling.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/types.hpp"

namespace kavrel::semantic {
namespace {

struct Case {
  std::string_view a;
  std::string_view b;
  bool equal;
};

// Each pair is read as a type when it begins with `!`, as an attribute
// when it begins with `#`.
constexpr Case CASES[] = {
    // White space between tokens of a registered dialect's body.
    {"!quant.uniform<i8:f32:0, {2.0e-02:10,1.0e-02:20}>",
     "!quant.uniform<i8:f32:0, {2.0e-02:10, 1.0e-02:20}>", true},
    {"!quant.uniform<i8:f32, 1.0>", "!quant.uniform< i8 : f32 ,\n\t1.0 >", true},
    {"!llvm.struct<(i32, i32)>", "!llvm.struct<(i32,i32)>", true},
    {"!llvm.struct<\"a\", (ptr, i64)>", "!llvm.struct<\"a\" , ( ptr , i64 )>", true},
    {"!llvm.array<2 x!llvm.array<2 x i32>>", "!llvm.array<2 x !llvm.array<2 x i32>>", true},
    {"#xegpu.layout<sg_layout = [4, 8], sg_data = [8, 16]>",
     "#xegpu.layout<sg_layout=[4,8],\r\n  sg_data=[8,16]>", true},
    {"#spirv.target_env<#spirv.vce<v1.5, [Shader], []>, #spirv.resource_limits<>>",
     "#spirv.target_env<\n    #spirv.vce<v1.5, [Shader], []>,\n    #spirv.resource_limits<>>",
     true},
    {"!test.test_tensor<[10], f32 >", "!test.test_tensor<[10], f32>", true},
    {"#smt.x<[!smt.int -> !smt.bool]>", "#smt.x<[ !smt.int -> !smt.bool ]>", true},
    {"#dlti.dl_spec<\"a\" = 1 : i32>", "#dlti.dl_spec<\"a\"=1:i32>", true},
    // An attribute's type after its body.
    {"#test.x<1> : i32", "#test.x<1>:i32", true},
    // The `x` of a dimension list, after an integer or `?`.
    {"!spirv.array<1 x vector<2 x i32>>", "!spirv.array<1 x vector<2xi32>>", true},
    {"!spirv.array<2 x vector<2xi32>>", "!spirv.array<2xvector<2xi32>>", true},
    {"!spirv.matrix<3 x vector<3xf32>>", "!spirv.matrix<3x vector<3xf32>>", true},
    {"!test.t<? x 4 x f32>", "!test.t<?x4xf32>", true},
    // White space that keeps two tokens apart.
    {"!test.t<a b>", "!test.t<ab>", false},
    {"!test.t<a  b>", "!test.t<a\tb>", true},
    {"!test.t<1 2>", "!test.t<12>", false},
    {"!test.t<1 .5>", "!test.t<1.5>", false},
    {"!test.t<1.0e -2>", "!test.t<1.0e-2>", false},
    {"!test.t<1.0e- 2>", "!test.t<1.0e-2>", false},
    {"!test.t<a - > b>", "!test.t<a->b>", false},
    {"!test.t<a :: b>", "!test.t<a : : b>", false},
    {"!test.t<0 x1>", "!test.t<0x1>", false},
    {"!test.t<a2 x b>", "!test.t<a2xb>", false},
    {"!test.t<!test.u <1>>", "!test.t<!test.u<1>>", false},
    {"!test.t<%a -1>", "!test.t<%a-1>", false},
    {"!test.t<@ \"s\">", "!test.t<@\"s\">", false},
    {"!test.t<# a>", "!test.t<#a>", false},
    // A `//` comment to the end of its line is white space between tokens
    // (a line feed or a carriage return ends it), whatever it holds.
    {"!quant.uniform<i8:f32, // scale\n0.5:10>", "!quant.uniform<i8:f32, 0.5:10>", true},
    {"!quant.uniform<i8:f32, // scale\r0.5:10>", "!quant.uniform<i8:f32, 0.5:10>", true},
    {"!llvm.struct<(i32,// x\nf32)>", "!llvm.struct<(i32, f32)>", true},
    {"!llvm.struct<(i32, // \"s\" and (a) -> b\n f32)>", "!llvm.struct<(i32, f32)>", true},
    {"!llvm.struct<(i32) /// three\n>", "!llvm.struct<(i32)>", true},
    {"#llvm.linkage<// c\ninternal>", "#llvm.linkage<internal>", true},
    {"!llvm.array<2 x !llvm.struct<(i32, // x\n f32)>>",
     "!llvm.array<2 x !llvm.struct<(i32, f32)>>", true},
    {"!llvm.ptr<1 // c\n>", "!llvm.ptr<2>", false},
    // ... also where it stands for the white space around a dimension's `x`.
    {"!spirv.array<4 // four\n x // of\n i32>", "!spirv.array<4xi32>", true},
    {"!spirv.array<4 x // four\n i32>", "!spirv.array<4 x i32>", true},
    // ... but it keeps two tokens apart, as white space does.
    {"!quant.uniform<i8:f32, 0.5:1// c\n0>", "!quant.uniform<i8:f32, 0.5:10>", false},
    {"!test.test_tensor<[10], f32 // c\n>", "!test.test_tensor<[10], f32>", true},
    // Nothing changes inside a string literal.
    {"#llvm.x<\"a b\">", "#llvm.x<\"a  b\">", false},
    {"#llvm.x<\"a\\\" b\" , 1>", "#llvm.x<\"a\\\" b\",1>", true},
    {"#llvm.x<\"a\\\" b\">", "#llvm.x<\"a\\\"  b\">", false},
    // Other tokens.
    {"!quant.uniform<i8:f32, 1.0>", "!quant.uniform<i8:f32, 2.0>", false},
    {"!quant.uniform<i8:f32, 1.0>", "!quant.uniform<i8:f32, 1.0:0>", false},
    {"!llvm.ptr<1>", "!nvvm.ptr<1>", false},
    // A dialect that mlir-opt does not register keeps its body as written.
    {"!foo.bar<a, b>", "!foo.bar<a,b>", false},
    {"#foo.bar<a  b>", "#foo.bar<a b>", false},
    {"!fir.ref<!fir.array<10 x i32>>", "!fir.ref<!fir.array<10xi32>>", false},
    {"!foo.bar<a, b>", "!foo.bar<a, b>", true},
    {"!llvmx.t<a, b>", "!llvmx.t<a,b>", false},
    {"!foo.bar<a, // c\n b>", "!foo.bar<a, b>", false},
    {"!foo.bar<a // b\n>", "!foo.bar<a // c\n>", false},
    // ... also inside the body of one that mlir-opt registers.
    {"!llvm.array<2 x !foo.bar<a  b>>", "!llvm.array<2 x !foo.bar<a b>>", false},
    {"!llvm.struct<(!foo.bar<a,b>)>", "!llvm.struct<(!foo.bar<a, b>)>", false},
    {"!llvm.array<2 x !foo.bar<a // b>>", "!llvm.array<2 x !foo.bar<a // c>>", false},
    {"!llvm.array<2 x !foo.bar<a // b\n>>", "!llvm.array<2 x !foo.bar<a >>", false},
    {"!llvm.struct<(!foo.bar<a>, i32)>", "!llvm.struct<( !foo.bar<a> ,i32 )>", true},
    // Its `: type` is MLIR's to read.
    {"#foo.bar<a, b> : i32", "#foo.bar<a, b>:i32", true},
    {"#foo.bar<a, b> : tensor<2 x i32>", "#foo.bar<a, b> :tensor<2xi32>", true},
    {"#foo.bar<a, b> : i32", "#foo.bar<a,b> : i32", false},
    {"#foo.bar : i32", "#foo.bar:i32", true},
    {"#foo.bar<a> : i32", "#foo.bar<a>", false},
    {"#foo.bar<a> : i32", "#foo.bar<a> : i64", false},
    {"#foo.bar<(a > : i32", "#foo.bar<(a >:i32", false},
    {"#foo.bar<a> : // c\n i32", "#foo.bar<a> : i32", true},
    {"#foo.bar<a> : !foo.t<x  y>", "#foo.bar<a> : !foo.t<x y>", false},
    {"#foo.bar<a> : !llvm.struct<(i32,f32)>", "#foo.bar<a> : !llvm.struct<(i32, f32)>", true},
};

TEST(DialectSpellingTest, ComparesRegisteredDialectsByTheirTokens) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(values::same_dialect_spelling(c.a, c.b), c.equal);
    EXPECT_EQ(values::same_dialect_spelling(c.b, c.a), c.equal);
  }
}

TEST(DialectSpellingTest, EqualValuesHashEquallyAndKeepTheirSpelling) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    if (c.a.starts_with('!')) {
      const TypeValue a = TypeValue::Opaque{SharedBytes(c.a)};
      const TypeValue b = TypeValue::Opaque{SharedBytes(c.b)};
      EXPECT_EQ(a == b, c.equal);
      EXPECT_EQ(hash_value(a) == hash_value(b), c.equal);
      // Nested: the element type of a tensor.
      const TypeValue x = TypeValue::Tensor{{{2, false, std::nullopt}}, a, nullptr, false};
      const TypeValue y = TypeValue::Tensor{{{2, false, std::nullopt}}, b, nullptr, false};
      EXPECT_EQ(x == y, c.equal);
      EXPECT_EQ(hash_value(x) == hash_value(y), c.equal);
      EXPECT_EQ(b.get_if<TypeValue::Opaque>()->text.view(), c.b);
    } else {
      const AttributeValue a = AttributeValue::Opaque{SharedBytes(c.a)};
      const AttributeValue b = AttributeValue::Opaque{SharedBytes(c.b)};
      EXPECT_EQ(a == b, c.equal);
      EXPECT_EQ(hash_value(a) == hash_value(b), c.equal);
      const AttributeValue x = AttributeValue::Array{{AttributeValue::Boolean{true}, a}};
      const AttributeValue y = AttributeValue::Array{{AttributeValue::Boolean{true}, b}};
      EXPECT_EQ(x == y, c.equal);
      EXPECT_EQ(hash_value(x) == hash_value(y), c.equal);
    }
  }
}

// The hash does not depend on where the white space falls in the text: a
// long body whose runs cross the hasher's 8-byte words in different places.
TEST(DialectSpellingTest, HashIgnoresWhereWhiteSpaceFalls) {
  std::string tight = "!llvm.struct<(";
  std::string loose = "!llvm.struct< (";
  for (int i = 0; i < 40; ++i) {
    const std::string member = "i" + std::to_string(i % 7 + 1);
    tight += (i == 0 ? "" : ",") + member;
    loose += std::string(i == 0 ? "" : " ,") + std::string(static_cast<std::size_t>(i % 3), ' ') +
             member;
  }
  tight += ")>";
  loose += " )\n>";
  const TypeValue a = TypeValue::Opaque{SharedBytes(tight)};
  const TypeValue b = TypeValue::Opaque{SharedBytes(loose)};
  EXPECT_EQ(a, b);
  EXPECT_EQ(hash_value(a), hash_value(b));
}

// Interning finds the entry of the first spelling and keeps that spelling.
TEST(DialectSpellingTest, InterningGivesOneHandleWithTheFirstSpelling) {
  Document document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                    RetentionMode::Semantic, StoreCapacity{});
  const std::string_view first = "!quant.uniform<i8:f32, {1.0:1,2.0:2}>";
  const std::string_view second = "!quant.uniform<i8 : f32, {1.0:1, 2.0:2}>";
  const std::string_view unregistered_first = "!foo.bar<a,b>";
  const std::string_view unregistered_second = "!foo.bar<a, b>";
  const auto a = document.intern_type(TypeValue::Opaque{SharedBytes(first)}, first, 1);
  const auto b = document.intern_type(TypeValue::Opaque{SharedBytes(second)}, second, 1);
  const auto c = document.intern_type(TypeValue::Opaque{SharedBytes(unregistered_first)},
                                      unregistered_first, 1);
  const auto d = document.intern_type(TypeValue::Opaque{SharedBytes(unregistered_second)},
                                      unregistered_second, 1);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*c, *d);
  EXPECT_EQ(document.type_spelling(*b), first);
  EXPECT_EQ(document.type_spelling(*d), unregistered_second);
  EXPECT_EQ(document.type_table.size(), 3U);
}

struct CommentCase {
  std::string_view name;
  std::string_view body;
  // The comments found, as texts of the body.
  std::vector<std::string_view> comments;
};

// MLIR's lexer reads a registered dialect's body, so a `//` there begins a
// comment; not inside a string literal, nor in a body it keeps as written.
const CommentCase COMMENT_CASES[] = {
    {"!quant.uniform", "i8:f32, // scale\n0.5:10", {"// scale"}},
    {"quant.uniform", "i8:f32, // a\r\n0.5:10 // b\n", {"// a", "// b"}},
    {"#llvm.tbaa_root", "id = \"a // b\"", {}},
    {"#llvm.tbaa_root", "id = \"a \\\" // b\" // c\n", {"// c"}},
    {"!foo.t", "a, // kept as written\n b", {}},
    {"!llvm.array", "2 x !foo.bar<a // b\n>, // c\n", {"// c"}},
    {"!llvm.array", "2 x !quant.uniform<i8:f32, // d\n 1.0>", {"// d"}},
    {"!quant.uniform", "i8:f32, 1.0 //", {"//"}},
};

TEST(DialectSpellingTest, FindsTheCommentsOfRegisteredBodies) {
  for (const CommentCase& c : COMMENT_CASES) {
    SCOPED_TRACE(std::string(c.name) + "<" + std::string(c.body) + ">");
    std::vector<std::string_view> found;
    for (const auto& [from, to] : values::dialect_body_comments(c.name, c.body)) {
      found.push_back(c.body.substr(from, to - from));
    }
    EXPECT_EQ(found, c.comments);
  }
}

}  // namespace
}  // namespace kavrel::semantic
