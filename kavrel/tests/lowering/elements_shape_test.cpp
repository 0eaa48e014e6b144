// What the type of a dense or sparse literal asks of it: a shaped type of
// static shape, a list of its shape or one element, elements of its
// element type, and hexadecimal data of one element or of all of them.

#include "semantic/lowering/values/attributes/elements_shape.hpp"

#include <gtest/gtest.h>

#include <format>
#include <optional>
#include <string>
#include <string_view>

#include "lowering/lowering_fixture.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

constexpr std::string_view NO_HEX = "expected string containing hex digits starting with `0x`";

std::string wrong_size(std::string_view type) {
  return std::format("elements hex data size is invalid for provided type `{}`", type);
}

// `0x` and `bytes` bytes of data.
std::string hex(std::size_t bytes) {
  // The quotes are part of the payload: `hex(2)` is `"0xa1a1"` with them, and `hex(0)` is a bare
  // `"0x"`, a prefix with no digits.
  std::string text = "\"0x";
  for (std::size_t i = 0; i < bytes; ++i) {
    text += "a1";
  }
  return text + '"';
}

// Data passes at two sizes, that of one element and that of all elements, where an element takes
// its bits rounded up to whole bytes. For `tensor<2xi17>` an element is 3 bytes, so 3 and 6 pass
// and 4 is refused. Bits are not packed: `tensor<17xi1>` takes 1 or 17 bytes, not the 3 that 17
// packed bits would need.
TEST(ElementsShapeTest, HexDataIsOneElementOrAllOfThem) {
  struct Case {
    std::string payload;
    std::string_view type;
    bool refused;
  };
  // The parts of a complex number are rounded up before they are doubled, so `complex<i1>` takes 2
  // bytes and two of them 4. `tensor<0xi32>` has no elements and accepts no data, but
  // `tensor<i32>` has one and refuses 0 bytes. The largest shape has 2 to the power 65 elements,
  // too many for a 64-bit count, so 1 byte passes as a splat and 2 are refused.
  const Case cases[] = {
      // Whole bytes per element: i1 and i3 take one, i17 and tf32 three,
      // index eight, a complex number twice its part.
      {hex(1), "tensor<2xi1>", false},
      {hex(2), "tensor<2xi1>", false},
      {hex(3), "tensor<2xi1>", true},
      {hex(1), "tensor<17xi1>", false},
      {hex(3), "tensor<17xi1>", true},
      {hex(17), "tensor<17xi1>", false},
      {hex(2), "tensor<2xi3>", false},
      {hex(1), "tensor<1xi8>", false},
      {hex(2), "tensor<1xi8>", true},
      {hex(2), "tensor<2x3xi16>", false},
      {hex(12), "tensor<2x3xi16>", false},
      {hex(11), "tensor<2x3xi16>", true},
      {hex(13), "tensor<2x3xi16>", true},
      {hex(3), "tensor<2xi17>", false},
      {hex(6), "tensor<2xi17>", false},
      {hex(4), "tensor<2xi17>", true},
      {hex(4), "tensor<2xi32>", false},
      {hex(8), "tensor<2xi32>", false},
      {hex(7), "tensor<2xi32>", true},
      {hex(16), "vector<2xi64>", false},
      {hex(12), "vector<2xi64>", true},
      {hex(8), "tensor<3xindex>", false},
      {hex(24), "tensor<3xindex>", false},
      {hex(4), "tensor<3xindex>", true},
      {hex(32), "tensor<2xi128>", false},
      {hex(2), "tensor<2xf16>", false},
      {hex(4), "tensor<2xbf16>", false},
      {hex(3), "tensor<2xbf16>", true},
      {hex(3), "tensor<2xtf32>", false},
      {hex(8), "tensor<2xf32>", false},
      {hex(6), "tensor<2xf32>", true},
      {hex(16), "tensor<2xf64>", false},
      {hex(20), "tensor<2xf80>", false},
      {hex(2), "tensor<2xf4E2M1FN>", false},
      {hex(1), "tensor<2xf8E4M3FN>", false},
      {hex(3), "tensor<2xf8E4M3FN>", true},
      {hex(2), "tensor<2xcomplex<i1>>", false},
      {hex(4), "tensor<2xcomplex<i1>>", false},
      {hex(3), "tensor<2xcomplex<i8>>", true},
      {hex(8), "tensor<complex<f32>>", false},
      {hex(16), "tensor<2xcomplex<f32>>", false},
      {hex(12), "tensor<2xcomplex<f32>>", true},
      // A 0-d shape has one element; an empty shape none, so a splat or no
      // data at all.
      {hex(4), "tensor<i32>", false},
      {hex(0), "tensor<i32>", true},
      {hex(8), "tensor<i32>", true},
      {hex(0), "tensor<0xi32>", false},
      {hex(4), "tensor<2x0xi32>", false},
      {hex(8), "tensor<2x0xi32>", true},
      {hex(1), "memref<2xi8>", false},
      {hex(3), "memref<2xi8>", true},
      {hex(2), "vector<[2]xi8>", false},
      {hex(3), "vector<[2]xi8>", true},
      // A shape too large for 64 bits is matched by a splat only.
      {hex(1), "tensor<4294967296x4294967296x2xi8>", false},
      {hex(2), "tensor<4294967296x4294967296x2xi8>", true},
      // Elements of other types read a string as a string element.
      {hex(3), "tensor<2x!t.x>", false},
      {"\"abc\"", "tensor<2x!t.x>", false},
      // Lists and scalars are no hexadecimal data.
      {"[1, 2, 3]", "tensor<2xi8>", false},
      {"1", "tensor<2xi8>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload + " : " + std::string(c.type));
    // The fixture is a temporary that is gone after this statement, so the resolved type has to
    // stand on its own in the checks that follow.
    const auto type = testing::LoweringFixture().resolve_type(c.type);
    ASSERT_TRUE(type.has_value());
    // The type goes in twice, resolved and as spelled; the spelling is what the message quotes.
    EXPECT_EQ(hex_payload_refusal(c.payload, *type, c.type),
              c.refused ? std::optional(wrong_size(c.type)) : std::nullopt);
  }
}

TEST(ElementsShapeTest, HexDataIsAnEvenRunOfDigitsAfterTheirPrefix) {
  // `0xa` and `0xa1a` have an odd number of digits and so end in half a byte; `0Xa1` has a capital
  // X; the `g` in `0xag` is no hexadecimal digit. Spaces inside the quotes are refused too, though
  // spaces around the literal are accepted further down.
  const std::string_view refused[] = {
      "\"abc\"",  "\"0x\\61\"", "\"0xa\"",   "\"0xa1a\"", "\"0X a1\"",
      "\"0Xa1\"", "\"0xag\"",   "\" 0xa1\"", "\"0xa1 \"", "\"\"",
  };
  // One element of one byte, so the two digits `a1` are of the right size and the form of the
  // literal alone decides.
  const auto type = testing::LoweringFixture().resolve_type("tensor<i8>");
  ASSERT_TRUE(type.has_value());
  for (const std::string_view payload : refused) {
    SCOPED_TRACE(payload);
    EXPECT_EQ(hex_payload_refusal(payload, *type, "tensor<i8>"),
              std::optional<std::string>(NO_HEX));
  }
  // Digits of either case, and white space around the literal.
  EXPECT_EQ(hex_payload_refusal(" \"0xA1\" ", *type, "tensor<i8>"), std::nullopt);
  EXPECT_EQ(hex_payload_refusal("\"0xa1\"", *type, "tensor<i8>"), std::nullopt);
}

TEST(ElementsShapeTest, TheTypeIsShapedAndStatic) {
  struct Case {
    std::string_view type;
    std::optional<std::string_view> refusal;
  };
  // A type with no shape at all gets the second message, while one with a `?` size or no rank,
  // such as `tensor<*xi8>`, counts as shaped and is refused for not being static.
  constexpr std::string_view DYNAMIC = "elements literal type must have static shape";
  constexpr std::string_view NOT_SHAPED = "elements literal must be a shaped type";
  // Dialect types are matched by their whole name: `!spirv.arm.tensor` is shaped,
  // `!spirv.arm.tensors` and `!spirv.array` are not, and `!emitc.array` is. A scalable size such
  // as `[4]` counts as static.
  const Case cases[] = {
      {"tensor<2x3xi8>", std::nullopt},
      {"tensor<i8>", std::nullopt},
      {"tensor<0xf32>", std::nullopt},
      {"vector<[4]xf32>", std::nullopt},
      {"memref<2xi8>", std::nullopt},
      {"!spirv.arm.tensor<2xi8>", std::nullopt},
      {"!emitc.array<2xi32>", std::nullopt},
      {"!xegpu.tensor_desc<8x16xf32>", std::nullopt},
      {"!spirv.coopmatrix<16x16xf16, Subgroup, MatrixAcc>", std::nullopt},
      {"!x86.amx.tile<16x16xbf16>", std::nullopt},
      // Other dialect types, registered or not, are not shaped.
      {"!t.x", NOT_SHAPED},
      {"!t.x<2xi8>", NOT_SHAPED},
      {"!spirv.array<4xf32>", NOT_SHAPED},
      {"!llvm.ptr", NOT_SHAPED},
      {"!gpu.mma_matrix<16x16xf16, \"COp\">", NOT_SHAPED},
      {"!spirv.arm.tensors<2xi8>", NOT_SHAPED},
      {"tensor<?xi8>", DYNAMIC},
      {"tensor<2x?xi8>", DYNAMIC},
      {"tensor<*xi8>", DYNAMIC},
      {"memref<?xi8>", DYNAMIC},
      {"memref<*xi8>", DYNAMIC},
      {"i32", NOT_SHAPED},
      {"index", NOT_SHAPED},
      {"f32", NOT_SHAPED},
      {"complex<f32>", NOT_SHAPED},
      {"tuple<i32>", NOT_SHAPED},
      {"() -> ()", NOT_SHAPED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const auto type = testing::LoweringFixture().resolve_type(c.type);
    ASSERT_TRUE(type.has_value());
    const auto refusal = elements_type_refusal(*type);
    EXPECT_EQ(refusal, c.refusal ? std::optional<std::string>(*c.refusal) : std::nullopt);
  }
}

std::string mismatch(std::string_view literal, std::string_view type) {
  // The literal's shape comes first, then the type's; `[]` is the shape of rank 0.
  return std::format("inferred shape of elements literal ({}) does not match type ({})", literal,
                     type);
}

// Shape is compared before the range of the values: `[1, 300]` against `tensor<3xi8>` is refused
// for 2 elements against 3, and against `tensor<2xi8>` for the 300. Ragged nesting is refused even
// when the type is not shaped, because it shows in the text alone.
TEST(ElementsShapeTest, ADenseListHasTheShapeOfItsTypeAndASplatIsOneElement) {
  struct Case {
    std::string_view payload;
    std::string_view type;
    std::optional<std::string> refusal;
  };
  constexpr std::string_view INCONSISTENT =
      "tensor literal is invalid; ranks are not consistent between elements";
  // An empty payload needs a type with no elements; a tensor of rank 0 has one, hence at least 1.
  const std::string no_elements =
      "parsed zero elements, but type (`tensor<i32>`) expected at least 1";
  // A 1 and 31 zeros make 32 hexadecimal digits, 128 bits with the first digit counted in full, so
  // the pattern is too wide for a 64-bit integer and still fits `f128`.
  const std::string f128_pattern = "[0x1" + std::string(31, '0') + "]";
  // A complex element counts as two numbers once the shape agrees: `[1, 2]` has the shape `[2]` of
  // `tensor<2xcomplex<i32>>`, but brings 2 numbers where 2 times 2 are expected. A splat is
  // measured against one element, so its message names `complex<i32>` and expects 2. Bit patterns
  // are bounded by the width of the type: `tf32` has 19 bits, so `0x7FFFF` is the last to pass and
  // `0x80000` the first refused.
  const Case cases[] = {
      {"[1, 2]", "tensor<2xi32>", std::nullopt},
      {"[1, 2]", "tensor<3xi32>", mismatch("[2]", "[3]")},
      {"[1, 2, 3, 4]", "tensor<2x2xi32>", mismatch("[4]", "[2, 2]")},
      {"[[1, 2], [3, 4]]", "tensor<4xi32>", mismatch("[2, 2]", "[4]")},
      {"[[1, 2], [3, 4]]", "tensor<2x2xi32>", std::nullopt},
      {"[[1, 2], [3]]", "tensor<2x2xi32>", std::string(INCONSISTENT)},
      {"[[[1], [2]], [[3], [4]]]", "tensor<2x2xi32>", mismatch("[2, 2, 1]", "[2, 2]")},
      // A splat is one element, never a list of one.
      {"1", "tensor<2x3xi32>", std::nullopt},
      {"[1]", "tensor<2x3xi32>", mismatch("[1]", "[2, 3]")},
      {"[1]", "tensor<1xi32>", std::nullopt},
      {"[1]", "tensor<i32>", mismatch("[1]", "[]")},
      {"1", "tensor<i32>", std::nullopt},
      {"1", "tensor<0xi32>", std::nullopt},
      // Empty shapes: nothing, an empty list of the same shape.
      {"", "tensor<0xi32>", std::nullopt},
      {"[]", "tensor<0xi32>", std::nullopt},
      {"", "tensor<2x0xi32>", std::nullopt},
      {"[[], []]", "tensor<2x0xi32>", std::nullopt},
      {"[]", "tensor<2x0xi32>", mismatch("[0]", "[2, 0]")},
      {"[[]]", "tensor<0xi32>", mismatch("[1, 0]", "[0]")},
      {"[]", "tensor<2x3xi32>", mismatch("[0]", "[2, 3]")},
      {"", "tensor<i32>", no_elements},
      {"", "tensor<2xi32>",
       std::string("parsed zero elements, but type (`tensor<2xi32>`) expected at least 1")},
      // Vectors, scalable ones and memrefs have shapes too.
      {"[1, 2, 3]", "vector<2xi32>", mismatch("[3]", "[2]")},
      {"[1, 2]", "vector<[2]xi32>", std::nullopt},
      {"[1, 2]", "memref<3xi32>", mismatch("[2]", "[3]")},
      {"[1]", "tensor<1x2xi32, \"enc\">", mismatch("[1]", "[1, 2]")},
      // Complex elements are pairs of numbers, a splat one pair.
      {"(1, 2)", "tensor<2xcomplex<i32>>", std::nullopt},
      {"[(1, 2), (3, 4)]", "tensor<2xcomplex<i32>>", std::nullopt},
      {"[(1, 2)]", "tensor<2xcomplex<i32>>", mismatch("[1]", "[2]")},
      {"[1, 2]", "tensor<2xcomplex<i32>>",
       std::string("parsed 2 elements, but type (`tensor<2xcomplex<i32>>`) expected 4 elements")},
      {"[(1, 2), 3]", "tensor<2xcomplex<i32>>",
       std::string("parsed 3 elements, but type (`tensor<2xcomplex<i32>>`) expected 4 elements")},
      {"1", "tensor<2xcomplex<i32>>",
       std::string("parsed 1 elements, but type (`complex<i32>`) expected 2 elements")},
      {"(1, (2, 3))", "tensor<complex<f32>>",
       std::string("parsed 3 elements, but type (`complex<f32>`) expected 2 elements")},
      {"1", "tensor<0xcomplex<i32>>", std::nullopt},
      {"[]", "tensor<0xcomplex<i32>>", std::nullopt},
      // Floats: float literals and bit patterns of the width.
      {"[1.0, 0x7F800000, -2.5e3, 1.]", "tensor<4xf32>", std::nullopt},
      {"[1.0, 2]", "tensor<2xf32>",
       std::string("unexpected decimal integer literal for a floating point value")},
      {"[-0x1]", "tensor<1xf32>",
       std::string("hexadecimal float literal should not have a leading minus")},
      {"[0x7F800000]", "tensor<1xbf16>",
       std::string("hexadecimal float constant out of range for type")},
      {"[0x7F80]", "tensor<1xbf16>", std::nullopt},
      {"[0x7FFFF]", "tensor<1xtf32>", std::nullopt},
      {"[0x80000]", "tensor<1xtf32>",
       std::string("hexadecimal float constant out of range for type")},
      {f128_pattern, "tensor<1xf128>", std::nullopt},
      {"true", "tensor<2xf32>", std::string("expected floating point literal")},
      {"[(1, 1.0)]", "tensor<1xcomplex<f32>>",
       std::string("unexpected decimal integer literal for a floating point value")},
      // Elements of any other type are strings.
      {"[\"a\", \"b\"]", "tensor<2x!t.s>", std::nullopt},
      {"\"a\"", "tensor<2x!t.s>", std::nullopt},
      {"[\"a\", -1]", "tensor<2x!t.s>", std::string("expected string token, got 1")},
      {"[true]", "tensor<1xvector<2xi32>>", std::string("expected string token, got true")},
      // A type that is not shaped or not static is not judged; the text is
      // read whatever the type.
      {"[1, 2, 3]", "!t.x", std::nullopt},
      {"[1, 2, 3]", "tensor<?xi32>", std::nullopt},
      {"[[1], 2]", "!t.x", std::string(INCONSISTENT)},
      {"1, 2", "tensor<2xi32>", std::string("expected '>'")},
      {"[1] [2]", "tensor<2xi32>", std::string("expected '>'")},
      // Integers of the element type's range; among integers a payload that
      // is not read is refused for its malformed element. Hexadecimal data
      // is judged apart.
      {"[1, 300]", "tensor<2xi8>", std::string("integer constant `300` out of range for `i8`")},
      {"[(1, 300)]", "tensor<1xcomplex<i8>>",
       std::string("integer constant `300` out of range for `i8`")},
      {"[1, 300]", "tensor<3xi8>", mismatch("[2]", "[3]")},
      {"[1, --2]", "tensor<2xi8>", std::string("invalid integer element `--2` for `i8`")},
      {"[1 2]", "tensor<2xi8>", std::string("expected ']'")},
      {"\"0x0102\"", "tensor<1xi8>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.payload) + " : " + std::string(c.type));
    const auto type = testing::LoweringFixture().resolve_type(c.type);
    ASSERT_TRUE(type.has_value());
    // Hexadecimal data passes here even at a wrong size, as `"0x0102"` does for one `i8`;
    // `hex_payload_refusal` is the check that measures it, so a full judgement needs both.
    EXPECT_EQ(dense_literal_refusal(c.payload, *type, c.type), c.refusal);
  }
}

// A resource is not asked for a static shape, so `tensor<?xi32>` and `tensor<*xi32>` pass here
// although the check for elements literals refuses such types.
TEST(ElementsShapeTest, AResourceStandsForAShapedType) {
  const struct {
    std::string_view type;
    bool refused;
  } cases[] = {
      {"tensor<3xi32>", false},
      {"tensor<?xi32>", false},
      {"tensor<*xi32>", false},
      {"vector<2xf32>", false},
      {"memref<2xi8>", false},
      {"!spirv.arm.tensor<2xi8>", false},
      {"!xegpu.mem_desc<16x32xf32>", false},
      {"!t.x", true},
      {"!llvm.array<2xi32>", true},
      {"i32", true},
      {"f32", true},
      {"complex<f32>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto type = testing::LoweringFixture().resolve_type(c.type);
    ASSERT_TRUE(type.has_value());
    EXPECT_EQ(resource_type_refusal(*type),
              c.refused ? std::optional<std::string>("`dense_resource` expected a shaped type")
                        : std::nullopt);
  }
}

TEST(ElementsShapeTest, APayloadThatTheParserRefusedIsJudgedNoFurther) {
  // Small limits, so that short payloads run past one of them: `[[[[1]]]]` is 9 bytes with a
  // one-digit number, which leaves the depth limit to stop it; `[1, 1234]` has a number of 4
  // digits against 3; and `[1, 2, 3, 4, 5]` is 15 bytes against 12.
  const parser::GrammarLimits limits{
      .max_delimiter_depth = 4, .max_payload_bytes = 12, .max_numeric_literal_bytes = 3};
  enum class Form { Dense, Sparse };
  const struct {
    Form form;
    std::string_view payload;
    std::string_view type;
  } cases[] = {
      {Form::Dense, "[[[[1]]]]", "tensor<4xi32>"},
      {Form::Dense, "[[[[[1]]]], [[[[2]]]]]", "tensor<4xi32>"},
      {Form::Dense, "[[[(1, 2)]]]", "tensor<4xcomplex<i32>>"},
      {Form::Dense, "[1, 1234]", "tensor<4xi32>"},
      {Form::Dense, "[1, 2, 3, 4, 5]", "tensor<4xi32>"},
      {Form::Dense, "\"0x0102030405\"", "tensor<4xi8>"},
      {Form::Sparse, "[[[[0]]]], [1]", "tensor<4xi32>"},
      {Form::Sparse, "[[0]], [[[[1]]]]", "tensor<4xi32>"},
      {Form::Sparse, "[[1234]], [1]", "tensor<4xi32>"},
      {Form::Sparse, "[[0], [1]], [1, 2, 3]", "tensor<4xi32>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const auto type = testing::LoweringFixture().resolve_type(c.type);
    ASSERT_TRUE(type.has_value());
    const auto refusal = [&](const parser::GrammarLimits* with) {
      if (c.form == Form::Sparse) {
        return sparse_literal_refusal(c.payload, *type, c.type, with);
      }
      // Hexadecimal data has to be tried first, since `dense_literal_refusal` does not measure it:
      // `"0x0102030405"` is 5 bytes for four `i8`, neither 1 nor 4, and this check is what refuses
      // it.
      if (auto hex = hex_payload_refusal(c.payload, *type, c.type, with)) {
        return hex;
      }
      return dense_literal_refusal(c.payload, *type, c.type, with);
    };
    // Read whole, each payload is refused for its shape, its count or its
    // number; the parser refused it first.
    EXPECT_TRUE(refusal(nullptr).has_value());
    // No refusal here means the payload was left unjudged, not that it is valid; a message from
    // this check would come on top of the parser's own.
    EXPECT_EQ(refusal(&limits), std::nullopt);
  }
}

TEST(ElementsShapeTest, ThePayloadsSizeIsMeasuredAsTheParserMeasuresIt) {
  // The closers at the end do not count, but a space ahead of them does, and a size equal to the
  // limit is not past it. `[1, 23]` leaves 6 bytes and stays within; `[1, 234]` and `[1, 22 ]`
  // leave 7 and go past. `[[1, 2]]]]` is 10 bytes long, yet 6 remain without its four closers.
  const parser::GrammarLimits limits{.max_payload_bytes = 6};
  const struct {
    std::string_view payload;
    bool past;
  } cases[] = {
      {"[1, 23]", false},
      {"[1, 234]", true},
      {"[[1, 2]]]]", false},
      {"[1, 22 ]", true},
      {"\"0x0102\"", true},
      // The `>` of an arrow is taken for a closer: the measure may fall
      // short of the parser's, never beyond it.
      {"[123,->]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(past_parser_payload_bytes(c.payload, &limits), c.past);
    // With null limits no payload is past them, whatever its size.
    EXPECT_FALSE(past_parser_payload_bytes(c.payload, nullptr));
  }
}

}  // namespace
}  // namespace kavrel::semantic::values::attributes
