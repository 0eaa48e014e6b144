// Attribute spellings read without a document and lowered into one.

#include "semantic/lowering/values/attributes/attribute_lowering.hpp"

#include <gtest/gtest.h>

#include <format>
#include <string>
#include <string_view>
#include <vector>

#include "lowering/lowering_fixture.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

using Kind = SemanticDiagnosticKind;
using A = AttributeValue;
using T = TypeValue;
using L = LocationValue;

// The builders below write expected values briefly. Number texts are given as they are stored,
// with blanks around the colon removed: `42 : i32` is expected as `42:i32`.
A integer(std::string text) { return A::Integer{std::move(text)}; }
A floating(std::string text) { return A::Float{std::move(text)}; }
A string(std::string text) { return A::String{std::move(text)}; }
// Unlike Integer, this form keeps the blanks around the colon, so `0xFF : i8` is expected
// unchanged. A blank after a minus sign is still dropped.
A wide(std::string_view text) { return A::WideNumber{SharedBytes(text)}; }
A opaque(std::string_view text) { return A::Opaque{SharedBytes(text)}; }
A boolean(bool value) { return A::Boolean{value}; }
A array(std::vector<A> elements) { return A::Array{std::move(elements)}; }
// The element type is held as text and not as a TypeValue, and each element is an attribute
// without a type of its own.
A dense(std::string type, std::vector<A> elements) {
  return A::DenseArray{std::move(type), std::move(elements)};
}
// The entries are not sorted here, so expected entries must be written in the order of the stored
// value, which is by key: `{b = 1, a}` is expected as a, then b.
A dictionary(std::vector<DictionaryEntry> entries) { return A::Dictionary{std::move(entries)}; }
// The text is the whole literal with its type, not just the part between the angle brackets.
A elements(ElementsKind kind, std::string_view text) {
  return A::ElementsLiteral{kind, SharedBytes(text)};
}
A type(T value) { return A::Type{std::move(value)}; }
T i32() { return T::Integer{32, Signedness::Signless}; }

using ResolveCase = testing::ResolveCase<A>;

// The fixture is passed in and not made here, because the cases of a test share the aliases
// defined on it. A case pairs a value with an empty message, or no value with the error text.
void check(testing::LoweringFixture& fixture, const ResolveCase& c) {
  SCOPED_TRACE(c.spelling);
  testing::expect_resolution(fixture.resolve_attribute(c.spelling), c);
}

TEST(ResolveAttributeTest, ScalarsStringsAndSymbols) {
  testing::LoweringFixture fixture;
  // An alias of a 16-bit float. The cases using it show that bit patterns are measured against the
  // type behind the alias: `0xFFFF` fits, while `0x10000` needs a 17th bit.
  fixture.define("!h", "f16");
  constexpr std::string_view HEX_WIDTH = "hexadecimal float constant out of range for type";
  // Decimal integers become Integer from -2^127 to 2^127 - 1, and 2^127 as `i256` becomes
  // WideNumber. Hexadecimal literals become WideNumber, or Float when the type is a float. Float
  // patterns are measured by their highest set bit: `tf32` has 19 bits, so `0x7FFFF` fits and
  // `0xFFFFF`, with 20, does not. Blanks inside a type are dropped unless that would join two
  // characters into a token such as `->`, `//` or `>=`. In strings `\41` is the byte 0x41, `A`,
  // and an unknown escape like `\q` stays as written.
  const ResolveCase cases[] = {
      {"unit", opaque("unit"), ""},
      {"true", boolean(true), ""},
      {" false ", boolean(false), ""},
      {"true : i1", std::nullopt, "unsupported or malformed attribute `true : i1`"},
      {"42 : i32", integer("42:i32"), ""},
      {"42 : anything", integer("42:anything"), ""},
      {"-7", integer("-7"), ""},
      // MLIR reads no `+` before a number, nor two signs.
      {"+7", std::nullopt, "unsupported or malformed attribute `+7`"},
      {"- 7", integer("-7"), ""},
      {"0xFF : i8", wide("0xFF : i8"), ""},
      {"--5 : i32", std::nullopt, "unsupported or malformed attribute `--5 : i32`"},
      // Without a type a hexadecimal integer is a 64-bit integer too.
      {"0x1F", wide("0x1F"), ""},
      {"170141183460469231731687303715884105727 : si128",
       integer("170141183460469231731687303715884105727:si128"), ""},
      {"-170141183460469231731687303715884105728 : i128",
       integer("-170141183460469231731687303715884105728:i128"), ""},
      // Without a type an integer literal is a 64-bit integer, however many
      // digits it has.
      {"170141183460469231731687303715884105727", std::nullopt,
       "integer constant `170141183460469231731687303715884105727` out of range for `i64`"},
      {"170141183460469231731687303715884105728", std::nullopt,
       "integer constant `170141183460469231731687303715884105728` out of range for `i64`"},
      {"170141183460469231731687303715884105728.0",
       floating("170141183460469231731687303715884105728.0"), ""},
      {"170141183460469231731687303715884105728 : i256",
       wide("170141183460469231731687303715884105728 : i256"), ""},
      {"1.5 : f32", floating("1.5:f32"), ""},
      {"1.5e-3", floating("1.5e-3"), ""},
      {".5", floating(".5"), ""},
      {"0x3F800000 : f32", floating("0x3F800000:f32"), ""},
      // A bit pattern of any float type, with its leading zeros or
      // without them; set bits beyond the type's width are refused.
      {"0x3F80 : f32", floating("0x3F80:f32"), ""},
      {"0x100000000 : f32", std::nullopt, HEX_WIDTH},
      {"0x3C00 : bf16", floating("0x3C00:bf16"), ""},
      {"0x7F : f8E4M3FN", floating("0x7F:f8E4M3FN"), ""},
      {"0x007F : f8E4M3FN", floating("0x007F:f8E4M3FN"), ""},
      {"0x1FF : f8E4M3FN", std::nullopt, HEX_WIDTH},
      {"0x7 : f4E2M1FN", floating("0x7:f4E2M1FN"), ""},
      {"0x10 : f4E2M1FN", std::nullopt, HEX_WIDTH},
      {"0x7FFFF : tf32", floating("0x7FFFF:tf32"), ""},
      {"0xFFFF8000000000000000 : f80", floating("0xFFFF8000000000000000:f80"), ""},
      {"0x1FFFF8000000000000000 : f80", std::nullopt,
       HEX_WIDTH},
      {"0xFFFFF : tf32", std::nullopt, HEX_WIDTH},
      {"0x10000 : !h", std::nullopt, HEX_WIDTH},
      {"0xFFFF : !h", floating("0xFFFF:!h"), ""},
      // The bits of a float are no negative number.
      {"-0x1 : f32", std::nullopt, "hexadecimal float literal should not have a leading minus"},
      {"- 0x3C00 : !h", std::nullopt,
       "hexadecimal float literal should not have a leading minus"},
      {"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF : f128",
       floating("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF:f128"), ""},
      {"0x1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF : f128", std::nullopt,
       HEX_WIDTH},
      {"0x1 : i1x", std::nullopt, "unsupported or malformed attribute `0x1 : i1x`"},
      // A hexadecimal integer of a type that holds no integer is refused for
      // its type, as the decimal one is.
      {"0x1F : tensor<2xi32>", std::nullopt, "integer literal not valid for specified type"},
      {"-0x1F : complex<f32>", std::nullopt, "integer literal not valid for specified type"},
      {"1 : vector<2xf32>", std::nullopt, "integer literal not valid for specified type"},
      {"inf", floating("inf"), ""},
      {"-NaN : f64", floating("-NaN:f64"), ""},
      {"1e", std::nullopt, "unsupported or malformed attribute `1e`"},
      // Without its blanks the text would read differently.
      {"1 : t - > p", std::nullopt, "unsupported or malformed attribute `1 : t - > p`"},
      {"1.5 : f / / x", std::nullopt, "unsupported or malformed attribute `1.5 : f / / x`"},
      {"1 : x > = y", std::nullopt, "unsupported or malformed attribute `1 : x > = y`"},
      {"1 : x -y > z", integer("1:x-y>z"), ""},
      {"\"a\\\"b\"", string("\"a\\\"b\""), ""},
      {"\"\\41\\0a\"", string("\"A\\n\""), ""},
      {"\"a\\qb\"", string("\"a\\qb\""), ""},
      {"@a::@\"b c\"", A(A::Symbol{{"a", "b c"}}), ""},
      {"@", std::nullopt, "malformed symbol reference `@`"},
      {"#foo.bar", opaque("#foo.bar"), ""},
      {"#foo<\"x\">", opaque("#foo<\"x\">"), ""},
      {"#foo<(i32) -> i32>", opaque("#foo<(i32) -> i32>"), ""},
      {"#foo<1", std::nullopt, "malformed opaque attribute `#foo<1`"},
      {"#foo<1> x", std::nullopt, "trailing garbage after opaque attribute `#foo<1> x`"},
      {"", std::nullopt, "unsupported or malformed attribute ``"},
      {"i32", type(i32()), ""},
      {"tensor<4xi32>", type(T::Tensor{{{4, false, std::nullopt}}, i32(), nullptr, false}), ""},
      {"loc(\"x\")", A(A::Location{L::Name{"\"x\"", nullptr, std::nullopt}}), ""},
      {"loc(fused < \"m\" > [\"a\"])", std::nullopt, "invalid semantic location"},
      {"affine_map<(d0) -> (d0)>", std::nullopt,
       "unsupported or malformed attribute `affine_map<(d0) -> (d0)>`"},
  };
  for (const ResolveCase& c : cases) {
    check(fixture, c);
  }
}

TEST(ResolveAttributeTest, ContainersAndDenseArrays) {
  testing::LoweringFixture fixture;
  // Reading without a document has no way to mark one part as invalid, so the first bad element
  // fails the whole container. A repeated key is no error here and both entries stay;
  // lower_attribute treats it differently. Signless types accept the signed and the unsigned range
  // together: `i24` runs from -2^23 = -8388608 to 2^24 - 1 = 16777215. Dense arrays are not read
  // like single numbers: `array<ui8: -1>` is accepted although `-1 : ui8` is refused, and
  // `array<i1: 1>` is refused although `1 : i1` is accepted.
  const ResolveCase cases[] = {
      {"[]", array({}), ""},
      {"[ ]", array({}), ""},
      {"[(1, 2)]", array({integer("1"), integer("2")}), ""},
      {"[1, [true, \"a,b\"]]", array({integer("1"), array({boolean(true), string("\"a,b\"")})}),
       ""},
      {"[1,]", std::nullopt, "unsupported or malformed attribute ``"},
      {"{b = 1, a}", dictionary({{"a", opaque("unit")}, {"b", integer("1")}}), ""},
      {"{a = 1, a = 2}", dictionary({{"a", integer("1")}, {"a", integer("2")}}), ""},
      {"{\"x y\" = 3, b = [], a = {}}",
       dictionary({{"a", dictionary({})}, {"b", array({})}, {"x y", integer("3")}}), ""},
      {"{a = 1, // x\nb = 2}", dictionary({{"a", integer("1")}, {"b", integer("2")}}), ""},
      {"{a = foo}", std::nullopt, "unsupported or malformed attribute `foo`"},
      {"array<i32>", dense("i32", {}), ""},
      {"array<i32: 1, -2, 0x7F>", dense("i32", {integer("1"), integer("-2"), integer("0x7F")}), ""},
      {"array<i32: 1, 2,>", std::nullopt, "malformed dense array payload"},
      {"array<i32:>", std::nullopt, "malformed dense array payload"},
      {"array<i8: 255, -128>", dense("i8", {integer("255"), integer("-128")}), ""},
      {"array<i8: 256>", std::nullopt, "dense array element `256` does not match `i8`"},
      {"array<i8: -129>", std::nullopt, "dense array element `-129` does not match `i8`"},
      {"array<i64: 18446744073709551615, -9223372036854775808>",
       dense("i64", {integer("18446744073709551615"), integer("-9223372036854775808")}), ""},
      {"array<i8: 0x+F>", std::nullopt, "dense array element `0x+F` does not match `i8`"},
      {"array<i8: 0x+>", std::nullopt, "dense array element `0x+` does not match `i8`"},
      {"array<i1: 1>", std::nullopt, "dense array element `1` does not match `i1`"},
      {"array<i1: true, false>", dense("i1", {boolean(true), boolean(false)}), ""},
      {"array<f32: 0x7F800000, 1.5, -2.>",
       dense("f32", {floating("0x7F800000"), floating("1.5"), floating("-2.")}), ""},
      // A float element is a float literal or a bit pattern, as MLIR reads
      // it: no integer, no `inf`.
      {"array<f32: -inf>", std::nullopt, "dense array element `-inf` does not match `f32`"},
      {"array<f32: -1>", std::nullopt, "dense array element `-1` does not match `f32`"},
      {"array<f32: 0x100000000>", std::nullopt,
       "dense array element `0x100000000` does not match `f32`"},
      {"array<f64: 0xFFFFFFFFFFFFFFFF>", dense("f64", {floating("0xFFFFFFFFFFFFFFFF")}), ""},
      {"array<i16: 1, // one\r\n 2 // two\n, 3>",
       dense("i16", {integer("1"), integer("2"), integer("3")}), ""},
      {"array<tf32: 1.0>", std::nullopt, "unsupported dense array element type `tf32`"},
      {"array<i12: 1>", std::nullopt, "unsupported dense array element type `i12`"},
      {"array<index: 1>", std::nullopt, "unsupported dense array element type `index`"},
      // Every integer and float type of whole bytes, with the range of its
      // width and signedness.
      {"array<f16: 1.0, 0x3C00>", dense("f16", {floating("1.0"), floating("0x3C00")}), ""},
      {"array<f16: 0x10000>", std::nullopt, "dense array element `0x10000` does not match `f16`"},
      {"array<bf16: 1.5>", dense("bf16", {floating("1.5")}), ""},
      {"array<f8E4M3FN: 0.5>", dense("f8E4M3FN", {floating("0.5")}), ""},
      {"array<i0: 0>", dense("i0", {integer("0")}), ""},
      {"array<ui0: 1>", std::nullopt, "dense array element `1` does not match `ui0`"},
      {"array<i24: -8388608, 16777215>", dense("i24", {integer("-8388608"), integer("16777215")}),
       ""},
      {"array<i24: 16777216>", std::nullopt, "dense array element `16777216` does not match `i24`"},
      {"array<si8: -128, 127>", dense("si8", {integer("-128"), integer("127")}), ""},
      {"array<si8: 128>", std::nullopt, "dense array element `128` does not match `si8`"},
      {"array<si8: 0xFF>", std::nullopt, "dense array element `0xFF` does not match `si8`"},
      {"array<ui8: 255, -1>", dense("ui8", {integer("255"), integer("-1")}), ""},
      {"array<i200: 5>", dense("i200", {integer("5")}), ""},
      {"dense<[1, 2]> : tensor<2xi32>",
       elements(ElementsKind::Dense, "dense<[1, 2]> : tensor<2xi32>"), ""},
      // The elements of an integer type must be integers, and every payload
      // is one MLIR reads.
      {"dense<anything at all> : tensor<2xi32>", std::nullopt,
       "invalid integer element `anything` for `i32`"},
      {"dense<anything at all> : tensor<2xf32>", std::nullopt,
       "expected element literal of primitive type"},
      {"dense<[1, 2]> : tensor<3xi32>", std::nullopt,
       "inferred shape of elements literal ([2]) does not match type ([3])"},
      {"sparse<[[0]], [1]> : tensor<2x3xi32>", std::nullopt,
       "expected shape ([2, 3]); inferred shape of indices literal ([1, 1]); inferred shape of "
       "values literal ([1])"},
      {"dense_resource<blob> : i32", std::nullopt, "`dense_resource` expected a shaped type"},
      {"sparse<[[0]], [1]> : tensor<4xi32>",
       elements(ElementsKind::Sparse, "sparse<[[0]], [1]> : tensor<4xi32>"), ""},
      {"dense_resource<blob> : tensor<2xi32>",
       elements(ElementsKind::DenseResource, "dense_resource<blob> : tensor<2xi32>"), ""},
      {"dense<1>", std::nullopt, "malformed dense payload suffix"},
      {"dense<1> :", std::nullopt, "malformed dense payload suffix"},
      {"dense<1> : foo", std::nullopt, "malformed dense payload suffix"},
      {"dense<1 : tensor<1xi32>", std::nullopt, "malformed dense payload"},
  };
  for (const ResolveCase& c : cases) {
    check(fixture, c);
  }
}

TEST(ResolveAttributeTest, IntegerLiteralsLieInTheRangeOfTheirType) {
  testing::LoweringFixture fixture;
  // `!u` reaches `i8` in two steps. The expected messages name `i8`, so the range and the wording
  // both come from the resolved type and not from the alias.
  fixture.define("!t", "i8");
  fixture.define("!u", "!t");
  // The definition itself is out of range. The error appears when `#big` is read, not when it is
  // defined.
  fixture.define("#big", "300 : i8");
  const auto out_of_range = [](std::string_view literal, std::string_view type) {
    return std::format("integer constant `{}` out of range for `{}`", literal, type);
  };
  // The cases refer to these texts by position, so a new one belongs at the end; inserting it
  // earlier would shift the messages of later cases. Entry 10 serves many cases, since each of
  // them meets the same 300 as an `i8`.
  const std::string messages[] = {
      out_of_range("256", "i8"),  out_of_range("-129", "i8"),
      out_of_range("-0", "i32"),  out_of_range("0x100", "i8"),
      out_of_range("2", "i1"),    out_of_range("128", "si8"),
      out_of_range("-1", "ui8"),  out_of_range("9223372036854775808", "index"),
      out_of_range("-0", "i64"),  out_of_range("18446744073709551616", "i64"),
      out_of_range("300", "i8"),
  };
  // For eight bits the ranges are -128 to 255 for `i8`, -128 to 127 for `si8` and 0 to 255 for
  // `ui8`. `index` stops at 2^63 - 1, but a literal without a type may reach 2^64 - 1 =
  // 18446744073709551615. A negative zero is refused even though its value would fit. In a sparse
  // literal the values are held to the element type but the positions are not: 300 is a good index
  // into `tensor<400xi8>`. The blob `0x2C01` is two bytes for two elements, not the number 11265.
  const ResolveCase cases[] = {
      {"255 : i8", integer("255:i8"), ""},
      {"-128 : i8", integer("-128:i8"), ""},
      {"256 : i8", std::nullopt, messages[0]},
      {"-129 : i8", std::nullopt, messages[1]},
      {"-0 : i32", std::nullopt, messages[2]},
      {"0xFF : i8", wide("0xFF : i8"), ""},
      {"-0x80 : i8", wide("-0x80 : i8"), ""},
      {"0x100 : i8", std::nullopt, messages[3]},
      {"1 : i1", integer("1:i1"), ""},
      {"-1 : i1", integer("-1:i1"), ""},
      {"2 : i1", std::nullopt, messages[4]},
      {"127 : si8", integer("127:si8"), ""},
      {"128 : si8", std::nullopt, messages[5]},
      {"255 : ui8", integer("255:ui8"), ""},
      {"-1 : ui8", std::nullopt, messages[6]},
      {"-9223372036854775808 : index", integer("-9223372036854775808:index"), ""},
      {"9223372036854775808 : index", std::nullopt, messages[7]},
      {"-0", std::nullopt, messages[8]},
      {"18446744073709551615", integer("18446744073709551615"), ""},
      {"18446744073709551616", std::nullopt, messages[9]},
      // Through the type's aliases.
      {"200 : !u", integer("200:!u"), ""},
      {"300 : !u", std::nullopt, messages[10]},
      {"#big", std::nullopt, messages[10]},
      // A float type reads an integer only as a hexadecimal bit pattern, and
      // a type that holds no number reads none.
      {"300 : f32", std::nullopt, "unexpected decimal integer literal for a floating point value"},
      {"300 : !other.int", std::nullopt, "integer literal not valid for specified type"},
      {"300 : vector<2xi32>", std::nullopt, "integer literal not valid for specified type"},
      {"[1, 300 : i8]", std::nullopt, messages[10]},
      {"{a = 300 : i8}", std::nullopt, messages[10]},
      // Elements of an integer type, complex parts and the values of a
      // sparse literal included; a hexadecimal blob holds bytes.
      {"dense<[1, 300]> : tensor<2xi8>", std::nullopt, messages[10]},
      {"dense<300> : vector<2xi8>", std::nullopt, messages[10]},
      {"dense<[[1], [300]]> : memref<2x1xi8>", std::nullopt, messages[10]},
      {"dense<[(1, 300)]> : tensor<1xcomplex<i8>>", std::nullopt, messages[10]},
      {"dense<[9223372036854775808]> : tensor<1xindex>", std::nullopt, messages[7]},
      {"sparse<[[1]], [300]> : tensor<4xi8>", std::nullopt, messages[10]},
      {"dense<[-128, 255]> : tensor<2xi8>",
       elements(ElementsKind::Dense, "dense<[-128, 255]> : tensor<2xi8>"), ""},
      {"dense<\"0x2C01\"> : tensor<2xi8>",
       elements(ElementsKind::Dense, "dense<\"0x2C01\"> : tensor<2xi8>"), ""},
      {"dense<[300.0]> : tensor<1xf32>",
       elements(ElementsKind::Dense, "dense<[300.0]> : tensor<1xf32>"), ""},
      {"sparse<[[300]], [1]> : tensor<400xi8>",
       elements(ElementsKind::Sparse, "sparse<[[300]], [1]> : tensor<400xi8>"), ""},
      {"dense_resource<blob300> : tensor<2xi8>",
       elements(ElementsKind::DenseResource, "dense_resource<blob300> : tensor<2xi8>"), ""},
      {"array<i8: -0>", std::nullopt, "dense array element `-0` does not match `i8`"},
  };
  for (const ResolveCase& c : cases) {
    check(fixture, c);
  }
}

// Every integer literal is checked against its type whatever its length or
// spelling, a float is no integer, and what MLIR does not read as a number
// is refused rather than passed over.
TEST(ResolveAttributeTest, NumbersOfIntegerTypesAreWellFormedAndInRange) {
  testing::LoweringFixture fixture;
  fixture.define("!t", "i8");
  fixture.define("!ix", "index");
  const auto out_of_range = [](std::string_view literal, std::string_view type) {
    return std::format("integer constant `{}` out of range for `{}`", literal, type);
  };
  // A single float with an integer type gets this wording, while a float inside an elements
  // literal gets the one below. Both quote the resolved type, so `!ix` appears as `index`.
  const auto not_integer = [](std::string_view literal, std::string_view type) {
    return std::format("floating point value `{}` not valid for `{}`", literal, type);
  };
  const auto invalid = [](std::string_view element, std::string_view type) {
    return std::format("invalid integer element `{}` for `{}`", element, type);
  };
  // For text that is no number at all, such as one with a leading plus. The whole attribute is
  // quoted, type included, and not just the literal.
  const auto malformed = [](std::string_view text) {
    return std::format("unsupported or malformed attribute `{}`", text);
  };
  // This is 2^128 - 1, and the next constant is 2^127, the magnitude of the lowest signed 128-bit
  // value.
  const std::string u128_max = "340282366920938463463374607431768211455";
  const std::string i128_min_magnitude = "170141183460469231731687303715884105728";
  const std::string u256_max =
      "115792089237316195423570985008687907853269984665640564039457584007913129639935";
  // The last digit of 2^256 - 1 is 5, so replacing it by 6 gives exactly 2^256, the first value
  // that `i256` cannot hold.
  const std::string u256_past = u256_max.substr(0, u256_max.size() - 1) + "6";
  // One followed by 32 zero digits is 16^32 = 2^128, a value of 129 bits, so it is one past the
  // range of `i128`.
  const std::string hex_2_128 = "0x1" + std::string(32, '0');
  // Eight followed by 31 zero digits is 8 * 16^31 = 2^127. It needs all 128 bits and is accepted
  // for `i128`, which also admits unsigned values.
  const std::string hex_2_127 = "0x8" + std::string(31, '0');
  // Owned texts: the messages are made here, and the cases outlive them.
  struct OwnedCase {
    std::string spelling;
    std::optional<A> value;
    std::string message;
  };
  // The literals go past 64 and 128 bits on purpose: a check that narrowed the number first could
  // wrap it back into range. Accepted values lose the blank after a minus sign, so `- 2 : i32` is
  // stored as `-2:i32`, but a message quotes the literal as written, as in `- 129`. Hexadecimal
  // digits are a magnitude and the sign is applied to them: `-0x80` is -128 and fits `i8`, while
  // `-0x81` is -129 and does not.
  const OwnedCase cases[] = {
      // `index` holds a signed 64-bit integer, however long the literal.
      {u128_max + " : index", std::nullopt, out_of_range(u128_max, "index")},
      {i128_min_magnitude + " : index", std::nullopt, out_of_range(i128_min_magnitude, "index")},
      {u128_max + "0 : index", std::nullopt, out_of_range(u128_max + "0", "index")},
      {u128_max + " : !t", std::nullopt, out_of_range(u128_max, "i8")},
      {"0x10 : index", wide("0x10 : index"), ""},
      {"-0x8000000000000000 : index", wide("-0x8000000000000000 : index"), ""},
      {"0x8000000000000000 : index", std::nullopt, out_of_range("0x8000000000000000", "index")},
      // A hexadecimal integer without a type is a 64-bit integer.
      {"-0x10", wide("-0x10"), ""},
      {"0xFFFFFFFFFFFFFFFF", wide("0xFFFFFFFFFFFFFFFF"), ""},
      {"0x10000000000000000", std::nullopt, out_of_range("0x10000000000000000", "i64")},
      {"-0x8000000000000001", std::nullopt, out_of_range("-0x8000000000000001", "i64")},
      // White space may follow a `-`; a `+` is no sign.
      {"- 2 : i32", integer("-2:i32"), ""},
      {"-\n0x80 : i8", wide("-0x80 : i8"), ""},
      {"- 0x80 : i8", wide("-0x80 : i8"), ""},
      {"- 129 : i8", std::nullopt, out_of_range("- 129", "i8")},
      {"- 1.5 : f32", floating("-1.5:f32"), ""},
      {"+1 : i8", std::nullopt, malformed("+1 : i8")},
      {"+1.0 : f32", std::nullopt, malformed("+1.0 : f32")},
      {"+0x10 : i8", std::nullopt, malformed("+0x10 : i8")},
      // A float is no value of an integer type.
      {"1.0 : i32", std::nullopt, not_integer("1.0", "i32")},
      {"1e3 : i32", std::nullopt, not_integer("1e3", "i32")},
      {"-2.5 : si8", std::nullopt, not_integer("-2.5", "si8")},
      {"1.0 : index", std::nullopt, not_integer("1.0", "index")},
      {"1.0 : !ix", std::nullopt, not_integer("1.0", "index")},
      {"1.0 : f32", floating("1.0:f32"), ""},
      {"1.0", floating("1.0"), ""},
      // The elements of an elements literal of an integer type.
      {"dense<--300> : tensor<i8>", std::nullopt, invalid("--300", "i8")},
      {"dense<+1> : tensor<i8>", std::nullopt, invalid("+1", "i8")},
      {"dense<[1, -+1]> : tensor<2xi8>", std::nullopt, invalid("-+1", "i8")},
      {"sparse<[[0]], [--300]> : tensor<2xi8>", std::nullopt, invalid("--300", "i8")},
      {"sparse<[[0]], [1.5]> : tensor<2xi8>", std::nullopt, invalid("1.5", "i8")},
      {"dense<1.5> : tensor<2xi32>", std::nullopt, invalid("1.5", "i32")},
      {"dense<[(1, 2.5)]> : tensor<1xcomplex<i8>>", std::nullopt, invalid("2.5", "i8")},
      {"dense<true> : tensor<2xi32>", std::nullopt, invalid("true", "i32")},
      {"dense<[\"0x01\"]> : tensor<1xi8>", std::nullopt, invalid("\"0x01\"", "i8")},
      {"dense<- 2> : tensor<i8>", elements(ElementsKind::Dense, "dense<- 2> : tensor<i8>"), ""},
      {"dense<[true, 1]> : tensor<2xi1>",
       elements(ElementsKind::Dense, "dense<[true, 1]> : tensor<2xi1>"), ""},
      {"dense<-0x10> : tensor<i8>", elements(ElementsKind::Dense, "dense<-0x10> : tensor<i8>"), ""},
      {"dense<1.5> : tensor<2xf32>", elements(ElementsKind::Dense, "dense<1.5> : tensor<2xf32>"),
       ""},
      // Dense arrays of any width hold what their type holds.
      {"array<i8: +1>", std::nullopt, "dense array element `+1` does not match `i8`"},
      {"array<i8: --1>", std::nullopt, "dense array element `--1` does not match `i8`"},
      {"array<i8: 0, -0x1>", dense("i8", {integer("0"), integer("-0x1")}), ""},
      {"array<i8: - 1>", dense("i8", {integer("-1")}), ""},
      {"array<si8: -0x80>", dense("si8", {integer("-0x80")}), ""},
      {"array<ui8: -0x80>", dense("ui8", {integer("-0x80")}), ""},
      {"array<i8: -0x81>", std::nullopt, "dense array element `-0x81` does not match `i8`"},
      {"array<i128: 0, " + hex_2_128 + ">", std::nullopt,
       std::format("dense array element `{}` does not match `i128`", hex_2_128)},
      {"array<i128: 0, " + hex_2_127 + ">", dense("i128", {integer("0"), integer(hex_2_127)}), ""},
      {"array<i200: 0, 340282366920938463463374607431768211456>",
       dense("i200", {integer("0"), integer("340282366920938463463374607431768211456")}), ""},
      {"array<i256: " + u256_max + ">", dense("i256", {integer(u256_max)}), ""},
      {"array<i256: " + u256_past + ">", std::nullopt,
       std::format("dense array element `{}` does not match `i256`", u256_past)},
      {"array<f32: +1.0>", std::nullopt, "dense array element `+1.0` does not match `f32`"},
      {"array<f32: - 1.0>", dense("f32", {floating("-1.0")}), ""},
  };
  for (const OwnedCase& c : cases) {
    // The temporary case is used up within this call, while the strings it is built from still
    // live in the table.
    check(fixture, ResolveCase{c.spelling, c.value, c.message});
  }
}

TEST(ResolveAttributeTest, Aliases) {
  testing::LoweringFixture fixture;
  fixture.define("#a", "5");
  fixture.define("#chain", "#a");
  fixture.define("!t", "i32");
  // The same name is defined with both sigils. Reading `#both` finds the type and reports the
  // wrong kind, so the attribute definition on the next line does not win.
  fixture.define("!both", "i1");
  fixture.define("#both", "1");
  // The reference to itself sits inside an array, so the cycle must be noticed while an element is
  // being read and not just along a direct chain of aliases.
  fixture.define("#self", "[#self]");
  fixture.define("!v", "tensor<3xi32>");
  fixture.define("!w", "!v");
  fixture.define("!d", "tensor<?xi32>");
  // A shape with an unknown size. `dense_resource` accepts it, but `dense` needs a static shape to
  // compare its elements with.
  fixture.define("!x", "!t.x");
  // Defining a cycle is accepted; it is reported once a literal names the type.
  fixture.define("!cycle", "!cycle");
  // A name known with the other sigil is a wrong kind, as for `#t`, while an unknown name is
  // unresolved. Stored literals keep the alias as written, `dense<1> : !v`, but the checks and
  // some messages use what it stands for: `dense<> : !w` is reported with `tensor<3xi32>`. An
  // unknown alias is named when it is the whole type; inside `tensor<2x!nope>` the suffix as a
  // whole is malformed.
  const ResolveCase cases[] = {
      {"#a", integer("5"), ""},
      {"[#chain]", array({integer("5")}), ""},
      {"#t", std::nullopt, "alias `#t` has type kind, expected attribute"},
      {"#both", std::nullopt, "alias `#both` has type kind, expected attribute"},
      {"#nope", std::nullopt, "unresolved attribute alias `#nope`"},
      {"#self", std::nullopt, "cyclic attribute alias `#self`"},
      // The type of an elements literal may be an alias, which stands for
      // its type in every check of the payload.
      {"dense<1> : !v", elements(ElementsKind::Dense, "dense<1> : !v"), ""},
      {"dense<[1, 2, 3]> : !w", elements(ElementsKind::Dense, "dense<[1, 2, 3]> : !w"), ""},
      {"sparse<[[0]], [5]> : !v", elements(ElementsKind::Sparse, "sparse<[[0]], [5]> : !v"), ""},
      {"dense_resource<blob> : !d",
       elements(ElementsKind::DenseResource, "dense_resource<blob> : !d"), ""},
      {"[dense<1> : !v]", array({elements(ElementsKind::Dense, "dense<1> : !v")}), ""},
      {"dense<[1, 2]> : !w", std::nullopt,
       "inferred shape of elements literal ([2]) does not match type ([3])"},
      {"dense<> : !w", std::nullopt,
       "parsed zero elements, but type (`tensor<3xi32>`) expected at least 1"},
      {"dense<1.5> : !v", std::nullopt, "invalid integer element `1.5` for `i32`"},
      {"dense<1> : !d", std::nullopt, "elements literal type must have static shape"},
      {"dense<1> : !t", std::nullopt, "elements literal must be a shaped type"},
      {"dense<1> : !x", std::nullopt, "elements literal must be a shaped type"},
      {"dense_resource<blob> : !t", std::nullopt, "`dense_resource` expected a shaped type"},
      {"dense<1> : !nope", std::nullopt, "unresolved type alias `!nope`"},
      {"dense<1> : !cycle", std::nullopt, "cyclic type alias `!cycle`"},
      {"dense<1> : tensor<2x!nope>", std::nullopt, "malformed dense payload suffix"},
  };
  for (const ResolveCase& c : cases) {
    check(fixture, c);
  }
}

// Deriving from both lets the tests call the fixture's helpers directly. Each test gets a new
// object, so its document is fresh and diagnostics count from 0.
class LowerAttributeTest : public ::testing::Test, public testing::LoweringFixture {
 protected:
  // The index is the position of the diagnostic among all those reported so far in the test.
  // Comparing with this value therefore checks the order of reports as well as the place of the
  // invalid part.
  A invalid(std::uint32_t index) { return A::Invalid{diagnostic(index)}; }
};

TEST_F(LowerAttributeTest, ReadsTheFormsThatNeedADocument) {
  // Maps and sets are stored in tables of a document and the attribute holds an id into them. This
  // is why resolve_attribute refuses the same `affine_map` spelling above.
  define("#map", "affine_map<(d0) -> (d0)>");
  define("#set", "affine_set<(d0) : (d0 >= 0)>");
  define("#loc", "loc(\"x\")");
  // Ids carry the identity of their document beside the index, so the expected ids must be built
  // with this document's value.
  const U128 owner = document().identity_value;
  EXPECT_EQ(lower_attribute("affine_map<(d0) -> (d0)>"),
            A(A::AffineMap{{owner, AffineMapIndex(0)}}));
  // The alias must lead to entry 0 again, the one made by the direct spelling above.
  EXPECT_EQ(lower_attribute("#map"), A(A::AffineMap{{owner, AffineMapIndex(0)}}));
  // Sets have a table of their own, so this index starts at 0 although a map is already stored.
  EXPECT_EQ(lower_attribute("#set"), A(A::IntegerSet{{owner, IntegerSetIndex(0)}}));
  // Forms that need the document and forms that do not are mixed in one array, so each element has
  // to go through the full reading and not just the outermost value.
  EXPECT_EQ(lower_attribute("[#map, type<i32>, loc(\"n\"), 0xFF : i8]"),
            array({A::AffineMap{{owner, AffineMapIndex(0)}}, type(i32()),
                   A::Location{L::Name{"\"n\"", nullptr, std::nullopt}}, wide("0xFF : i8")}));
  EXPECT_EQ(lower_attribute("{b = 1, a}"),
            dictionary({{"a", opaque("unit")}, {"b", integer("1")}}));
  EXPECT_EQ(lower_attribute("{a = 1, // x\nb = 2}"),
            dictionary({{"a", integer("1")}, {"b", integer("2")}}));
  EXPECT_TRUE(diagnostics().empty());
  // The map was read three times, directly, by alias and inside the array, and is stored once.
  EXPECT_EQ(document().affine_maps.size(), 1u);
}

// With a document, a bad part is replaced where it stands and its container is kept. The calls
// share one document, so the numbers run on from statement to statement; a call added in the
// middle shifts every later index.
TEST_F(LowerAttributeTest, KeepsInvalidPartsInsideTheirContainers) {
  EXPECT_EQ(lower_attribute("[1,]"), array({integer("1"), invalid(0)}));
  // The second `a` keeps its key and loses its value 2 to the diagnostic. Both entries remain, in
  // the order they were written.
  EXPECT_EQ(lower_attribute("{a = 1, a = 2}"),
            dictionary({{"a", integer("1")}, {"a", invalid(1)}}));
  // Text that is no attribute is tried as a type last, so the failure is an invalid type inside a
  // Type attribute and its diagnostic has the kind Type.
  EXPECT_EQ(lower_attribute("true : i1"), type(T::Invalid{diagnostic(2)}));
  EXPECT_EQ(lower_attribute("inf"), type(T::Invalid{diagnostic(3)}));
  EXPECT_EQ(lower_attribute("type<foo>"), type(T::Invalid{diagnostic(4)}));
  // An arrow inside the brackets of a dialect attribute is no function type.
  EXPECT_EQ(lower_attribute("#foo<(i32) -> i32>"), opaque("#foo<(i32) -> i32>"));
  // At the top level the arrow does make a function type, in contrast to the bracketed one above.
  EXPECT_EQ(lower_attribute("(i32) -> i32"), type(T::Function{{i32()}, {i32()}}));
  EXPECT_EQ(lower_attribute("array<i8: 256>"), invalid(5));
  EXPECT_EQ(lower_attribute("dense<1>"), invalid(6));
  // The value `[x]` is lowered before the second key is found to be a duplicate, so the element
  // has 7 and the duplicate 8.
  EXPECT_EQ(lower_attribute("{a = [x], a}"),
            dictionary({{"a", array({invalid(7)})}, {"a", invalid(8)}}));
  // Entry n of this list is the diagnostic that `invalid(n)`, or the invalid type with
  // `diagnostic(n)`, refers to above.
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "unsupported or malformed attribute ``",
                            "duplicate dictionary key `a`",
                            "unsupported or malformed type `true : i1`",
                            "unsupported or malformed type `inf`",
                            "unsupported or malformed type `foo`",
                            "dense array element `256` does not match `i8`",
                            "malformed dense payload suffix",
                            "unsupported or malformed attribute `x`",
                            "duplicate dictionary key `a`",
                        }));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Attribute, Kind::DuplicateDefinition, Kind::Type,
                                        Kind::Type, Kind::Type, Kind::Attribute, Kind::Attribute,
                                        Kind::Attribute, Kind::DuplicateDefinition}));
  for (const SemanticDiagnostic& d : diagnostics()) {
    // Parts deep inside a container also report the range of the whole attribute.
    EXPECT_EQ(d.range, RANGE);
  }
}

TEST_F(LowerAttributeTest, AnOutOfRangeElementIsInvalidInItsContainer) {
  // Reading goes on after the bad element, so the third one keeps its position and its value.
  EXPECT_EQ(lower_attribute("[1, 300 : i8, 2 : i8]"),
            array({integer("1"), invalid(0), integer("2:i8")}));
  // One bad number makes the whole elements literal invalid, since its payload is held as text and
  // has no place for an invalid element. The neighbouring entry is untouched.
  EXPECT_EQ(lower_attribute("{a = dense<300> : tensor<i8>, b = 255 : i8}"),
            dictionary({{"a", invalid(1)}, {"b", integer("255:i8")}}));
  // The two texts are equal but not merged: each failure has its own diagnostic, and the values
  // above point at 0 and 1.
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "integer constant `300` out of range for `i8`",
                            "integer constant `300` out of range for `i8`",
                        }));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Attribute, Kind::Attribute}));
}

TEST_F(LowerAttributeTest, ContainersStopAtTheNestingLimit) {
  // Two levels give `[[1]]`. The number at the centre is not a container and adds no level.
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
  };
  const A accepted = lower_attribute(nested(64));
  EXPECT_TRUE(diagnostics().empty());
  A expected = integer("1");
  // Built from the inside out: each pass wraps the value so far, and 64 passes match the deepest
  // accepted text.
  for (int i = 0; i < 64; ++i) {
    expected = array({expected});
  }
  EXPECT_EQ(accepted, expected);

  const A refused = lower_attribute(nested(65));
  // With 65 levels the 64 outer arrays are kept and the innermost array is replaced as a whole,
  // its element included. The limit thus costs the part beyond it and not the entire attribute.
  A inner = invalid(0);
  for (int i = 0; i < 64; ++i) {
    inner = array({inner});
  }
  EXPECT_EQ(refused, inner);
  EXPECT_EQ(messages(), std::vector<std::string>{"attribute nesting depth limit exceeded"});
  EXPECT_EQ(kinds(), std::vector<Kind>{Kind::ResourceLimit});
  // The second argument is the depth at which reading starts. At 64 a container is refused even if
  // it holds just one element, and a dense array counts as a container although it cannot nest
  // further.
  EXPECT_EQ(lower_attribute("array<i32: 1>", 64), invalid(1));
  EXPECT_EQ(lower_attribute("{a = 1}", 64), invalid(2));
  // A scalar opens no level, so it is still read at the limit.
  EXPECT_EQ(lower_attribute("1", 64), integer("1"));
}

TEST_F(LowerAttributeTest, AliasRefusalsAfterTheLimitAreResourceLimits) {
  define("#self", "#self");
  define("!ty", "i32");
  // A cycle and a wrong kind are errors in the input and have the kind Attribute, unlike the
  // refusal at the end of this test.
  EXPECT_EQ(lower_attribute("#self"), invalid(0));
  EXPECT_EQ(lower_attribute("#ty"), invalid(1));
  EXPECT_EQ(messages(),
            (std::vector<std::string>{"cyclic attribute alias `#self`",
                                      "alias `#ty` has type kind, expected attribute"}));
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Attribute, Kind::Attribute}));
  // With `#c70` below this is a chain of 71 names without a cycle, longer than the 64 that may be
  // in expansion at once, so the limit is what stops it.
  for (int i = 0; i < 70; ++i) {
    define("#c" + std::to_string(i), "#c" + std::to_string(i + 1));
  }
  define("#c70", "1");
  // The refusal stays inside the array: the element is invalid and the array is kept.
  EXPECT_EQ(lower_attribute("[#c0]"), array({invalid(2)}));
  EXPECT_EQ(diagnostics().back().message, "alias expansion depth exceeds limit of 64");
  // The kind tells a reader that the input may be well formed and was merely too deep to expand.
  EXPECT_EQ(diagnostics().back().kind, Kind::ResourceLimit);
}

TEST_F(LowerAttributeTest, InterningKeepsTheFirstSpellingAndCachesCleanOnes) {
  // The cache lives outside the document and is passed by pointer to each call, so the calls below
  // can reuse earlier results.
  LoweringCaches caches;
  Document& doc = document();
  // The 3 is the generation that the returned id must carry, checked below.
  const AttributeId first =
      intern_attribute("42 : i32", RANGE, type_aliases, attribute_aliases, 3, doc, &caches);
  // The spelling differs in its blanks alone. Both texts lower to the same value, so the id of the
  // first is returned.
  const AttributeId second =
      intern_attribute("42:i32", RANGE, type_aliases, attribute_aliases, 3, doc, &caches);
  EXPECT_EQ(first, second);
  // The spelling belongs to the entry and is set when the entry is made; a later equal value does
  // not overwrite it.
  EXPECT_EQ(doc.attribute_spelling_value(first), "42 : i32");
  EXPECT_EQ(first.generation, 3u);
  // The cache is keyed by spelling and not by value, so one id accounts for two entries here.
  EXPECT_EQ(caches.attributes.size(), 2u);
  // This spelling reports a diagnostic and must not be cached. Otherwise the second call would
  // return the stored id without reporting, and that use would lose its diagnostic.
  intern_attribute("[x]", RANGE, type_aliases, attribute_aliases, 3, doc, &caches);
  intern_attribute("[x]", RANGE, type_aliases, attribute_aliases, 3, doc, &caches);
  EXPECT_EQ(diagnostics().size(), 2u);
  // Still the two entries from before: neither reading of `[x]` was stored.
  EXPECT_EQ(caches.attributes.size(), 2u);
}

}  // namespace
}  // namespace kavrel::semantic::values::attributes
