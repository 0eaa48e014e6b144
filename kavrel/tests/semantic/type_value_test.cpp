// Equality, hashing and copying of type values.

#include "semantic/values/types.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

#include "semantic/values/attributes.hpp"

namespace kavrel::semantic {
namespace {

using T = TypeValue;

// Owner given to handles unless a case passes another, so two diagnostics from diagnostic() differ
// by index alone. The "invalid by owner" row passes U128{8} to vary only the owner.
const U128 OWNER{7};

T integer(std::uint32_t width, Signedness signedness = Signedness::Signless) {
  return T::Integer{width, signedness};
}
T f32() { return T::Float{"f32"}; }
// The three fields are the extent, the scalable flag and the diagnostic, in that order.
ShapedDimension size(std::uint64_t extent) { return {extent, false, std::nullopt}; }
// Leaves every field at its default. The "dimension with a diagnostic" row relies on this: its
// other side spells out no extent and not scalable, so the diagnostic is the only difference.
ShapedDimension dynamic() { return {}; }
DiagnosticId diagnostic(std::uint32_t index, U128 owner = OWNER) {
  return {owner, DiagnosticIndex(index)};
}
// Takes the unranked flag apart from the dimensions, so a case can hold the dimensions equal and
// vary the flag alone. The element is f32 and there is no encoding.
T tensor(std::vector<ShapedDimension> dims, bool unranked = false) {
  return T::Tensor{std::move(dims), f32(), nullptr, unranked};
}
// A vector holds its scalable flags twice, in each dimension and in a separate list. The list is
// filled before dims is moved from, so the two agree: [4]x8 gives {true, false}.
T vector(std::vector<ShapedDimension> dims) {
  std::vector<bool> scalable;
  for (const ShapedDimension& d : dims) {
    scalable.push_back(d.scalable);
  }
  return T::Vector{std::move(dims), f32(), std::move(scalable)};
}
// Shape, element, memory space and rank are fixed, so two results can differ only in their layout.
T memref(Box<MemRefLayout> layout = nullptr) {
  return T::MemRef{{size(4)}, f32(), std::move(layout), nullptr, false};
}
T opaque(std::string_view text) { return T::Opaque{SharedBytes(text)}; }

struct Pair {
  std::string_view name;
  T a;
  T b;
  bool equal;
};

// Most rows change one thing between a and b, so a comparison that ignored that field would fail
// under the row's own name. The rows marked true build both sides separately, which shows that
// equality goes by content and not by shared storage.
TEST(TypeValueTest, EqualityComparesEveryFieldAndNothingElse) {
  const ShapedDimension scalable4{4, true, std::nullopt};
  const Pair pairs[] = {
      {"i32 vs si32", integer(32), integer(32, Signedness::Signed), false},
      {"i32 vs ui32", integer(32), integer(32, Signedness::Unsigned), false},
      {"si32 vs ui32", integer(32, Signedness::Signed), integer(32, Signedness::Unsigned), false},
      {"i32 vs i64", integer(32), integer(64), false},
      {"i32 vs i32", integer(32), integer(32), true},
      {"index", T::Index{}, T::Index{}, true},
      {"f8E4M3FN vs f8E4M3", T::Float{"f8E4M3FN"}, T::Float{"f8E4M3"}, false},
      {"f32 vs bf16", f32(), T::Float{"bf16"}, false},
      {"unranked vs ?", tensor({dynamic()}, true), tensor({dynamic()}), false},
      {"4 vs ?", tensor({size(4)}), tensor({dynamic()}), false},
      {"tensor<4xf32>", tensor({size(4)}), tensor({size(4)}), true},
      {"scalable [4]x8 vs 4x8", vector({scalable4, size(8)}), vector({size(4), size(8)}), false},
      {"dimension with a diagnostic", tensor({{std::nullopt, false, diagnostic(0)}}),
       tensor({dynamic()}), false},
      {"diagnostics of other indices", tensor({{std::nullopt, false, diagnostic(0)}}),
       tensor({{std::nullopt, false, diagnostic(1)}}), false},
      {"invalid by index", T::Invalid{diagnostic(0)}, T::Invalid{diagnostic(1)}, false},
      {"invalid by owner", T::Invalid{diagnostic(0)}, T::Invalid{diagnostic(0, U128{8})}, false},
      {"invalid same", T::Invalid{diagnostic(2)}, T::Invalid{diagnostic(2)}, true},
      {"memref with and without layout", memref(MemRefLayout::Strided{"strided<[1]>", {}}),
       memref(), false},
      {"same strided text", memref(MemRefLayout::Strided{"strided<[1,?],offset:?>", {}}),
       memref(MemRefLayout::Strided{"strided<[1,?],offset:?>", {}}), true},
      {"affine map layouts", memref(MemRefLayout::AffineMap{{OWNER, AffineMapIndex(0)}}),
       memref(MemRefLayout::AffineMap{{OWNER, AffineMapIndex(1)}}), false},
      {"memref unranked", T::MemRef{{dynamic()}, f32(), nullptr, nullptr, true},
       T::MemRef{{dynamic()}, f32(), nullptr, nullptr, false}, false},
      {"opaque text as written", opaque("!foo.bar<1>"), opaque("!foo.bar< 1>"), false},
      {"opaque equal texts", opaque("!foo.bar<1>"), opaque("!foo.bar<1>"), true},
      {"() -> () vs tuple<>", T::Function{}, T::Tuple{}, false},
      {"function inputs vs results", T::Function{{integer(1)}, {}}, T::Function{{}, {integer(1)}},
       false},
      {"complex", T::Complex{f32()}, T::Complex{T::Float{"f64"}}, false},
      {"tensor encodings", T::Tensor{{size(2)}, f32(), AttributeValue::Boolean{true}, false},
       T::Tensor{{size(2)}, f32(), nullptr, false}, false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    // The comparison runs in both directions, so an operator that gave a different answer with its
    // sides swapped would fail here.
    EXPECT_EQ(p.a == p.b, p.equal);
    EXPECT_EQ(p.b == p.a, p.equal);
    // Hashes are compared only for equal values. Unequal values may share a hash, so nothing is
    // asserted about theirs.
    if (p.equal) {
      EXPECT_EQ(hash_value(p.a), hash_value(p.b));
    }
    EXPECT_EQ(p.a, T(p.a));
  }
}

// Holds one value for each kind name and compares the exact string, so renaming a kind has to be
// matched by a change here. The contents don't matter, which is why the tensor and the vector have
// no dimensions.
TEST(TypeValueTest, KindNamesAreFixed) {
  const std::pair<T, std::string_view> cases[] = {
      {integer(1), "integer"},       {f32(), "float"},
      {T::Index{}, "index"},         {T::Complex{f32()}, "complex"},
      {T::Tuple{}, "tuple"},         {tensor({}), "tensor"},
      {vector({}), "vector"},        {memref(), "memref"},
      {T::Function{}, "function"},   {opaque("!a.b"), "opaque"},
      {T::Invalid{diagnostic(0)}, "invalid"},
  };
  for (const auto& [value, name] : cases) {
    EXPECT_EQ(value.kind_name(), name);
  }
  EXPECT_EQ(signedness_name(Signedness::Signless), "signless");
  EXPECT_EQ(signedness_name(Signedness::Signed), "signed");
  EXPECT_EQ(signedness_name(Signedness::Unsigned), "unsigned");
}

// Copying an opaque value adds a reference to its text buffer instead of duplicating the
// characters. The text is 14 + 4096 + 1 = 4111 bytes long.
TEST(TypeValueTest, CopiesShareTheOpaqueText) {
  const std::string text = "!dialect.type<" + std::string(4096, 'x') + ">";
  // Held by pointer so that the original can be destroyed before the copy, which the checks after
  // the reset need.
  auto original = std::make_unique<T>(opaque(text));
  const T copy = *original;
  const auto& copied_text = copy.get_if<T::Opaque>()->text;
  EXPECT_TRUE(copied_text.shares_buffer_with(original->get_if<T::Opaque>()->text));
  // One reference belongs to the original and one to the copy. The temporary made by opaque() is
  // gone by now and doesn't count.
  EXPECT_EQ(copied_text.use_count(), 2u);
  original.reset();
  // The copy is now the only holder, and the text must still be readable through it.
  EXPECT_EQ(copied_text.use_count(), 1u);
  EXPECT_EQ(copied_text.view(), text);
}

TEST(TypeValueTest, CopiesAreDeepAndIndependent) {
  T original = T::Tuple{{integer(8), T::Complex{f32()}, tensor({size(3)})}};
  T copy = original;
  ASSERT_EQ(copy, original);
  // variant() gives access to the stored alternative in place, so the assignment below changes
  // copy itself and not a temporary.
  auto& elements = std::get<T::Tuple>(copy.variant()).elements;
  elements[0] = integer(16);
  EXPECT_NE(copy, original);
  // Checks the original's element directly. The inequality above would also hold if both tuples
  // had changed in different ways.
  EXPECT_EQ(std::get<T::Tuple>(original.variant()).elements[0], integer(8));
}

}  // namespace
}  // namespace kavrel::semantic
