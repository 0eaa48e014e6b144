// Equality of attribute and location values, and the decoders that read
// plain data out of attribute values.

#include "semantic/values/attributes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::semantic {
namespace {

using A = AttributeValue;
using L = LocationValue;

// The text goes in exactly as given, `:type` suffix included, so each test decides the very
// spelling that equality and the decoders see.
A integer(std::string text) { return A::Integer{std::move(text)}; }
A number(std::string text) { return A::Float{std::move(text)}; }
// The text is the literal as written, so callers pass the surrounding quotes and the escapes too;
// decoded_string is what takes them off.
A string(std::string text) { return A::String{std::move(text)}; }

// Equality looks at the kind and the text and does no arithmetic: 1.0 and 1.00 are the same number
// but two values, and so are 42 with and without its type suffix. An Integer and a Float that both
// hold "1" differ by kind alone.
TEST(AttributeValueTest, NumbersCompareAsText) {
  EXPECT_EQ(number("1.0:f32"), number("1.0:f32"));
  EXPECT_NE(number("1.0:f32"), number("1.00:f32"));
  EXPECT_NE(integer("42:i32"), integer("+42:i32"));
  EXPECT_NE(integer("42:i32"), integer("42"));
  EXPECT_NE(integer("1"), number("1"));
  EXPECT_EQ(hash_value(number("1.0:f32")), hash_value(number("1.0:f32")));
}

// Each row builds its two sides apart, so a row marked equal cannot pass merely because both sides
// are one object. Most unequal rows change a single part, which shows that this part takes part in
// the comparison.
TEST(AttributeValueTest, EqualityFollowsEveryField) {
  const U128 owner{5};
  struct Pair {
    std::string_view name;
    A a;
    A b;
    bool equal;
  };
  // The integer set row keeps index 1 on both sides and changes the owner from 5 to 6, since an
  // index means nothing without the document that owns it. The wide number and the opaque value
  // hold the same bytes, so only the kind can tell them apart.
  const Pair pairs[] = {
      {"booleans", A::Boolean{true}, A::Boolean{false}, false},
      {"symbol segments", A::Symbol{{"a", "b"}}, A::Symbol{{"a", "b"}}, true},
      {"symbol lengths", A::Symbol{{"a"}}, A::Symbol{{"a", "b"}}, false},
      {"array order", A::Array{{integer("1"), integer("2")}},
       A::Array{{integer("2"), integer("1")}}, false},
      {"dense array element type", A::DenseArray{"i32", {integer("1")}},
       A::DenseArray{"i64", {integer("1")}}, false},
      {"dictionary values", A::Dictionary{{{"a", integer("1")}}},
       A::Dictionary{{{"a", integer("2")}}}, false},
      {"dictionary names", A::Dictionary{{{"a", integer("1")}}},
       A::Dictionary{{{"b", integer("1")}}}, false},
      {"affine maps by id", A::AffineMap{{owner, AffineMapIndex(1)}},
       A::AffineMap{{owner, AffineMapIndex(1)}}, true},
      {"integer sets by owner", A::IntegerSet{{owner, IntegerSetIndex(1)}},
       A::IntegerSet{{U128{6}, IntegerSetIndex(1)}}, false},
      {"elements kinds", A::ElementsLiteral{ElementsKind::Dense, SharedBytes("x")},
       A::ElementsLiteral{ElementsKind::Sparse, SharedBytes("x")}, false},
      {"elements payloads built apart", A::ElementsLiteral{ElementsKind::Dense, SharedBytes("d")},
       A::ElementsLiteral{ElementsKind::Dense, SharedBytes("d")}, true},
      {"wide number vs opaque", A::WideNumber{SharedBytes("0xFF:i8")},
       A::Opaque{SharedBytes("0xFF:i8")}, false},
      {"type attributes", A::Type{TypeValue::Index{}}, A::Type{TypeValue::Index{}}, true},
      {"invalid", A::Invalid{{owner, DiagnosticIndex(0)}}, A::Invalid{{owner, DiagnosticIndex(1)}},
       false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.a == p.b, p.equal);
    // Hashes are compared only for equal pairs. Equal values must hash alike, while unequal ones
    // are free to collide.
    if (p.equal) {
      EXPECT_EQ(hash_value(p.a), hash_value(p.b));
    }
  }
}

// Equality cannot show sharing, because payloads built apart from the same bytes are equal too.
// The test therefore asks shares_buffer_with, on a payload of 1 << 20 = 1,048,576 bytes.
TEST(AttributeValueTest, CopiesSharePayloads) {
  const A literal = A::ElementsLiteral{ElementsKind::Dense, SharedBytes(std::string(1 << 20, 'x'))};
  const A copy = literal;
  EXPECT_TRUE(copy.get_if<A::ElementsLiteral>()->payload.shares_buffer_with(
      literal.get_if<A::ElementsLiteral>()->payload));
  EXPECT_EQ(copy, literal);
  // The payload has now gone from the literal to its copy, into an array element and through a
  // copy of that array, and must still be the first buffer.
  const A nested = A::Array{{copy, A::WideNumber{SharedBytes("0x1:i8")}}};
  const A nested_copy = nested;
  EXPECT_TRUE(nested_copy.get_if<A::Array>()->elements[0].get_if<A::ElementsLiteral>()->payload
                  .shares_buffer_with(literal.get_if<A::ElementsLiteral>()->payload));
}

TEST(AttributeValueTest, KindNamesAreThePythonKinds) {
  // Default-built values are enough here, since the name follows from the kind of value. Elements
  // literals are the exception: their name also depends on ElementsKind. DenseArray and Array both
  // answer "array", so a caller cannot tell them apart by this name.
  const std::pair<A, std::string_view> cases[] = {
      {A::Boolean{}, "boolean"},
      {A::DenseArray{}, "array"},
      {A::Array{}, "array"},
      {A::ElementsLiteral{ElementsKind::Dense, {}}, "dense"},
      {A::ElementsLiteral{ElementsKind::Sparse, {}}, "sparse"},
      {A::ElementsLiteral{ElementsKind::DenseResource, {}}, "resource"},
      {A::WideNumber{}, "wide_number"},
      {A::AffineMap{}, "affine_map"},
      {A::IntegerSet{}, "integer_set"},
      {A::Location{}, "location"},
      {A::Invalid{}, "invalid"},
  };
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(value.kind_name(), name);
  }
}

TEST(LocationValueTest, EqualityDistinguishesAbsentFromEmpty) {
  const L unknown = L::Unknown{};
  // An absent first field and an empty one are different values, so code that reads or copies a
  // fused location must not turn std::nullopt into "".
  EXPECT_NE(L(L::Fused{std::nullopt, {unknown}}), L(L::Fused{"", {unknown}}));
  EXPECT_EQ(L(L::Fused{"", {unknown}}), L(L::Fused{"", {unknown}}));
  const L file = L::FileLineColumn{"\"a.mlir\"", 1, 2};
  EXPECT_NE(L(L::CallSite{unknown, file}), L(L::CallSite{unknown, unknown}));
  EXPECT_EQ(L(L::CallSite{unknown, file}), L(L::CallSite{unknown, file}));
  // The same distinction holds for the last field of a name, "foo" against nothing, and for its
  // child: a null child is not the same as an unknown location.
  EXPECT_NE(L(L::Name{"\"x\"", nullptr, "foo"}), L(L::Name{"\"x\"", nullptr, std::nullopt}));
  EXPECT_NE(L(L::Name{"\"x\"", unknown, std::nullopt}), L(L::Name{"\"x\"", nullptr, std::nullopt}));
  EXPECT_NE(file, L(L::FileLineColumn{"\"a.mlir\"", 1, 3}));
  EXPECT_EQ(hash_value(L(L::CallSite{unknown, file})), hash_value(L(L::CallSite{unknown, file})));
}

// Hexadecimal text is read as the bit pattern of the type after the colon, and decimal text as a
// number. The result is always a double, or nothing when the text does not fit its form.
TEST(DecodedFloatTest, ReadsDecimalAndHexadecimalSpellings) {
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // For f16, 0x3C00 has exponent bits 15, which equals the bias, and a zero fraction, hence 1.0.
  // 0x0400 is the smallest normal number, 2^-14, and 0x0001 the smallest subnormal, 2^-24. The
  // digit count must match the width, so 0x3C00 is refused as f32. A sign after 0x counts as one
  // of the four characters: +7C0 is 1984, and 1984 * 2^-24 is expected. Decimal overflow gives an
  // infinity and underflow gives 0.0, neither of them a failure.
  const Case cases[] = {
      {"0x3C00:f16", 1.0},
      {"0x3F80:bf16", 1.0},
      {"0x3F800000:f32", 1.0},
      {"0x3FF0000000000000:f64", 1.0},
      {"0xFC00:f16", -inf},
      {"0x0400:f16", 6.103515625e-05},
      {"0x0001:f16", 5.960464477539063e-08},
      {"0x8000:f16", -0.0},
      {"0x+7C0:f16", 0x7C0 * std::ldexp(1.0, -24)},
      {"0x3C00:f32", std::nullopt},
      {"0x3C00", std::nullopt},
      {"0X3C00:f16", std::nullopt},
      {"0x3G00:f16", std::nullopt},
      {"0x3C00:i16", std::nullopt},
      {"inf:f32", inf},
      {"-Infinity", -inf},
      {"-2.5e3", -2500.0},
      {"1.5:f32", 1.5},
      {"1.", 1.0},
      {".5", 0.5},
      {"+4", 4.0},
      {"1e400", inf},
      {"-1e400:f64", -inf},
      {"1e-400", 0.0},
      {"1e", std::nullopt},
      {".", std::nullopt},
      {"1.5.2", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = number(std::string(c.text)).decoded_float();
    // This has to be an ASSERT: if only one side had a value, the block below would dereference an
    // empty expectation.
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(*value, *c.value);
      // -0.0 == 0.0 holds, so the comparison above would accept a lost sign for 0x8000:f16. Only
      // signbit notices it.
      EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
    }
  }
  // NaN is unequal to itself and would fail the table's EXPECT_EQ, so these cases stand outside
  // it.
  const auto nan = number("nan:f64").decoded_float();
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  // 0xFE01 has the sign bit set, exponent bits all ones and a nonzero fraction, 0x201: a NaN whose
  // sign must survive the decoding.
  const auto negative_nan = number("0xFE01:f16").decoded_float();
  ASSERT_TRUE(negative_nan.has_value());
  EXPECT_TRUE(std::isnan(*negative_nan));
  EXPECT_TRUE(std::signbit(*negative_nan));
  // The result is the plain quiet NaN. Carrying the fraction 0x201 over would have given
  // 0x7FF8040000000000 instead, so the low payload bit is dropped.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(decode_f16(0x7E01)), 0x7FF8000000000000u);
  // The kind is checked before the text: "1.0" would decode as a Float but gives nothing as an
  // Integer.
  EXPECT_EQ(integer("1.0").decoded_float(), std::nullopt);
  EXPECT_EQ(A(A::Boolean{true}).decoded_float(), std::nullopt);
}

// The result is the digits as text with their radix, not a machine integer, so the width of the
// number sets no limit.
TEST(DecodedIntegerTest, ReadsDigitsAndRadix) {
  using Digits = std::pair<std::string, std::uint32_t>;
  struct Case {
    A value;
    std::optional<Digits> digits;
  };
  // "-0x1F:i8" loses its suffix and its 0x, which sets radix 16, and keeps its sign: "-1F". With
  // two signs the first decides and the second is dropped, so "--5" gives "-5" and "+-5" gives
  // "5". A bare "0x" yields empty digits in radix 16 rather than nothing, so callers must be ready
  // for an empty digit string. A wide number whose text starts with the raw byte 0xFF gives
  // nothing.
  const Case cases[] = {
      {integer("7:i32"), Digits{"7", 10}},
      {integer("42"), Digits{"42", 10}},
      {integer("-0x1F:i8"), Digits{"-1F", 16}},
      {integer("--5"), Digits{"-5", 10}},
      {integer("+-5"), Digits{"5", 10}},
      {integer("0x"), Digits{"", 16}},
      {integer("0"), Digits{"0", 10}},
      {A::WideNumber{SharedBytes("0xFF:ui8")}, Digits{"FF", 16}},
      {A::WideNumber{SharedBytes("\xFF:ui8")}, std::nullopt},
      {A::Boolean{true}, std::nullopt},
      {number("1.5"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.decoded_integer(), c.digits);
  }
}

TEST(DecodedStringTest, DecodesTheCanonicalLiteral) {
  // The raw string keeps the backslash, so the decoder sees \41, two hexadecimal digits for byte
  // 0x41, which is `A`. `\r` is no escape of this syntax and makes the whole literal undecodable.
  EXPECT_EQ(string(R"("a\41")").decoded_string(), "aA");
  EXPECT_EQ(string(R"("\r")").decoded_string(), std::nullopt);
  EXPECT_EQ(integer("1").decoded_string(), std::nullopt);
}

// Nothing means that the text is not one closed list in the given brackets; an empty vector means
// a list without elements. The pieces are views into the text passed in, so it must outlive them.
TEST(SplitAttributeElementsTest, CutsAtTopLevelCommas) {
  using Pieces = std::vector<std::string_view>;
  struct Case {
    std::string_view text;
    char open;
    char close;
    std::optional<Pieces> pieces;
  };
  // A trailing comma leaves an empty last piece, "[1, ]" giving "1" and "", while "[ ]" has no
  // pieces at all. Commas inside strings or nested brackets do not cut, an escaped quote does not
  // end its string, and a stray `)` is kept as ordinary text.
  const Case cases[] = {
      {R"([1, [2, 3], "a,b"])", '[', ']', Pieces{"1", "[2, 3]", R"("a,b")"}},
      {"[1, ]", '[', ']', Pieces{"1", ""}},
      {"[ ]", '[', ']', Pieces{}},
      {"[]", '[', ']', Pieces{}},
      {"[1, 2", '[', ']', std::nullopt},
      {"[", '[', ']', std::nullopt},
      {"", '[', ']', std::nullopt},
      {"(1)", '[', ']', std::nullopt},
      // The arrow is one unit, so its `>` leaves the `<` open.
      {"[#a<(i32) -> i32, 1>, b]", '[', ']', Pieces{"#a<(i32) -> i32, 1>", "b"}},
      {"[a), b]", '[', ']', Pieces{"a)", "b"}},
      {R"([ "x\",y", z ])", '[', ']', Pieces{R"("x\",y")", "z"}},
      {"{a = 1, b = {c = 2, d = 3}}", '{', '}', Pieces{"a = 1", "b = {c = 2, d = 3}"}},
      {"  [x]  ", '[', ']', Pieces{"x"}},
      {"[a,,b]", '[', ']', Pieces{"a", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_attribute_elements(c.text, c.open, c.close), c.pieces);
  }
}

TEST(ChildSpellingsTest, CutsChildrenFromTheStoredSpelling) {
  using Children = std::vector<std::optional<std::string>>;
  // The answer has one entry for each child of the value, whatever the text holds. Three elements
  // against "[1, 2]" leave the third without a spelling, and text that is no list leaves all three
  // without.
  const A three = A::Array{{integer("1"), integer("2"), integer("3")}};
  EXPECT_EQ(three.child_spellings("[1, 2]"), (Children{"1", "2", std::nullopt}));
  EXPECT_EQ(three.child_spellings("not a list"), (Children{std::nullopt, std::nullopt, std::nullopt}));
  // A dense array spells its members from their own values and does not need the stored text,
  // which is why an empty or unrelated string does no harm. A type member has no such spelling.
  const A dense = A::DenseArray{"i1", {A::Boolean{true}, A::Boolean{false}, A::Type{}}};
  EXPECT_EQ(dense.child_spellings(""), (Children{"true", "false", std::nullopt}));
  const A numbers = A::DenseArray{"f32", {number("1.5"), integer("2")}};
  EXPECT_EQ(numbers.child_spellings("ignored"), (Children{"1.5", "2"}));
  const A dictionary = A::Dictionary{{{"a", integer("1")}, {"b", integer("2")}}};
  // Dictionary children are looked up by name and answered in the value's order, so the swapped
  // text still gives "1" for a and "2" for b.
  EXPECT_EQ(dictionary.child_spellings("{b = 2, a = 1}"), (Children{"1", "2"}));
  // Names are matched as written: the quoted "a" does not find the entry a. The miss stays with
  // that entry, and b is still found.
  EXPECT_EQ(dictionary.child_spellings(R"({"a" = 1, b = 2})"), (Children{std::nullopt, "2"}));
  EXPECT_EQ(dictionary.child_spellings("{}"), (Children{std::nullopt, std::nullopt}));
  EXPECT_EQ(dictionary.child_spellings("{a, b = 2}"), (Children{std::nullopt, "2"}));
  // A value without children answers an empty list, even if the text looks like one.
  EXPECT_TRUE(integer("1").child_spellings("[1]").empty());
}

}  // namespace
}  // namespace kavrel::semantic
