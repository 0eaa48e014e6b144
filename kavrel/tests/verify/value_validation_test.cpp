// The value checks: every kind of type, attribute, location and memref
// layout finds a bad reference wherever it is nested, and values at the
// depth bound are checked on a small stack.

#include "semantic/verify/value_validation.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <variant>
#include <vector>

#include "support/document_builder.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;

// A document with one diagnostic (index 0) and one affine map, expression
// and integer set (index 0 each); `complete` says whether it claims to be
// complete anyway.
struct References {
  // A reference that resolves in the fixture's document: index 0, the one diagnostic recorded.
  // Cases use it when not broken, so a failure then has to come from the document's completeness
  // and not from the id.
  DiagnosticId diagnostic;
  DiagnosticId missing;  // one past the diagnostics
  AffineMapId map;
  AffineMapId missing_map;
  IntegerSetId set;
  IntegerSetId missing_set;
};

// Keeps the ids next to the document they point into. Each id carries an owner as well as an
// index, so ids from one fixture belong with that fixture's document or a copy of it.
struct Fixture : References {
  Document document;
};

// Gathers the ids in a plain References first, because the document can only be taken out of the
// builder once everything has been added. The reference d points into b and must not be used after
// finish().
Fixture make_fixture() {
  DocumentBuilder b;
  Document& d = b.document();
  // This is the first expression interned, so it gets index 0; the affine storage cases rely on
  // that when they name AffineExprIndex(0). The result is dereferenced unchecked, so the fixture
  // assumes interning succeeds.
  const AffineExprId d0 = *d.intern_affine_expression(AffineExprValue::Dimension{0});
  References f;
  f.map = *d.intern_affine_map({{d0}, 1, 0});
  f.set = *d.intern_integer_set({{{ConstraintRelation::equal(), d0, d0}}, 1, 0});
  f.diagnostic = b.diagnostic("bad");
  // The three missing ids keep the right owner and change only the index. Each table holds one
  // entry, at index 0, so index 1 is the first out of range and the rejection comes from the range
  // alone.
  f.missing = {f.diagnostic.owner, DiagnosticIndex(1)};
  f.missing_map = {f.map.owner, AffineMapIndex(1)};
  f.missing_set = {f.set.owner, IntegerSetIndex(1)};
  return Fixture{f, std::move(b).finish()};
}

using Value = std::variant<TypeValue, AttributeValue, LocationValue>;

// Hands the value to the checker for the alternative it holds, so one table can mix types,
// attributes and locations.
bool valid(const Document& d, const Value& value) {
  return std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // The final else takes whatever is neither a type nor an attribute. An alternative added
        // to Value needs its own branch here, or it would be passed to the location checker.
        if constexpr (std::is_same_v<T, TypeValue>) {
          return valid_type_value(d, v);
        } else if constexpr (std::is_same_v<T, AttributeValue>) {
          return valid_attribute_value(d, v);
        } else {
          return valid_location_value(d, v);
        }
      },
      value);
}

TypeValue f32() { return TypeValue::Float{"f32"}; }
TypeValue invalid_type(DiagnosticId id) { return TypeValue::Invalid{id}; }
AttributeValue invalid_attribute(DiagnosticId id) { return AttributeValue::Invalid{id}; }
LocationValue invalid_location(DiagnosticId id) { return LocationValue::Invalid{id}; }

// The default memory space is a plain integer, which refers to nothing in the document. In the
// layout cases the layout is therefore the only part that can fail.
TypeValue memref(MemRefLayout layout, AttributeValue space = AttributeValue::Integer{"0"}) {
  return TypeValue::MemRef{
      {{4, false, std::nullopt}}, f32(), std::move(layout), std::move(space), false};
}

// Each case builds its value around one reference: the diagnostic, the map
// or the set of the fixture, which is valid in an incomplete document, or
// the missing one, which never is.
struct Case {
  std::string_view name;
  // Whether the reference is a sentinel (else an affine map or set).
  bool sentinel;
  // A plain function pointer, so the lambdas below cannot capture: everything a case refers to has
  // to come from the fixture it is given. It is called afresh for each expectation.
  Value (*make)(const Fixture&, bool broken);
};

// In each case the broken flag swaps exactly one id and leaves the rest of the value sound, so a
// changed verdict can only come from that position. For example, the complex of an invalid type is
// accepted with diagnostic 0, rejected with diagnostic 1, and rejected with diagnostic 0 once the
// document claims to be complete.
const Case CASES[] = {
    {"invalid type", true,
     [](const Fixture& f, bool broken) -> Value {
       return invalid_type(broken ? f.missing : f.diagnostic);
     }},
    {"complex of an invalid type", true,
     [](const Fixture& f, bool broken) -> Value {
       return TypeValue::Complex{invalid_type(broken ? f.missing : f.diagnostic)};
     }},
    {"tuple with an invalid last member", true,
     [](const Fixture& f, bool broken) -> Value {
       // The reference sits in the last member, behind two good ones, so a check that stopped
       // early would accept the broken tuple.
       return TypeValue::Tuple{
           {f32(), TypeValue::Index{}, invalid_type(broken ? f.missing : f.diagnostic)}};
     }},
    {"tensor with an unreadable dimension", true,
     [](const Fixture& f, bool broken) -> Value {
       // A dimension without a size carries a diagnostic in its place. The first dimension has a
       // size and no diagnostic, so the second is what decides the result.
       return TypeValue::Tensor{
           {{2, false, std::nullopt}, {std::nullopt, false, broken ? f.missing : f.diagnostic}},
           f32(),
           nullptr,
           false};
     }},
    {"tensor with an invalid encoding", true,
     [](const Fixture& f, bool broken) -> Value {
       return TypeValue::Tensor{
           {}, f32(), invalid_attribute(broken ? f.missing : f.diagnostic), false};
     }},
    {"tensor of an invalid element", true,
     [](const Fixture& f, bool broken) -> Value {
       return TypeValue::Tensor{{}, invalid_type(broken ? f.missing : f.diagnostic), nullptr, true};
     }},
    {"vector with an unreadable dimension", true,
     [](const Fixture& f, bool broken) -> Value {
       return TypeValue::Vector{
           {{std::nullopt, true, broken ? f.missing : f.diagnostic}}, f32(), {true}};
     }},
    {"memref with an affine-map layout", false,
     [](const Fixture& f, bool broken) -> Value {
       // An affine map is ordinary content and not a sentinel, so this case must stay valid in a
       // complete document too.
       return memref(MemRefLayout::AffineMap{broken ? f.missing_map : f.map});
     }},
    {"memref with a strided layout parameter", true,
     [](const Fixture& f, bool broken) -> Value {
       // The reference under test is in the parameter list; the layout's text is the same in both
       // variants and cannot make the difference.
       return memref(MemRefLayout::Strided{"strided<[#a]>",
                                           {invalid_attribute(broken ? f.missing : f.diagnostic)}});
     }},
    {"memref with an attribute layout", false,
     [](const Fixture& f, bool broken) -> Value {
       // The map is reachable only through an attribute held by the layout, so the check has to go
       // from type to layout to attribute.
       return memref(
           MemRefLayout::Attribute{AttributeValue::AffineMap{broken ? f.missing_map : f.map}});
     }},
    {"memref with an invalid layout", true,
     [](const Fixture& f, bool broken) -> Value {
       return memref(MemRefLayout::Invalid{broken ? f.missing : f.diagnostic});
     }},
    {"memref with an invalid memory space", true,
     [](const Fixture& f, bool broken) -> Value {
       // The layout names the existing map, which is valid in either document, leaving the memory
       // space to decide.
       return memref(MemRefLayout::AffineMap{f.map},
                     invalid_attribute(broken ? f.missing : f.diagnostic));
     }},
    {"function with an invalid result", true,
     [](const Fixture& f, bool broken) -> Value {
       // The bad type is last in the second list, so both the inputs and all the results have to
       // be visited to find it.
       return TypeValue::Function{{f32()},
                                  {f32(), invalid_type(broken ? f.missing : f.diagnostic)}};
     }},
    {"invalid attribute", true,
     [](const Fixture& f, bool broken) -> Value {
       return invalid_attribute(broken ? f.missing : f.diagnostic);
     }},
    {"type attribute of an invalid type", true,
     [](const Fixture& f, bool broken) -> Value {
       return AttributeValue::Type{invalid_type(broken ? f.missing : f.diagnostic)};
     }},
    {"array nesting an invalid attribute", true,
     [](const Fixture& f, bool broken) -> Value {
       // The reference is two arrays down and follows a sound sibling, which covers both
       // descending and moving on along a level.
       return AttributeValue::Array{
           {AttributeValue::Boolean{true},
            AttributeValue::Array{{invalid_attribute(broken ? f.missing : f.diagnostic)}}}};
     }},
    {"dense array with an invalid member", true,
     [](const Fixture& f, bool broken) -> Value {
       return AttributeValue::DenseArray{"i8",
                                         {invalid_attribute(broken ? f.missing : f.diagnostic)}};
     }},
    {"dictionary with an invalid entry", true,
     [](const Fixture& f, bool broken) -> Value {
       return AttributeValue::Dictionary{
           {{"a", AttributeValue::Integer{"1"}},
            {"b", invalid_attribute(broken ? f.missing : f.diagnostic)}}};
     }},
    {"location attribute of an invalid location", true,
     [](const Fixture& f, bool broken) -> Value {
       return AttributeValue::Location{invalid_location(broken ? f.missing : f.diagnostic)};
     }},
    {"affine-map attribute", false,
     [](const Fixture& f, bool broken) -> Value {
       return AttributeValue::AffineMap{broken ? f.missing_map : f.map};
     }},
    {"integer-set attribute", false,
     [](const Fixture& f, bool broken) -> Value {
       return AttributeValue::IntegerSet{broken ? f.missing_set : f.set};
     }},
    {"invalid location", true,
     [](const Fixture& f, bool broken) -> Value {
       return invalid_location(broken ? f.missing : f.diagnostic);
     }},
    {"name location with an invalid child", true,
     [](const Fixture& f, bool broken) -> Value {
       return LocationValue::Name{"\"n\"", invalid_location(broken ? f.missing : f.diagnostic),
                                  std::nullopt};
     }},
    {"call site with an invalid caller", true,
     [](const Fixture& f, bool broken) -> Value {
       // The callee is a sound leaf, so finding the fault means visiting the caller as well.
       return LocationValue::CallSite{LocationValue::Unknown{},
                                      invalid_location(broken ? f.missing : f.diagnostic)};
     }},
    {"fused location with an invalid member", true,
     [](const Fixture& f, bool broken) -> Value {
       return LocationValue::Fused{
           std::string(),
           {LocationValue::Unknown{}, invalid_location(broken ? f.missing : f.diagnostic)}};
     }},
};

// Every case gets three verdicts: sound in the incomplete document, broken in the incomplete
// document, and sound in the complete one.
TEST(ValueValidationTest, EveryKindFindsItsReferences) {
  const Fixture f = make_fixture();
  // The flag is set on a copy so that f.document stays incomplete for the first two expectations.
  // The fixture's ids are used with the copy as well, which works only because the copy keeps the
  // same owner.
  Document complete = f.document;
  complete.semantically_complete = true;
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(valid(f.document, c.make(f, false)));
    EXPECT_FALSE(valid(f.document, c.make(f, true)));
    // A complete document holds no sentinel; affine references stay valid.
    EXPECT_EQ(valid(complete, c.make(f, false)), !c.sentinel);
  }
}

// These values hold text, numbers or nothing, but no id into the document, so no lookup can fail.
TEST(ValueValidationTest, LeavesAreValid) {
  const Fixture f = make_fixture();
  const Value leaves[] = {
      TypeValue::Integer{7, Signedness::Unsigned},
      TypeValue::Index{},
      TypeValue::Opaque{SharedBytes("!a.b")},
      AttributeValue::Symbol{{"a", "b"}},
      AttributeValue::ElementsLiteral{ElementsKind::Sparse, SharedBytes("sparse<>")},
      AttributeValue::WideNumber{SharedBytes("0xFF : i8")},
      AttributeValue::String{"\"s\""},
      AttributeValue::Float{"1.0"},
      LocationValue::FileLineColumn{"\"f\"", 1, 1},
      LocationValue::Unknown{},
  };
  for (const Value& leaf : leaves) {
    EXPECT_TRUE(valid(f.document, leaf));
  }
}

// Here the references sit in the document's own tables and not in a value, so the check takes the
// document alone. Each case adds one entry whose single doubtful reference is sound or broken.
TEST(ValueValidationTest, AffineStorageIsChecked) {
  struct AffineCase {
    std::string_view name;
    void (*add)(Document&, const Fixture&, bool broken);
  };
  const AffineCase cases[] = {
      {"binary expression child",
       [](Document& d, const Fixture& f, bool broken) {
         // Index 40 lies well past the table, which holds one expression before this call and at
         // most two after it. Interning has to accept such a child, since the result is
         // dereferenced at once.
         const AffineExprId child{f.map.owner, AffineExprIndex(broken ? 40 : 0)};
         (void)*d.intern_affine_expression(
             AffineExprValue::Arithmetic{AffineOperator::Mod, child, child});
       }},
      {"invalid expression",
       [](Document& d, const Fixture& f, bool broken) {
         (void)*d.intern_affine_expression(
             AffineExprValue::Invalid{broken ? f.missing : f.diagnostic});
       }},
      {"map result of another document",
       [](Document& d, const Fixture& f, bool broken) {
         U128 owner = f.map.owner;
         // When broken, flipping the lowest bit of the owner gives an id whose index 0 is still in
         // range, so only an owner comparison can reject it. Otherwise the xor with 0 changes
         // nothing.
         owner.low ^= broken ? 1 : 0;
         (void)*d.intern_affine_map({{{owner, AffineExprIndex(0)}}, 1, 0});
       }},
      {"integer-set side",
       [](Document& d, const Fixture& f, bool broken) {
         const AffineExprId d0{f.map.owner, AffineExprIndex(0)};
         // The left side stays sound and only the right side goes out of range, so both sides of a
         // constraint have to be checked.
         const AffineExprId side{f.map.owner, AffineExprIndex(broken ? 9 : 0)};
         (void)*d.intern_integer_set({{{ConstraintRelation::less_equal(), d0, side}}, 1, 0});
       }},
      {"invalid integer-set relation",
       [](Document& d, const Fixture& f, bool broken) {
         // Both sides use the sound expression, leaving the diagnostic carried by the relation as
         // the only possible fault.
         const AffineExprId d0{f.map.owner, AffineExprIndex(0)};
         (void)*d.intern_integer_set(
             {{{ConstraintRelation::invalid(broken ? f.missing : f.diagnostic), d0, d0}}, 2, 0});
       }},
  };
  for (const AffineCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool broken : {false, true}) {
      // A new fixture for each run, because add changes the document: a broken entry left behind
      // would make every later run fail its first expectation.
      Fixture f = make_fixture();
      EXPECT_TRUE(valid_affine_storage(f.document));
      // The document is passed both as a mutable reference and inside the const fixture. The cases
      // read only ids from the fixture, which adding entries does not change.
      c.add(f.document, f, broken);
      EXPECT_EQ(valid_affine_storage(f.document), !broken);
    }
  }
}

// Values as deep as the tables hold, with the bad reference at the bottom,
// are walked on a small stack: the checker keeps its own stack.
TEST(ValueValidationTest, ValuesAtTheDepthBoundUseNoCallStack) {
  const Fixture f = make_fixture();
  TypeValue type = invalid_type(f.missing);
  AttributeValue attribute = invalid_attribute(f.missing);
  LocationValue location = invalid_location(f.missing);
  // Starts at 1 because the invalid leaf is already one level. With a bound of 3, say, the loop
  // would run for 1 and 2 and leave two wrappers around the leaf, three levels in all.
  for (std::size_t depth = 1; depth < values::MAX_VALUE_DEPTH; ++depth) {
    // The sound sibling comes before the nested member, so the checker meets more than one member
    // at each level and must still reach the bottom.
    type = TypeValue::Tuple{{f32(), std::move(type)}};
    attribute = AttributeValue::Array{{std::move(attribute)}};
    location = LocationValue::Name{"\"n\"", std::move(location), std::nullopt};
  }
  // Stops the test if the value is not exactly at the bound, since the run below would then not
  // exercise the limit it is meant for.
  ASSERT_EQ(values::nesting_depth(type), values::MAX_VALUE_DEPTH);
  // Copying and destroying the values themselves recurse, and take far more
  // stack per level in the unoptimised sanitizer build.
  const std::size_t stack = KAVREL_TEST_SANITIZED ? 2u << 20 : 64u << 10;
  // The stack is 64 KiB, or 2 MiB under the sanitizers. The values are built outside and captured
  // by reference, so their own recursive copying and destruction stay off the small stack.
  testing::run_on_stack_of(stack, [&] {
    // One validator serves all four calls on purpose, so that work left over from a failed value
    // would show up in the next verdict.
    ValueValidator validator(f.document);
    EXPECT_FALSE(validator.valid(type));
    EXPECT_FALSE(validator.valid(attribute));
    EXPECT_FALSE(validator.valid(location));
    // The stack is left empty after a failure: the next value is judged alone.
    EXPECT_TRUE(validator.valid(f32()));
  });
}

}  // namespace
}  // namespace kavrel::semantic
