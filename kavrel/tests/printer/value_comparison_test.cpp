// Values compared across two documents: every kind of type, attribute,
// layout and location, references into each document's own affine tables,
// and values at the nesting bound on a small stack.

#include "printer/compare/value_comparison.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "semantic/values/value_depth.hpp"
#include "support/document_builder.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"
#include "value_print_support.hpp"

namespace kavrel::testing {
namespace {

using printer::compare::equal_affine_exprs;
using printer::compare::equal_attribute_values;
using printer::compare::equal_attributes;
using printer::compare::equal_entries;
using printer::compare::equal_layouts;
using printer::compare::equal_locations;
using printer::compare::equal_locations_by_id;
using printer::compare::equal_types;
using printer::compare::LocationReference;
using semantic::AttributeValue;
using semantic::ElementsKind;
using semantic::LocationValue;
using semantic::MemRefLayout;
using semantic::ShapedDimension;
using semantic::SharedBytes;
using semantic::Signedness;
using semantic::TypeValue;

// The default keeps plain i(32) signless, so a row can change the signedness alone by naming
// Signed and keep the width at 32.
TypeValue i(std::uint32_t width, Signedness signedness = Signedness::Signless) {
  return TypeValue::Integer{width, signedness};
}
// The name is kept as free text rather than mapped to a fixed set, so "f32" and "bf16" differ
// simply as strings.
TypeValue f(std::string name) { return TypeValue::Float{std::move(name)}; }
// An empty size stands for an extent written as ?, while the scalable flag is separate from the
// size. The third member is left empty here, so no test in this table varies it.
ShapedDimension dim(std::optional<std::uint64_t> size, bool scalable = false) {
  return {size, scalable, std::nullopt};
}
// The encoding is passed as null, meaning absent. Rows that need an encoding build
// TypeValue::Tensor directly instead of going through this helper.
TypeValue tensor(std::vector<ShapedDimension> dims, TypeValue element, bool unranked = false) {
  return TypeValue::Tensor{std::move(dims), std::move(element), nullptr, unranked};
}
// The element type is fixed to f32, so two memrefs made here can differ only in dimensions,
// layout, memory space or the unranked flag. A null layout or space means that part is absent,
// which is not the same as a present but trivial one.
TypeValue memref(std::vector<ShapedDimension> dims, semantic::Box<MemRefLayout> layout = nullptr,
                 semantic::Box<AttributeValue> space = nullptr, bool unranked = false) {
  return TypeValue::MemRef{std::move(dims), f("f32"), std::move(layout), std::move(space),
                           unranked};
}
// The text is stored exactly as given and never parsed, so "42:i32" and "0042:i32" remain two
// different values although they name one number. The float and string helpers below work the same
// way.
AttributeValue integer(std::string text) { return AttributeValue::Integer{std::move(text)}; }
AttributeValue floating(std::string text) { return AttributeValue::Float{std::move(text)}; }
AttributeValue str(std::string text) { return AttributeValue::String{std::move(text)}; }
// Each call constructs its own SharedBytes, so two equal opaque values in a table are built
// separately and have to be matched by content. SharedPayloadsAreEqualWithoutReading builds both
// sides from one payload object instead.
AttributeValue opaque(std::string_view text) { return AttributeValue::Opaque{SharedBytes(text)}; }
// Callers pass the name together with its quotation marks, so the quotes are part of the compared
// text.
LocationValue file(std::string name, std::uint64_t line, std::uint64_t column) {
  return LocationValue::FileLineColumn{std::move(name), line, column};
}
// A null child means the name has no child location. That is a different value from a child that
// is Unknown, and the location table checks the two against each other.
LocationValue named(std::string text, semantic::Box<LocationValue> child = nullptr,
                    std::optional<std::string> suffix = std::nullopt) {
  return LocationValue::Name{std::move(text), std::move(child), std::move(suffix)};
}

// Two documents whose affine tables hold the same forms at different
// positions: the second interns unrelated entries first.
class ValueComparisonTest : public ::testing::Test {
 protected:
  // Only b_ receives these extra entries, and they go in before any test body runs. Forms that a
  // test later adds to both documents therefore land at different indices, and a comparison that
  // looked only at index numbers would fail. Both a map and a set are added because each kind is
  // referred to by its own sort of id.
  ValueComparisonTest() {
    AffineEntries earlier(b_.document());
    earlier.map(3, 0, {earlier.c(77), earlier.d(2)});
    earlier.set(1, 0, {{semantic::ConstraintRelation::equal(), earlier.d(0), earlier.c(5)}});
  }

  // (d0, d1)[s0] -> (d0 + s0, d1 * 2) in `document`, or with `last` in
  // place of the 2.
  static semantic::AffineMapId sample_map(semantic::Document& document, std::int64_t last = 2) {
    // Calling this with equal arguments on both documents yields the same form under two different
    // ids. Changing `last` from 2 to 3 alters one constant deep in the second result and nothing
    // else, so a comparison has to follow the ids down to that leaf.
    AffineEntries e(document);
    return e.map(2, 1, {e.add(e.d(0), e.s(0)), e.mul(e.d(1), e.c(last))});
  }
  // (d0)[s0] : (d0 - s0 >= 0, d0 == 0)
  static semantic::IntegerSetId sample_set(
      semantic::Document& document,
      semantic::ConstraintRelation second_relation = semantic::ConstraintRelation::equal()) {
    // Passing greater_equal as the second relation turns d0 == 0 into d0 >= 0 and leaves the
    // operands alone, so the two sets differ in the relation only.
    AffineEntries e(document);
    return e.set(1, 1,
                 {{semantic::ConstraintRelation::greater_equal(), e.sub(e.d(0), e.s(0)), e.c(0)},
                  {second_relation, e.d(0), e.c(0)}});
  }

  // The comparison functions take the documents in the same order as the values, so whoever swaps
  // the values must swap first() and second() as well. Otherwise ids would be looked up in the
  // wrong tables.
  semantic::Document& first() { return a_.document(); }
  semantic::Document& second() { return b_.document(); }

  // The builders own the documents for the whole test, so references from first() and second() and
  // the ids made in them stay usable until the fixture is destroyed.
  DocumentBuilder a_;
  DocumentBuilder b_;
};

// Runs a table of type pairs through equal_types. Equal rows are built twice from scratch, and
// unequal rows change a narrow part of a type, so a failing row points at the property that was
// ignored.
TEST_F(ValueComparisonTest, Types) {
  // `equal` is the expected answer for both argument orders, so a row must not describe a
  // one-sided relation.
  struct Case {
    const char* name;
    TypeValue a;
    TypeValue b;
    bool equal;
  };
  // Several rows guard against a specific shortcut. The unranked rows use identical dimensions, so
  // only the flag separates them. "inputs against results" holds a single i32 on each side, which
  // would look equal if both lists were joined before comparing. "opaque spelling" differs by one
  // space, so opaque text must be matched byte for byte without normalising it.
  const Case cases[] = {
      {.name = "same integer", .a = i(32), .b = i(32), .equal = true},
      {.name = "width", .a = i(32), .b = i(64), .equal = false},
      {.name = "signedness", .a = i(32), .b = i(32, Signedness::Signed), .equal = false},
      {.name = "float names", .a = f("f32"), .b = f("f32"), .equal = true},
      {.name = "other float", .a = f("f32"), .b = f("bf16"), .equal = false},
      {.name = "index", .a = TypeValue::Index{}, .b = TypeValue::Index{}, .equal = true},
      {.name = "kinds", .a = TypeValue::Index{}, .b = i(64), .equal = false},
      {.name = "complex",
       .a = TypeValue::Complex{f("f32")},
       .b = TypeValue::Complex{f("f32")},
       .equal = true},
      {.name = "complex element",
       .a = TypeValue::Complex{f("f32")},
       .b = TypeValue::Complex{f("f64")},
       .equal = false},
      {.name = "tuple",
       .a = TypeValue::Tuple{{i(1), i(8)}},
       .b = TypeValue::Tuple{{i(1), i(8)}},
       .equal = true},
      {.name = "tuple length",
       .a = TypeValue::Tuple{{i(1), i(8)}},
       .b = TypeValue::Tuple{{i(1)}},
       .equal = false},
      {.name = "tensor",
       .a = tensor({dim(4), dim(std::nullopt)}, f("f32")),
       .b = tensor({dim(4), dim(std::nullopt)}, f("f32")),
       .equal = true},
      {.name = "tensor extent",
       .a = tensor({dim(4)}, f("f32")),
       .b = tensor({dim(5)}, f("f32")),
       .equal = false},
      {.name = "tensor element",
       .a = tensor({dim(4)}, f("f32")),
       .b = tensor({dim(4)}, i(32)),
       .equal = false},
      {.name = "unranked tensor against ?",
       .a = tensor({dim(std::nullopt)}, f("f32"), true),
       .b = tensor({dim(std::nullopt)}, f("f32")),
       .equal = false},
      {.name = "tensor encoding absent on one side",
       .a = TypeValue::Tensor{{dim(4)}, f("f32"), opaque("#e"), false},
       .b = tensor({dim(4)}, f("f32")),
       .equal = false},
      {.name = "tensor encodings",
       .a = TypeValue::Tensor{{dim(4)}, f("f32"), opaque("#e"), false},
       .b = TypeValue::Tensor{{dim(4)}, f("f32"), opaque("#e"), false},
       .equal = true},
      {.name = "vector scalable",
       .a = TypeValue::Vector{{dim(4, true)}, f("f32"), {true}},
       .b = TypeValue::Vector{{dim(4, true)}, f("f32"), {true}},
       .equal = true},
      {.name = "vector fixed against scalable",
       .a = TypeValue::Vector{{dim(4)}, f("f32"), {false}},
       .b = TypeValue::Vector{{dim(4, true)}, f("f32"), {true}},
       .equal = false},
      {.name = "memref", .a = memref({dim(8)}), .b = memref({dim(8)}), .equal = true},
      {.name = "unranked memref against ?",
       .a = memref({dim(std::nullopt)}, nullptr, nullptr, true),
       .b = memref({dim(std::nullopt)}),
       .equal = false},
      {.name = "memory spaces",
       .a = memref({dim(8)}, nullptr, integer("1")),
       .b = memref({dim(8)}, nullptr, integer("1")),
       .equal = true},
      {.name = "memory space absent on one side",
       .a = memref({dim(8)}, nullptr, integer("1")),
       .b = memref({dim(8)}),
       .equal = false},
      {.name = "memory space spelling",
       .a = memref({dim(8)}, nullptr, integer("1")),
       .b = memref({dim(8)}, nullptr, integer("1:i64")),
       .equal = false},
      {.name = "function",
       .a = TypeValue::Function{{i(32)}, {i(1), i(1)}},
       .b = TypeValue::Function{{i(32)}, {i(1), i(1)}},
       .equal = true},
      {.name = "inputs against results",
       .a = TypeValue::Function{{i(32)}, {}},
       .b = TypeValue::Function{{}, {i(32)}},
       .equal = false},
      {.name = "opaque",
       .a = TypeValue::Opaque{SharedBytes("!d.t<1>")},
       .b = TypeValue::Opaque{SharedBytes("!d.t<1>")},
       .equal = true},
      {.name = "opaque spelling",
       .a = TypeValue::Opaque{SharedBytes("!d.t<1>")},
       .b = TypeValue::Opaque{SharedBytes("!d.t< 1>")},
       .equal = false},
  };
  // All rows share the same two expectations, so a failure would not say which row it came from
  // without the trace below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equal_types(c.a, c.b, first(), second()), c.equal);
    // The reversed call checks symmetry. It catches a comparison that looks only at what the left
    // side has, such as an encoding present in `a` and absent in `b`.
    EXPECT_EQ(equal_types(c.b, c.a, second(), first()), c.equal);
  }
}

// An invalid value stands for something that could not be read, so nothing is known about what it
// would equal. Each check passes one and the same value on both sides, which rules out a shortcut
// that returns true for identical addresses or ids.
TEST_F(ValueComparisonTest, InvalidValuesEqualNothingNotEvenThemselves) {
  // The diagnostic is created in a_, which is why the comparisons below use first() for both
  // sides. A false result then cannot be blamed on an id that belongs to another document.
  const semantic::DiagnosticId diagnostic = a_.diagnostic("unreadable");
  const TypeValue type = TypeValue::Invalid{diagnostic};
  const AttributeValue attribute = AttributeValue::Invalid{diagnostic};
  const LocationValue location = LocationValue::Invalid{diagnostic};
  const MemRefLayout layout = MemRefLayout::Invalid{diagnostic};
  AffineEntries e(first());
  const semantic::AffineExprId expression = e.invalid(diagnostic);

  EXPECT_FALSE(equal_types(type, type, first(), first()));
  EXPECT_FALSE(equal_attributes(attribute, attribute, first(), first()));
  EXPECT_FALSE(equal_locations(location, location));
  // Layouts are passed by pointer because a null pointer means no layout. Here both pointers are
  // non-null and identical, and the result must still be false.
  EXPECT_FALSE(equal_layouts(&layout, &layout, first(), first()));
  EXPECT_FALSE(equal_affine_exprs(expression, expression, first(), first()));
  // Also where they are nested.
  const TypeValue tuple = TypeValue::Tuple{{i(1), type}};
  // The leading i1 elements match, so the comparison has to go on to the second element and let
  // its invalid value decide the whole tuple.
  EXPECT_FALSE(equal_types(tuple, tuple, first(), first()));
}

// Checks each kind of attribute in both argument orders, with affine maps and integer sets that
// live in the tables of two different documents.
TEST_F(ValueComparisonTest, Attributes) {
  const semantic::AffineMapId map_a = sample_map(first());
  const semantic::AffineMapId map_b = sample_map(second());
  // With 3 in place of 2 this map ends in d1 * 3, so it shares its dimension count, symbol count
  // and first result with map_b and differs in one constant.
  const semantic::AffineMapId other_map_b = sample_map(second(), 3);
  const semantic::IntegerSetId set_a = sample_set(first());
  const semantic::IntegerSetId set_b = sample_set(second());
  const semantic::IntegerSetId other_set_b =
      sample_set(second(), semantic::ConstraintRelation::greater_equal());
  // The rows about other positions prove something only when the indices really differ. If both
  // documents gave the same number, comparing raw indices would pass too, so the test stops here
  // instead of reporting a hollow success.
  ASSERT_NE(map_a.index, map_b.index) << "the tables should number the forms apart";
  ASSERT_NE(set_a.index, set_b.index);

  // The kind and the text are given separately, so a row can hold the text fixed at "x" and change
  // only Dense to DenseResource.
  const auto literal = [](ElementsKind kind, std::string_view text) {
    return AttributeValue(AttributeValue::ElementsLiteral{kind, SharedBytes(text)});
  };
  // Entries are appended in the order given and are not sorted or merged. The row with the names
  // swapped therefore really hands the comparison two lists in different order.
  const auto dictionary = [](std::vector<std::pair<std::string, AttributeValue>> entries) {
    AttributeValue::Dictionary d;
    for (auto& [key, value] : entries) {
      // The value is moved out of the by-value parameter, while the key is copied into the entry.
      d.entries.push_back({key, std::move(value)});
    }
    return AttributeValue(std::move(d));
  };
  const auto array = [](std::vector<AttributeValue> elements) {
    return AttributeValue(AttributeValue::Array{std::move(elements)});
  };
  // One unknown location is enough for both sides, since unknown equals unknown. This is the
  // contrast to Invalid, which does not even equal itself.
  const auto unknown = AttributeValue::Location{LocationValue::Unknown{}};

  struct Case {
    const char* name;
    AttributeValue a;
    AttributeValue b;
    bool equal;
  };
  // Equality is about spelling and structure, not meaning: 1.0 and 1.00 differ, and so do 0xFF and
  // 0xff. The symbol row sets two segments "a" and "b" against the single segment "a::b", which
  // would look alike once joined. "affine map of another document" puts map_a on both sides, so
  // the right one is looked up under second(), where it does not belong, and must not match.
  const Case cases[] = {
      {.name = "true",
       .a = AttributeValue::Boolean{true},
       .b = AttributeValue::Boolean{true},
       .equal = true},
      {.name = "false",
       .a = AttributeValue::Boolean{false},
       .b = AttributeValue::Boolean{false},
       .equal = true},
      {.name = "true against false",
       .a = AttributeValue::Boolean{true},
       .b = AttributeValue::Boolean{false},
       .equal = false},
      {.name = "integer", .a = integer("42:i32"), .b = integer("42:i32"), .equal = true},
      {.name = "integer spellings",
       .a = integer("42:i32"),
       .b = integer("0042:i32"),
       .equal = false},
      {.name = "float", .a = floating("1.0:f32"), .b = floating("1.0:f32"), .equal = true},
      {.name = "one more trailing zero",
       .a = floating("1.0:f32"),
       .b = floating("1.00:f32"),
       .equal = false},
      {.name = "integer against float of one spelling",
       .a = integer("1"),
       .b = floating("1"),
       .equal = false},
      {.name = "string", .a = str("\"a\""), .b = str("\"a\""), .equal = true},
      {.name = "strings", .a = str("\"a\""), .b = str("\"b\""), .equal = false},
      {.name = "type",
       .a = AttributeValue::Type{i(8)},
       .b = AttributeValue::Type{i(8)},
       .equal = true},
      {.name = "types",
       .a = AttributeValue::Type{i(8)},
       .b = AttributeValue::Type{i(16)},
       .equal = false},
      {.name = "symbol",
       .a = AttributeValue::Symbol{{"a", "b"}},
       .b = AttributeValue::Symbol{{"a", "b"}},
       .equal = true},
      {.name = "symbol segments",
       .a = AttributeValue::Symbol{{"a", "b"}},
       .b = AttributeValue::Symbol{{"a::b"}},
       .equal = false},
      {.name = "array",
       .a = array({integer("1"), unknown}),
       .b = array({integer("1"), unknown}),
       .equal = true},
      {.name = "array order",
       .a = array({integer("1"), integer("2")}),
       .b = array({integer("2"), integer("1")}),
       .equal = false},
      {.name = "array length", .a = array({integer("1")}), .b = array({}), .equal = false},
      {.name = "dense array",
       .a = AttributeValue::DenseArray{"i32", {integer("1")}},
       .b = AttributeValue::DenseArray{"i32", {integer("1")}},
       .equal = true},
      {.name = "dense array element type",
       .a = AttributeValue::DenseArray{"i32", {}},
       .b = AttributeValue::DenseArray{"i64", {}},
       .equal = false},
      {.name = "dictionary",
       .a = dictionary({{"a", integer("1")}, {"b", AttributeValue::Boolean{true}}}),
       .b = dictionary({{"a", integer("1")}, {"b", AttributeValue::Boolean{true}}}),
       .equal = true},
      {.name = "dictionary in another order",
       .a = dictionary({{"a", integer("1")}, {"b", integer("2")}}),
       .b = dictionary({{"b", integer("2")}, {"a", integer("1")}}),
       .equal = false},
      {.name = "dictionary names",
       .a = dictionary({{"a", integer("1")}}),
       .b = dictionary({{"c", integer("1")}}),
       .equal = false},
      {.name = "location", .a = unknown, .b = unknown, .equal = true},
      {.name = "locations",
       .a = unknown,
       .b = AttributeValue::Location{file("\"f\"", 1, 1)},
       .equal = false},
      {.name = "affine maps at other positions",
       .a = AttributeValue::AffineMap{map_a},
       .b = AttributeValue::AffineMap{map_b},
       .equal = true},
      {.name = "affine maps",
       .a = AttributeValue::AffineMap{map_a},
       .b = AttributeValue::AffineMap{other_map_b},
       .equal = false},
      {.name = "affine map of another document",
       .a = AttributeValue::AffineMap{map_a},
       .b = AttributeValue::AffineMap{map_a},
       .equal = false},
      {.name = "integer sets at other positions",
       .a = AttributeValue::IntegerSet{set_a},
       .b = AttributeValue::IntegerSet{set_b},
       .equal = true},
      {.name = "integer set relations",
       .a = AttributeValue::IntegerSet{set_a},
       .b = AttributeValue::IntegerSet{other_set_b},
       .equal = false},
      {.name = "dense",
       .a = literal(ElementsKind::Dense, "dense<1> : tensor<i32>"),
       .b = literal(ElementsKind::Dense, "dense<1> : tensor<i32>"),
       .equal = true},
      {.name = "elements kinds",
       .a = literal(ElementsKind::Dense, "x"),
       .b = literal(ElementsKind::DenseResource, "x"),
       .equal = false},
      {.name = "elements payloads",
       .a = literal(ElementsKind::Dense, "dense<1> : tensor<i32>"),
       .b = literal(ElementsKind::Dense, "dense<2> : tensor<i32>"),
       .equal = false},
      {.name = "wide number",
       .a = AttributeValue::WideNumber{SharedBytes("0xFF:i8")},
       .b = AttributeValue::WideNumber{SharedBytes("0xFF:i8")},
       .equal = true},
      {.name = "wide number spellings",
       .a = AttributeValue::WideNumber{SharedBytes("0xFF:i8")},
       .b = AttributeValue::WideNumber{SharedBytes("0xff:i8")},
       .equal = false},
      {.name = "opaque", .a = opaque("unit"), .b = opaque("unit"), .equal = true},
      {.name = "opaque texts", .a = opaque("#d.a<1>"), .b = opaque("#d.a<2>"), .equal = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equal_attributes(c.a, c.b, first(), second()), c.equal);
    // Swapping the documents along with the values matters most for maps and sets here, because
    // map_a and set_a can be resolved in first() only.
    EXPECT_EQ(equal_attributes(c.b, c.a, second(), first()), c.equal);
  }
}

// Both literals are built from one SharedBytes object, so a comparison may settle the payload by
// identity. The third literal shows the limit of that: the payload is the same but the kind is
// Sparse, so the kind must be checked before identity of the payload can count as equality.
TEST_F(ValueComparisonTest, SharedPayloadsAreEqualWithoutReading) {
  const SharedBytes payload("dense<[1, 2, 3]> : tensor<3xi32>");
  const AttributeValue a = AttributeValue::ElementsLiteral{ElementsKind::Dense, payload};
  const AttributeValue b = AttributeValue::ElementsLiteral{ElementsKind::Dense, payload};
  EXPECT_TRUE(equal_attributes(a, b, first(), second()));
  const AttributeValue sparse = AttributeValue::ElementsLiteral{ElementsKind::Sparse, payload};
  EXPECT_FALSE(equal_attributes(a, sparse, first(), second()));
}

// Compares plain lists of attribute values, without an attribute wrapped around them.
TEST_F(ValueComparisonTest, AttributeLists) {
  const std::vector<AttributeValue> a = {integer("1"), floating("2.0")};
  const std::vector<AttributeValue> same = {integer("1"), floating("2.0")};
  const std::vector<AttributeValue> shorter = {integer("1")};
  EXPECT_TRUE(equal_attribute_values(a, same, first(), second()));
  // The shorter list is a prefix of `a`. A loop that ran only to the end of the shorter list would
  // find "1" equal to "1" and wrongly report a match, so the lengths have to be compared as well.
  EXPECT_FALSE(equal_attribute_values(a, shorter, first(), second()));
  // Two empty lists are equal, as there is no element to disagree on.
  EXPECT_TRUE(equal_attribute_values({}, {}, first(), second()));
}

// Layouts are checked first on their own and then as part of a memref, since equal_types has to
// carry the answer of the layout comparison upwards.
TEST_F(ValueComparisonTest, Layouts) {
  const semantic::AffineMapId map_a = sample_map(first());
  const semantic::AffineMapId map_b = sample_map(second());
  // The constant 5 replaces the 2 of map_b, so this map has the same shape and fails only at its
  // last leaf.
  const semantic::AffineMapId other_b = sample_map(second(), 5);
  const MemRefLayout affine_a = MemRefLayout::AffineMap{map_a};
  const MemRefLayout affine_b = MemRefLayout::AffineMap{map_b};
  const MemRefLayout other_affine_b = MemRefLayout::AffineMap{other_b};
  // A strided layout holds a text and a list of parameters. These first three leave the parameters
  // empty, so the text alone decides: [1,?] against [1,1].
  const MemRefLayout strided = MemRefLayout::Strided{"strided<[1,?],offset:?>", {}};
  const MemRefLayout strided_again = MemRefLayout::Strided{"strided<[1,?],offset:?>", {}};
  const MemRefLayout other_text = MemRefLayout::Strided{"strided<[1,1],offset:?>", {}};
  // This layout and the next share the text "strided<#a>" and differ only in the parameter, 1
  // against 2. Comparing the text alone would call them equal.
  const MemRefLayout with_parameter = MemRefLayout::Strided{"strided<#a>", {integer("1")}};
  const MemRefLayout other_parameter = MemRefLayout::Strided{"strided<#a>", {integer("2")}};
  const MemRefLayout attribute = MemRefLayout::Attribute{opaque("#d.layout")};
  const MemRefLayout attribute_again = MemRefLayout::Attribute{opaque("#d.layout")};

  struct Case {
    const char* name;
    // Pointers let a row express an absent layout as null. They refer to the locals above, which
    // must outlive the table.
    const MemRefLayout* a;
    const MemRefLayout* b;
    bool equal;
  };
  // Two absent layouts are equal, but an absent one never matches a present one, so null has to be
  // handled before either pointer is followed.
  const Case cases[] = {
      {"both absent", nullptr, nullptr, true},
      {"one absent", &strided, nullptr, false},
      {"affine maps at other positions", &affine_a, &affine_b, true},
      {"other affine maps", &affine_a, &other_affine_b, false},
      {"textual", &strided, &strided_again, true},
      {"textual texts", &strided, &other_text, false},
      {"textual parameters", &with_parameter, &other_parameter, false},
      {"attribute", &attribute, &attribute_again, true},
      {"kinds", &strided, &attribute, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equal_layouts(c.a, c.b, first(), second()), c.equal);
    EXPECT_EQ(equal_layouts(c.b, c.a, second(), first()), c.equal);
  }
  // Inside a memref type.
  EXPECT_TRUE(
      equal_types(memref({dim(4)}, affine_a), memref({dim(4)}, affine_b), first(), second()));
  // The memrefs agree in dimensions, element type and memory space, so only the constant inside
  // the layout's map, 2 against 5, can make the types differ.
  EXPECT_FALSE(
      equal_types(memref({dim(4)}, affine_a), memref({dim(4)}, other_affine_b), first(), second()));
}

// This uses plain TEST because equal_locations takes no documents: the location values carry their
// parts directly, so there is no table to look into.
TEST(LocationComparisonTest, Locations) {
  const auto callsite = [](LocationValue callee, LocationValue caller) {
    return LocationValue(LocationValue::CallSite{std::move(callee), std::move(caller)});
  };
  // The metadata is optional, which keeps an absent one apart from an empty string. The table
  // holds a row for exactly that pair.
  const auto fused = [](std::optional<std::string> metadata, std::vector<LocationValue> members) {
    return LocationValue(LocationValue::Fused{std::move(metadata), std::move(members)});
  };
  const LocationValue unknown = LocationValue::Unknown{};
  struct Case {
    const char* name;
    LocationValue a;
    LocationValue b;
    bool equal;
  };
  // File names are compared as written, so "a.mlir" with quotation marks and without them differ.
  // A callsite is ordered: exchanging callee and caller gives another location even though both
  // parts are the same two values. Fused members count one by one, so one unknown member does not
  // equal two.
  const Case cases[] = {
      {"unknown", unknown, unknown, true},
      {"file", file("\"a.mlir\"", 3, 4), file("\"a.mlir\"", 3, 4), true},
      {"file as written", file("\"a.mlir\"", 3, 4), file("a.mlir", 3, 4), false},
      {"line", file("\"a.mlir\"", 3, 4), file("\"a.mlir\"", 2, 4), false},
      {"column", file("\"a.mlir\"", 3, 4), file("\"a.mlir\"", 3, 5), false},
      {"name", named("\"x\""), named("\"x\""), true},
      {"names", named("\"x\""), named("\"y\""), false},
      {"name child", named("\"x\"", unknown), named("\"x\"", unknown), true},
      {"name child on one side", named("\"x\"", unknown), named("\"x\""), false},
      {"name suffix", named("\"x\"", nullptr, "#a"), named("\"x\"", nullptr, "#a"), true},
      {"name suffixes", named("\"x\"", nullptr, "#a"), named("\"x\""), false},
      {"callsite", callsite(named("\"f\""), unknown), callsite(named("\"f\""), unknown), true},
      {"callsite caller", callsite(named("\"f\""), unknown),
       callsite(named("\"f\""), file("\"a\"", 1, 1)), false},
      {"callsite swapped", callsite(named("\"f\""), unknown), callsite(unknown, named("\"f\"")),
       false},
      {"fused", fused(std::nullopt, {unknown, named("\"x\"")}),
       fused(std::nullopt, {unknown, named("\"x\"")}), true},
      {"fused without and with empty metadata", fused(std::nullopt, {unknown}),
       fused("", {unknown}), false},
      {"fused metadata", fused("#m", {unknown}), fused("#n", {unknown}), false},
      {"fused members", fused(std::nullopt, {unknown}), fused(std::nullopt, {unknown, unknown}),
       false},
      {"kinds", unknown, file("\"a\"", 1, 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equal_locations(c.a, c.b), c.equal);
    EXPECT_EQ(equal_locations(c.b, c.a), c.equal);
  }
}

// Compares locations through ids, where a side may be unavailable, may have no location, or may
// name an entry in its own document's table.
TEST_F(ValueComparisonTest, LocationReferences) {
  // The unknown location is added first in a_ but second in b_, after the "g" entry, so equal
  // locations sit at different positions.
  const semantic::LocationId unknown_a = a_.location(LocationValue::Unknown{}, "unknown");
  const semantic::LocationId file_a = a_.location(file("\"f\"", 1, 2), "\"f\":1:2");
  // The returned id is dropped on purpose; the entry is there only to push the next one to a later
  // position.
  b_.location(file("\"g\"", 9, 9), "\"g\":9:9");
  const semantic::LocationId unknown_b = b_.location(LocationValue::Unknown{}, "unknown");
  // The id carries the identity of the first document but index 7, while this test adds only two
  // locations there. The index alone is what makes it unusable.
  const semantic::LocationId beyond_a{first().identity_value, semantic::LocationIndex(7)};

  // A default-constructed reference means the location is unavailable. The next one is available
  // and holds an empty optional, meaning there is no location. The two must not be confused, so
  // the row "one available" expects false.
  const LocationReference unavailable;
  const LocationReference none{std::optional<semantic::LocationId>()};
  struct Case {
    const char* name;
    LocationReference a;
    LocationReference b;
    bool equal;
  };
  // Having no location is also distinct from having an unknown one. An id outside its table
  // compares unequal and must not be used to index the table.
  const Case cases[] = {
      {"neither available", unavailable, unavailable, true},
      {"one available", none, unavailable, false},
      {"no location on both", none, none, true},
      {"no location against unknown", none, LocationReference(unknown_b), false},
      {"unknown at other positions", LocationReference(unknown_a), LocationReference(unknown_b),
       true},
      {"other locations", LocationReference(file_a), LocationReference(unknown_b), false},
      {"outside the table", LocationReference(beyond_a), LocationReference(unknown_b), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Here the pairs are checked in one order only, with the left side always resolved in first()
    // and the right in second().
    EXPECT_EQ(equal_locations_by_id(c.a, c.b, first(), second()), c.equal);
  }
  // A location handle is resolved in its own document only.
  EXPECT_FALSE(equal_locations_by_id(LocationReference(unknown_b), LocationReference(unknown_b),
                                     first(), second()));
}

// Compares lists of named entries. Names and values are both handles into a document's tables, so
// an entry equals another only after each handle has been resolved in its own document.
TEST_F(ValueComparisonTest, Entries) {
  const semantic::AttributeId one_a = a_.integer_attribute(1, a_.integer_type(32));
  // This unrelated attribute goes in before one_b, so that the two attributes with value 1 do not
  // take the same place in their tables.
  b_.string_attribute("first in the table");
  const semantic::AttributeId one_b = b_.integer_attribute(1, b_.integer_type(32));
  const semantic::AttributeId two_b = b_.integer_attribute(2, b_.integer_type(32));
  const semantic::AttributeId unit_a = a_.unit_attribute();
  const semantic::AttributeId unit_b = b_.unit_attribute();
  // The name is interned in the given document, and the index obtained has meaning only there. An
  // entry must therefore be built with the same document it is later compared under.
  const auto entry = [](semantic::Document& document, std::string_view name,
                        semantic::AttributeId value) {
    return semantic::NamedEntry{*document.intern_string(name), value};
  };
  // This list is the left side of every table row below; the other lists each depart from `same`
  // in one respect.
  const std::vector<semantic::NamedEntry> a = {entry(first(), "a", one_a),
                                               entry(first(), "b", unit_a)};
  const std::vector<semantic::NamedEntry> same = {entry(second(), "a", one_b),
                                                  entry(second(), "b", unit_b)};
  // Holds the same two entries in reverse. Order counts, as it does for dictionary attributes.
  const std::vector<semantic::NamedEntry> swapped = {entry(second(), "b", unit_b),
                                                     entry(second(), "a", one_b)};
  const std::vector<semantic::NamedEntry> renamed = {entry(second(), "a", one_b),
                                                     entry(second(), "c", unit_b)};
  const std::vector<semantic::NamedEntry> other_value = {entry(second(), "a", two_b),
                                                         entry(second(), "b", unit_b)};
  // A handle of the first document does not resolve in the second.
  const std::vector<semantic::NamedEntry> foreign = {entry(second(), "a", one_a),
                                                     entry(second(), "b", unit_b)};
  // This copy keeps the index of one_b and raises only the generation. The slot it points at does
  // exist and holds the expected value, so a lookup that ignored the generation would wrongly
  // accept it.
  semantic::AttributeId stale = one_b;
  ++stale.generation;
  const std::vector<semantic::NamedEntry> outdated = {entry(second(), "a", stale),
                                                      entry(second(), "b", unit_b)};
  // Index 999 lies outside the string table of the second document, so the name cannot be
  // resolved, while the name on the left side can. One name known and one unknown must differ.
  const std::vector<semantic::NamedEntry> unnamed = {{semantic::StringIndex(999), one_b},
                                                     entry(second(), "b", unit_b)};
  using Entries = std::optional<std::span<const semantic::NamedEntry>>;
  // Only the right side varies, so the case holds no left value. The spans do not own their
  // entries and rely on the vectors above staying alive and unchanged.
  struct Case {
    const char* name;
    Entries b;
    bool equal;
  };
  // "fewer entries" takes the first of the two equal entries, so it is a matching prefix and only
  // the count gives it away. "no list" is an absent list, which differs from a present one.
  const Case cases[] = {
      {"same entries", same, true},
      {"another order", swapped, false},
      {"another name", renamed, false},
      {"another value", other_value, false},
      {"a foreign handle", foreign, false},
      {"an outdated handle", outdated, false},
      {"a name outside the string table", unnamed, false},
      {"fewer entries", std::span(same).first(1), false},
      {"no list", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equal_entries(Entries(a), c.b, first(), second()), c.equal);
  }
  // When both lists are absent there is nothing to compare and the result is true.
  EXPECT_TRUE(equal_entries(std::nullopt, std::nullopt, first(), second()));
  // Names that neither table holds are not compared.
  const std::vector<semantic::NamedEntry> unnamed_a = {{semantic::StringIndex(998), one_a}};
  // The name indices differ, 998 against 999, but neither resolves, so the names do not decide and
  // the equal values do. Contrast this with `unnamed` above, where one side has a real name and
  // the result is false.
  const std::vector<semantic::NamedEntry> unnamed_b = {{semantic::StringIndex(999), one_b}};
  EXPECT_TRUE(equal_entries(Entries(unnamed_a), Entries(unnamed_b), first(), second()));
}

// Expressions are compared by structure, each side walked through its own document's table. The
// operands are themselves ids, so every step down needs the right table again.
TEST_F(ValueComparisonTest, AffineExpressionsResolveInTheirOwnTables) {
  AffineEntries a(first());
  AffineEntries b(second());
  const semantic::AffineExprId x = a.floordiv(a.add(a.d(0), a.s(1)), a.c(4));
  const semantic::AffineExprId y = b.floordiv(b.add(b.d(0), b.s(1)), b.c(4));
  // Equal indices would let a comparison of bare ids pass the next check, so the test insists that
  // they differ.
  ASSERT_NE(x.index, y.index);
  EXPECT_TRUE(equal_affine_exprs(x, y, first(), second()));
  EXPECT_FALSE(equal_affine_exprs(x, b.ceildiv(b.add(b.d(0), b.s(1)), b.c(4)), first(), second()));
  // Swapping the operands of the addition gives the same number for every input, yet the result is
  // unequal: the comparison does no algebra. The neighbouring checks change the rounding operator
  // and the divisor, 4 against 5.
  EXPECT_FALSE(equal_affine_exprs(x, b.floordiv(b.add(b.s(1), b.d(0)), b.c(4)), first(), second()));
  EXPECT_FALSE(equal_affine_exprs(x, b.floordiv(b.add(b.d(0), b.s(1)), b.c(5)), first(), second()));
  // Both carry the number 0, so the kind of expression has to be compared too. The next check
  // keeps the kind and changes the number.
  EXPECT_FALSE(equal_affine_exprs(a.d(0), b.s(0), first(), second()));
  EXPECT_FALSE(equal_affine_exprs(a.d(0), b.d(1), first(), second()));
  // A handle is not looked up in the other document.
  EXPECT_FALSE(equal_affine_exprs(x, x, first(), second()));
  // The id names the right document but an index far past the few expressions added here. Passing
  // it on both sides shows that the table bounds are checked before equal ids could be taken as
  // equal expressions.
  const semantic::AffineExprId beyond{first().identity_value, semantic::AffineExprIndex(4000)};
  EXPECT_FALSE(equal_affine_exprs(beyond, beyond, first(), first()));
}

// The depth of these expressions is set by the length of the input and not by the nesting bound
// for values, so the walk has to keep its pending work off the call stack.
TEST_F(ValueComparisonTest, LongExpressionChainsCompareWithoutRecursion) {
  // d0 + 1 + 2 + ... : a left-deep chain as long as the text that wrote it.
  constexpr std::int64_t LENGTH = 50'000;
  const auto chain = [](semantic::Document& document, std::int64_t last) {
    AffineEntries e(document);
    semantic::AffineExprId expression = e.d(0);
    for (std::int64_t k = 1; k < LENGTH; ++k) {
      // Only the outermost addition uses `last`. Passing LENGTH - 1 gives it 49,999, the same
      // constant k would have given, while -1 makes the chain differ in that one place.
      expression = e.add(expression, e.c(k == LENGTH - 1 ? last : k));
    }
    return expression;
  };
  // The chains are built before the small stack is entered, so only the comparisons themselves
  // have to fit on it.
  const semantic::AffineExprId x = chain(first(), LENGTH - 1);
  const semantic::AffineExprId y = chain(second(), LENGTH - 1);
  const semantic::AffineExprId z = chain(second(), -1);
  // With 64 KiB for about 50,000 levels there is little more than one byte per level, and the 1
  // MiB of a sanitizer build leaves about 21. Neither could hold a call frame per level, so a
  // recursive walk would overflow in both builds.
  run_on_stack_of(KAVREL_TEST_SANITIZED ? 1024 * 1024 : 64 * 1024, [&] {
    EXPECT_TRUE(equal_affine_exprs(x, y, first(), second()));
    EXPECT_FALSE(equal_affine_exprs(x, z, first(), second()));
  });
}

TEST_F(ValueComparisonTest, ExpressionsReferringUpwardsInTheirTableDiffer) {
  // Tables hold children before their parents; an entry made by hand that
  // names itself or a later entry would otherwise never end the walk.
  const auto self_referring = [](semantic::Document& document) {
    // The current table size is the index the next new entry will receive. With n entries present,
    // the id made here names index n, which is where the entry interned just below goes, so both
    // operands point back at their own parent. Nothing may be interned between the two steps.
    const semantic::AffineExprId self{
        document.identity_value,
        semantic::AffineExprIndex(static_cast<std::uint32_t>(document.affine_expressions.size()))};
    return *document.intern_affine_expression(
        semantic::AffineExprValue::Arithmetic{semantic::AffineOperator::Add, self, self});
  };
  const semantic::AffineExprId x = self_referring(first());
  const semantic::AffineExprId y = self_referring(second());
  EXPECT_FALSE(equal_affine_exprs(x, y, first(), second()));
  // The same id on both sides is also unequal. Ids that match must still lead to a well-formed
  // entry before they count as equal.
  EXPECT_FALSE(equal_affine_exprs(x, x, first(), first()));
}

// `levels` levels of tuples around i1.
TypeValue nested_tuples(std::size_t levels, std::uint32_t width = 1) {
  // The integer itself is the first level, so the loop starts at 1: three levels give a tuple of a
  // tuple of i1. A different width changes only this innermost value, which forces a comparison to
  // reach the bottom before it can answer.
  TypeValue value = i(width);
  for (std::size_t k = 1; k < levels; ++k) {
    // Wrapping goes from the inside out, and each step moves the previous value, so building a
    // deep value needs neither recursion here nor a copy of what is already nested.
    value = TypeValue::Tuple{{std::move(value)}};
  }
  return value;
}

// `levels` levels of name locations around an unknown one.
LocationValue nested_names(std::size_t levels) {
  // As with the tuples, the innermost unknown location counts as one level, so `levels` names
  // minus one are wrapped around it.
  LocationValue value = LocationValue::Unknown{};
  for (std::size_t k = 1; k < levels; ++k) {
    value = named("\"n\"", std::move(value));
  }
  return value;
}

// `levels` levels alternating arrays, type attributes around memrefs with
// an attribute layout, and dictionaries.
AttributeValue nested_attributes(std::size_t levels) {
  // Depth starts at 1 for the integer. For ten levels the rounds give 4 with a memref, 5 with a
  // dictionary, 6 with an array, 9 with another memref and 10 with a dictionary.
  AttributeValue value = integer("1");
  std::size_t depth = 1;
  for (std::size_t round = 0; depth < levels; ++round) {
    // A memref round adds three levels at once: the type attribute, the memref and its layout. It
    // is taken only when three still fit, otherwise an array adds a single level, so the depth
    // ends exactly at `levels` and never beyond. The loop condition keeps depth below levels, so
    // the unsigned subtraction cannot wrap.
    if (round % 3 == 0 && levels - depth >= 3) {
      value = AttributeValue::Type{memref({dim(2)}, MemRefLayout::Attribute{std::move(value)})};
      depth += 3;
    } else if (round % 3 == 1) {
      AttributeValue::Dictionary dictionary;
      dictionary.entries.push_back({"k", std::move(value)});
      value = std::move(dictionary);
      depth += 1;
    } else {
      value = AttributeValue::Array{{std::move(value)}};
      depth += 1;
    }
  }
  return value;
}

// The nesting bound is useful only if a recursive comparison of values at the bound fits on a
// modest stack. This test checks that such values still compare correctly there, and that one
// level more gives false.
TEST_F(ValueComparisonTest, ValuesAtTheBoundCompareOnASmallStack) {
  using semantic::values::MAX_VALUE_DEPTH;
  const TypeValue deepest = nested_tuples(MAX_VALUE_DEPTH);
  const TypeValue too_deep = nested_tuples(MAX_VALUE_DEPTH + 1);
  const AttributeValue attributes = nested_attributes(MAX_VALUE_DEPTH);
  const LocationValue locations = nested_names(MAX_VALUE_DEPTH);
  // These checks tie the helpers' way of counting to that of nesting_depth. If a helper fell
  // short, the test would pass on values shallower than the bound and prove less than it claims.
  ASSERT_EQ(semantic::values::nesting_depth(attributes), MAX_VALUE_DEPTH);
  ASSERT_EQ(semantic::values::nesting_depth(locations), MAX_VALUE_DEPTH);
  // An unoptimised sanitizer build spends several times the stack per frame.
  const std::size_t stack = KAVREL_TEST_SANITIZED ? 2 * 1024 * 1024 : 256 * 1024;
  // The right-hand values are built and destroyed inside the lambda, so creating and freeing
  // values at the bound has to fit on this stack as well.
  run_on_stack_of(stack, [&] {
    EXPECT_TRUE(equal_types(deepest, nested_tuples(MAX_VALUE_DEPTH), first(), second()));
    // The innermost i1 and i2 are the only difference, so the correct answer here requires the
    // walk to get all the way down.
    EXPECT_FALSE(equal_types(deepest, nested_tuples(MAX_VALUE_DEPTH, 2), first(), second()));
    EXPECT_TRUE(
        equal_attributes(attributes, nested_attributes(MAX_VALUE_DEPTH), first(), second()));
    EXPECT_TRUE(equal_locations(locations, nested_names(MAX_VALUE_DEPTH)));
    // No document holds a deeper value; one made by hand compares unequal.
    EXPECT_FALSE(equal_types(too_deep, too_deep, first(), second()));
    // Both sides have the same structure, so depth alone makes them unequal. The bound applies to
    // locations just as to types.
    EXPECT_FALSE(
        equal_locations(nested_names(MAX_VALUE_DEPTH + 1), nested_names(MAX_VALUE_DEPTH + 1)));
  });
}

// On a 32 KiB stack the deepest values are compared only as far as the
// stack has room, and compare unequal past it: a small stack never
// overflows, never makes different values equal, and values of ordinary
// depth compare as on any stack.
TEST_F(ValueComparisonTest, ASmallStackNeverMakesDeepValuesEqual) {
  using semantic::values::MAX_VALUE_DEPTH;
  // Everything is built out here on the ordinary stack, unlike in the test before, so that the 32
  // KiB are spent on comparing alone.
  const TypeValue deepest = nested_tuples(MAX_VALUE_DEPTH);
  const TypeValue deepest_again = nested_tuples(MAX_VALUE_DEPTH);
  // The difference lies at the innermost level, i1 against i2. A walk that runs out of room before
  // reaching it has seen only equal levels, and must still not answer true.
  const TypeValue deepest_other = nested_tuples(MAX_VALUE_DEPTH, 2);
  const AttributeValue attributes = nested_attributes(MAX_VALUE_DEPTH);
  // One level fewer guarantees that the two values differ, whatever MAX_VALUE_DEPTH is.
  const AttributeValue attributes_other = nested_attributes(MAX_VALUE_DEPTH - 1);
  const LocationValue locations = nested_names(MAX_VALUE_DEPTH);
  // The outermost name is "m" instead of "n", and the total depth is the same as that of
  // `locations`, so depth cannot tell them apart.
  const LocationValue locations_other = named("\"m\"", nested_names(MAX_VALUE_DEPTH - 1));
  const TypeValue shallow = nested_tuples(8);
  const TypeValue shallow_again = nested_tuples(8);
  run_on_stack_of(32 * 1024, [&] {
    // Equal or not, as far as the stack reaches: it must return.
    static_cast<void>(equal_types(deepest, deepest_again, first(), second()));
    // Two routes lead to false here: finding the i1 against i2 at the bottom, or stopping early
    // for lack of stack. Both are acceptable because the values really differ.
    EXPECT_FALSE(equal_types(deepest, deepest_other, first(), second()));
    EXPECT_FALSE(equal_attributes(attributes, attributes_other, first(), second()));
    EXPECT_FALSE(equal_locations(locations, locations_other));
    // Sanitizer frames are larger, so even eight levels might not fit in 32 KiB, and false would
    // then be a permitted answer. The demand for true is therefore made only in ordinary builds.
    if (!KAVREL_TEST_SANITIZED) {
      EXPECT_TRUE(equal_types(shallow, shallow_again, first(), second()));
    }
  });
}

}  // namespace
}  // namespace kavrel::testing
