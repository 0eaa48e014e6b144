// The semantic check of types and attributes: complex element types, dense
// array elements against their declared type, every nesting the vocabulary
// allows, and the order in which nested findings are reported.

#include "semantic/verify/value_verification.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/small_stack_thread.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

// The text that testing::outcome gives for success. With it, passing and failing cases share one
// expected column and one string comparison.
constexpr std::string_view OK = "ok";
constexpr std::string_view BAD_COMPLEX =
    "type `complex` failed verification: invalid element type for complex";

TypeValue integer(std::uint32_t width) { return TypeValue::Integer{width, Signedness::Signless}; }
TypeValue f32() { return TypeValue::Float{"f32"}; }
TypeValue complex_of(TypeValue element) { return TypeValue::Complex{std::move(element)}; }
// The standard bad type of these tests: complex rejects index as its element. Nested anywhere, it
// must produce BAD_COMPLEX, with no mention of the containers around it.
TypeValue bad_complex() { return complex_of(TypeValue::Index{}); }

// The declared type is plain text and is not checked here, which lets a case declare something
// like tf32 that the verifier has to reject.
AttributeValue dense(std::string type, std::vector<AttributeValue> elements) {
  return AttributeValue::DenseArray{std::move(type), std::move(elements)};
}
AttributeValue int_element(std::string text) { return AttributeValue::Integer{std::move(text)}; }
AttributeValue float_element(std::string text) { return AttributeValue::Float{std::move(text)}; }
AttributeValue boolean(bool value) { return AttributeValue::Boolean{value}; }
AttributeValue type_attribute(TypeValue type) { return AttributeValue::Type{std::move(type)}; }

// The message quotes the declared type, so dense_failure("i8") starts with "attribute `i8` failed
// verification". Giving two bad arrays different types therefore shows which one was reported.
std::string dense_failure(std::string_view declared) {
  return "attribute `" + std::string(declared) +
         "` failed verification: dense array element does not match its declared type";
}

// Puts a bad type or a bad dense array in each place a type can hold one, and expects the inner
// message to come out unchanged.
TEST(ValueVerificationTest, Types) {
  struct Case {
    std::string_view name;
    TypeValue type;
    std::string expected;
  };
  // The types with several fields are filled in by name, setting only what the case needs and
  // leaving the other fields at their defaults.
  TypeValue::Tensor tensor;
  tensor.element = bad_complex();
  TypeValue::Tensor encoded;
  encoded.element = f32();
  // The integer 1 does not match i1, whose elements must be booleans, so the encoding fails while
  // the f32 element is sound.
  encoded.encoding = AttributeValue(dense("i1", {int_element("1")}));
  TypeValue::Vector vector;
  vector.element = bad_complex();
  TypeValue::MemRef memref;
  memref.element = f32();
  // The bad type is reached through the layout's attribute and then the type that attribute holds,
  // so a type check must pass through an attribute and back to a type.
  memref.layout = MemRefLayout(MemRefLayout::Attribute{type_attribute(bad_complex())});
  TypeValue::MemRef strided;
  strided.element = f32();
  strided.layout = MemRefLayout(
      MemRefLayout::Strided{"strided<[1],offset:#a>", {dense("tf32", {float_element("1.0")})}});
  TypeValue::MemRef spaced;
  spaced.element = f32();
  // Wrapped as a type attribute because a memory space is an attribute; the layout is left at its
  // default so that it plays no part.
  spaced.memory_space = AttributeValue(type_attribute(bad_complex()));
  const Case cases[] = {
      {"i32", integer(32), std::string(OK)},
      {"index", TypeValue::Index{}, std::string(OK)},
      {"opaque", TypeValue::Opaque{SharedBytes("!test.anything<complex<index>>")}, std::string(OK)},
      {"complex<f32>", complex_of(f32()), std::string(OK)},
      {"complex<i8>", complex_of(integer(8)), std::string(OK)},
      {"complex<index>", bad_complex(), std::string(BAD_COMPLEX)},
      {"complex<complex<f32>>", complex_of(complex_of(f32())), std::string(BAD_COMPLEX)},
      {"tuple<i32, complex<index>>", TypeValue::Tuple{{integer(32), bad_complex()}},
       std::string(BAD_COMPLEX)},
      {"tensor of complex<index>", tensor, std::string(BAD_COMPLEX)},
      {"tensor encoding with a bad dense array", encoded, dense_failure("i1")},
      {"vector of complex<index>", vector, std::string(BAD_COMPLEX)},
      {"memref layout holding complex<index>", memref, std::string(BAD_COMPLEX)},
      {"memref textual layout parameter", strided, dense_failure("tf32")},
      {"memref memory space holding complex<index>", spaced, std::string(BAD_COMPLEX)},
      {"function result complex<index>", TypeValue::Function{{integer(1)}, {bad_complex()}},
       std::string(BAD_COMPLEX)},
  };
  // One verifier runs through all cases, sound and failing mixed, so state left by one value would
  // disturb the next.
  ValueVerifier verifier;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::outcome(verifier.verify_type(c.type)), c.expected);
    // The free function must agree with the reused verifier on the same value.
    EXPECT_EQ(testing::outcome(verify_type_value(c.type)), c.expected);
  }
}

// Covers how elements are matched to the declared type, then the containers that may hold a dense
// array or a type.
TEST(ValueVerificationTest, DenseArraysAndContainers) {
  struct Case {
    std::string_view name;
    AttributeValue attribute;
    std::string expected;
  };
  // The i8 cases fix the accepted range at -128 to 255, taking in both the signed and the unsigned
  // reading: -129 and 256 are each one step outside. Hexadecimal text counts as a number, so 0x7f
  // is 127 and fits. An empty array has no element to mismatch and passes. A bad element after
  // good ones still fails the array, as 300 does after 1 and 2.
  const Case cases[] = {
      {"i32: 1, 2", dense("i32", {int_element("1"), int_element("2")}), std::string(OK)},
      {"i1: true, false", dense("i1", {boolean(true), boolean(false)}), std::string(OK)},
      {"i8: -128, 255, 0x7f",
       dense("i8", {int_element("-128"), int_element("255"), int_element("0x7f")}),
       std::string(OK)},
      {"f64: 1.5", dense("f64", {float_element("1.5")}), std::string(OK)},
      {"empty i16", dense("i16", {}), std::string(OK)},
      {"i1: 1", dense("i1", {int_element("1")}), dense_failure("i1")},
      {"tf32: 1.0", dense("tf32", {float_element("1.0")}), dense_failure("tf32")},
      {"i8: 256", dense("i8", {int_element("256")}), dense_failure("i8")},
      {"i8: -129", dense("i8", {int_element("-129")}), dense_failure("i8")},
      {"i32: 1.5", dense("i32", {float_element("1.5")}), dense_failure("i32")},
      {"f32: true", dense("f32", {boolean(true)}), dense_failure("f32")},
      {"i8: 1, 2, 300, last bad", dense("i8", {int_element("1"), int_element("2"), int_element("300")}),
       dense_failure("i8")},
      {"i32: 1, 1.5, kinds mixed", dense("i32", {int_element("1"), float_element("1.5")}),
       dense_failure("i32")},
      {"f32: 1.5, true, kinds mixed", dense("f32", {float_element("1.5"), boolean(true)}),
       dense_failure("f32")},
      {"i64 holding a string", dense("i64", {AttributeValue::String{"\"x\""}}),
       dense_failure("i64")},
      {"array holding a bad dense array",
       AttributeValue::Array{{boolean(true), dense("i1", {int_element("0")})}},
       dense_failure("i1")},
      {"dictionary holding a bad dense array",
       AttributeValue::Dictionary{{{"a", dense("i16", {float_element("2.0")})}}},
       dense_failure("i16")},
      {"type attribute of complex<index>", type_attribute(bad_complex()), std::string(BAD_COMPLEX)},
      {"opaque", AttributeValue::Opaque{SharedBytes("#test.anything")}, std::string(OK)},
      {"elements literal", AttributeValue::ElementsLiteral{ElementsKind::Dense, SharedBytes("x")},
       std::string(OK)},
  };
  ValueVerifier verifier;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As with the types, the reused verifier is asked first and the free function second, and both
    // must give the same text.
    EXPECT_EQ(testing::outcome(verifier.verify_attribute(c.attribute)), c.expected);
    EXPECT_EQ(testing::outcome(verify_attribute_value(c.attribute)), c.expected);
  }
}

// Children are checked before what contains them comes after, in order:
// the first failing element wins, and a failing member of a container is
// found before the container's later members.
TEST(ValueVerificationTest, FirstFindingInOrder) {
  ValueVerifier verifier;
  // Both arrays are bad but declare different types, so the message tells them apart: tf32 means
  // the first was reported, i1 would mean the second.
  const AttributeValue two_bad =
      AttributeValue::Array{{dense("tf32", {float_element("1")}), dense("i1", {int_element("1")})}};
  EXPECT_EQ(testing::outcome(verifier.verify_attribute(two_bad)), dense_failure("tf32"));
  // The first member's fault lies one level deeper than the second's. Expecting the complex
  // message shows that a member is followed to its end before its sibling is looked at, not level
  // by level.
  const AttributeValue nested_first =
      AttributeValue::Array{{type_attribute(bad_complex()), dense("i1", {int_element("1")})}};
  EXPECT_EQ(testing::outcome(verifier.verify_attribute(nested_first)), std::string(BAD_COMPLEX));
  // This tensor is bad twice, in its element and in its encoding. The element must win, which
  // fixes the order of the two within one type.
  const TypeValue inputs_first = TypeValue::Function{
      {TypeValue::Tensor{
          {}, bad_complex(), AttributeValue(dense("i1", {int_element("1")})), false}},
      {}};
  EXPECT_EQ(testing::outcome(verifier.verify_type(inputs_first)), std::string(BAD_COMPLEX));
}

// Values at the store's nesting bound are walked without recursion, so a
// stack far smaller than their nesting would need suffices.
TEST(ValueVerificationTest, DeepValuesOnASmallStack) {
  // The only fault is at the very bottom, so the expected message can appear only if the walk gets
  // all the way down.
  TypeValue deep = bad_complex();
  for (std::size_t i = 0; i < values::MAX_VALUE_DEPTH - 1; ++i) {
    // The i1 member is sound and comes first, so each level has a sibling to get past before the
    // descent goes on.
    deep = TypeValue::Tuple{{integer(1), std::move(deep)}};
  }
  AttributeValue deep_attribute = dense("i1", {int_element("7")});
  for (std::size_t i = 0; i < values::MAX_VALUE_DEPTH - 1; ++i) {
    deep_attribute = AttributeValue::Array{{std::move(deep_attribute)}};
  }
  // The outcomes are kept as strings outside the lambda, so the comparisons run on the ordinary
  // stack after the small one is done.
  std::string type_outcome;
  std::string attribute_outcome;
  // The stack is 128 KiB, or 131072 bytes. Both values are built before this call and destroyed
  // after it, so only the verifier's own work has to fit.
  testing::run_on_stack_of(128 * 1024, [&] {
    ValueVerifier verifier;
    type_outcome = testing::outcome(verifier.verify_type(deep));
    attribute_outcome = testing::outcome(verifier.verify_attribute(deep_attribute));
  });
  EXPECT_EQ(type_outcome, BAD_COMPLEX);
  EXPECT_EQ(attribute_outcome, dense_failure("i1"));
}

}  // namespace
}  // namespace kavrel::semantic
