// Attributes and operation dictionaries in their canonical text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/value_print_support.hpp"
#include "printer/values/value_printer.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeValue;
using semantic::DictionaryEntry;
using semantic::ElementsKind;
using semantic::LocationValue;
using semantic::SharedBytes;
using semantic::TypeValue;

// Checks the exact text printed for attribute values and operation dictionaries. A table pairs
// each value with a Printed result: ok holds the full text, failed holds the text written before
// printing stopped. The base fixture's run sends each value through print, which hands a
// ValuePrinter callback to print_both, and compares the outcome. The builder owns the document in
// which affine references and attribute ids resolve, so a test adds its entries there before
// printing. The derived fixture takes the document as an argument instead, because one of its
// tests finishes the builder first.
AttributeValue integer(std::string text) { return AttributeValue::Integer{std::move(text)}; }
// The argument is the stored literal with its surrounding quotes and its escapes still undecoded.
// The C++ text "\"\\41\"" is therefore the five characters quote, backslash, 4, 1, quote.
AttributeValue string(std::string literal) { return AttributeValue::String{std::move(literal)}; }
AttributeValue unit() { return AttributeValue::Opaque{SharedBytes("unit")}; }

// The tables use designated initializers, which C++ requires in declaration order, so reordering
// these fields breaks every table that names them.
struct AttributeCase {
  const char* name;
  AttributeValue value;
  Printed expected;
};

class AttributePrintingTest : public ::testing::Test {
 protected:
  // Reads the builder's live document on each call, so maps, sets and diagnostics that a test
  // added earlier can be resolved. It must not be used once a test has moved the builder away.
  Printed print(const AttributeValue& value) {
    return print_both(builder.document(),
                      [&](printer::ValuePrinter& p) { return p.attribute(value); });
  }
  void run(const std::vector<AttributeCase>& cases) {
    for (const AttributeCase& c : cases) {
      // The trace adds the case name to a failure. With EXPECT rather than ASSERT below it, one
      // wrong case does not hide the ones after it.
      SCOPED_TRACE(c.name);
      EXPECT_EQ(print(c.value), c.expected);
    }
  }

  // GoogleTest constructs a new fixture for each test, so no test sees entries another one added.
  // The cases that index beyond a table rely on this.
  DocumentBuilder builder;
};

TEST_F(AttributePrintingTest, ScalarsKeepTheirStoredSpelling) {
  // Number spellings pass through untouched: 1.5e3 is not expanded, and 0xFF : i8 keeps the spaces
  // around its colon while 42:i32 gains none. The type case is different, since it is built from a
  // TypeValue and its text comes from printing that structure.
  run({
      {.name = "true", .value = AttributeValue::Boolean{true}, .expected = ok("true")},
      {.name = "false", .value = AttributeValue::Boolean{false}, .expected = ok("false")},
      {.name = "typed integer", .value = integer("42:i32"), .expected = ok("42:i32")},
      {.name = "suffix i64", .value = integer("1:i64"), .expected = ok("1:i64")},
      {.name = "untyped integer", .value = integer("1"), .expected = ok("1")},
      {.name = "float not reformatted",
       .value = AttributeValue::Float{"1.5e3"},
       .expected = ok("1.5e3")},
      {.name = "typed float", .value = AttributeValue::Float{"0.5:f32"}, .expected = ok("0.5:f32")},
      {.name = "type",
       .value = AttributeValue::Type{TypeValue::Complex{TypeValue::Float{"f32"}}},
       .expected = ok("complex<f32 >")},
      {.name = "wide number",
       .value = AttributeValue::WideNumber{SharedBytes("0xFF : i8")},
       .expected = ok("0xFF : i8")},
      {.name = "dense elements as stored",
       .value = AttributeValue::ElementsLiteral{ElementsKind::Dense,
                                                SharedBytes("dense<1> : tensor<2xi32>")},
       .expected = ok("dense<1> : tensor<2xi32>")},
      {.name = "resource elements",
       .value =
           AttributeValue::ElementsLiteral{ElementsKind::DenseResource,
                                           SharedBytes("dense_resource<blob> : tensor<4xf32>")},
       .expected = ok("dense_resource<blob> : tensor<4xf32>")},
      {.name = "unit", .value = unit(), .expected = ok("unit")},
      {.name = "dialect attribute",
       .value = AttributeValue::Opaque{SharedBytes("#gpu.block<x>")},
       .expected = ok("#gpu.block<x>")},
      // Only the dialect reads its body: its bytes are written as they
      // are, UTF-8 or not, as MLIR writes them.
      {.name = "dialect attribute with bytes that are not UTF-8",
       .value = AttributeValue::Opaque{SharedBytes("#a<\xC0\x80>")},
       .expected = ok("#a<\xC0\x80>")},
  });
}

TEST_F(AttributePrintingTest, StringsPrintInTheCanonicalQuoting) {
  // A literal that decodes is written again with canonical escapes: \41 becomes A, \0A becomes \n
  // and \1b becomes \1B. The C1 control is valid UTF-8 but not printable, so both of its bytes are
  // escaped, while the three bytes E2 82 AC stay raw. If the literal has no quotes, holds an
  // unknown escape such as \q, or decodes to invalid UTF-8 as \FF does, the stored text is written
  // unchanged.
  run({
      {.name = "plain", .value = string("\"abc\""), .expected = ok("\"abc\"")},
      {.name = "hex escape of a printable character",
       .value = string("\"\\41\""),
       .expected = ok("\"A\"")},
      {.name = "newline escape", .value = string("\"a\\0Ab\""), .expected = ok("\"a\\nb\"")},
      {.name = "lower-case hex", .value = string("\"\\1b\""), .expected = ok("\"\\1B\"")},
      {.name = "tab", .value = string("\"\\09\""), .expected = ok("\"\\t\"")},
      {.name = "quote and backslash",
       .value = string("\"\\\"\\\\\""),
       .expected = ok("\"\\\"\\\\\"")},
      {.name = "unescaped inner quote", .value = string("\"a\"b\""), .expected = ok("\"a\\\"b\"")},
      {.name = "raw control byte", .value = string("\"a\x01\""), .expected = ok("\"a\\01\"")},
      {.name = "C1 control", .value = string("\"\xC2\x85\""), .expected = ok("\"\\C2\\85\"")},
      {.name = "UTF-8 kept",
       .value = string("\"\xE2\x82\xAC\""),
       .expected = ok("\"\xE2\x82\xAC\"")},
      {.name = "unknown escape kept as stored",
       .value = string("\"\\q\""),
       .expected = ok("\"\\q\"")},
      {.name = "escape to invalid UTF-8 kept",
       .value = string("\"\\FF\""),
       .expected = ok("\"\\FF\"")},
      {.name = "not a literal kept", .value = string("abc"), .expected = ok("abc")},
      {.name = "empty", .value = string("\"\""), .expected = ok("\"\"")},
  });
}

TEST_F(AttributePrintingTest, SymbolReferences) {
  // Quoting is decided for each component separately, so in @"a b"::@c only the first is quoted. A
  // bare name may contain underscores, dollar signs, dots and digits, but a digit cannot come
  // first: _x$1.y stays bare and 1x is quoted. A quote inside a component is escaped within the
  // added quotes.
  run({
      {.name = "one component", .value = AttributeValue::Symbol{{"f"}}, .expected = ok("@f")},
      {.name = "nested",
       .value = AttributeValue::Symbol{{"module", "func"}},
       .expected = ok("@module::@func")},
      {.name = "quoted component",
       .value = AttributeValue::Symbol{{"a b", "c"}},
       .expected = ok("@\"a b\"::@c")},
      {.name = "bare characters",
       .value = AttributeValue::Symbol{{"_x$1.y"}},
       .expected = ok("@_x$1.y")},
      {.name = "leading digit is quoted",
       .value = AttributeValue::Symbol{{"1x"}},
       .expected = ok("@\"1x\"")},
      {.name = "quote inside",
       .value = AttributeValue::Symbol{{"a\"b"}},
       .expected = ok("@\"a\\\"b\"")},
  });
}

TEST_F(AttributePrintingTest, Containers) {
  AttributeValue::Dictionary sorted;
  sorted.entries.push_back(DictionaryEntry{"a", unit()});
  sorted.entries.push_back(DictionaryEntry{"b", integer("1")});
  AttributeValue::Dictionary quoted_keys;
  quoted_keys.entries.push_back(DictionaryEntry{"a b", integer("1")});
  // The empty key is not a bare name and prints as "". It would sort before "a b" but is pushed
  // after it, so the expected text also shows that entries are not reordered.
  quoted_keys.entries.push_back(DictionaryEntry{"", integer("2")});
  AttributeValue::Dictionary nested;
  // An array holding an empty dictionary, itself inside a dictionary, makes the printer recurse
  // through both container kinds. The inner dictionary still prints its braces.
  nested.entries.push_back(
      DictionaryEntry{"x", AttributeValue::Array{{integer("1"), AttributeValue::Dictionary{}}}});
  // The string inside the array is decoded as it would be on its own, so \41 prints as A there
  // too. A dense array writes its element type first and adds the colon only when members follow:
  // array<i32: 1, 2, 3> but array<f32>.
  run({
      {.name = "empty array", .value = AttributeValue::Array{}, .expected = ok("[]")},
      {.name = "array",
       .value = AttributeValue::Array{{integer("1"), string("\"\\41\""), unit()}},
       .expected = ok("[1, \"A\", unit]")},
      {.name = "nested arrays",
       .value =
           AttributeValue::Array{{AttributeValue::Array{}, AttributeValue::Array{{integer("2")}}}},
       .expected = ok("[[], [2]]")},
      {.name = "dense array",
       .value = AttributeValue::DenseArray{"i32", {integer("1"), integer("2"), integer("3")}},
       .expected = ok("array<i32: 1, 2, 3>")},
      {.name = "empty dense array",
       .value = AttributeValue::DenseArray{"f32", {}},
       .expected = ok("array<f32>")},
      {.name = "empty dictionary", .value = AttributeValue::Dictionary{}, .expected = ok("{}")},
      {.name = "dictionary in stored order", .value = sorted, .expected = ok("{a = unit, b = 1}")},
      {.name = "keys that are not bare are quoted",
       .value = quoted_keys,
       .expected = ok("{\"a b\" = 1, \"\" = 2}")},
      {.name = "nested dictionary", .value = nested, .expected = ok("{x = [1, {}]}")},
      {.name = "location",
       .value = AttributeValue::Location{LocationValue::Unknown{}},
       .expected = ok("loc(unknown)")},
  });
}

TEST_F(AttributePrintingTest, AffineAttributesResolveInTheDocument) {
  // The entries go into the same document that print reads. A map or set value is only a
  // reference, so its expressions have to be found there.
  AffineEntries affine(builder.document());
  // Two dimensions and one symbol give the header (d0, d1)[s0], and the two results follow in the
  // order given.
  const auto map = affine.map(2, 1, {affine.add(affine.d(0), affine.s(0)), affine.d(1)});
  // Each constraint is a relation, a left side and a right side. The first one, with d0 - s0 on
  // the left and 0 on the right, prints as d0 - s0 >= 0.
  const auto set = affine.set(1, 1,
                              {{semantic::ConstraintRelation::greater_equal(),
                                affine.sub(affine.d(0), affine.s(0)), affine.c(0)},
                               {semantic::ConstraintRelation::equal(), affine.d(0), affine.c(0)}});
  run({
      {.name = "map",
       .value = AttributeValue::AffineMap{map},
       .expected = ok("affine_map<(d0, d1)[s0] -> (d0 + s0, d1)>")},
      {.name = "set",
       .value = AttributeValue::IntegerSet{set},
       .expected = ok("affine_set<(d0)[s0] : (d0 - s0 >= 0, d0 == 0)>")},
  });
}

// Printing does not roll back on failure, so the expected prefix shows exactly how far the printer
// got.
TEST_F(AttributePrintingTest, FailuresKeepWhatWasWrittenBefore) {
  const auto diagnostic = builder.diagnostic("bad attribute");
  const AttributeValue invalid = AttributeValue::Invalid{diagnostic};
  AttributeValue::Dictionary with_invalid;
  with_invalid.entries.push_back(DictionaryEntry{"a", integer("1")});
  // The invalid value comes second so that one complete entry precedes it. The key and its equals
  // sign are already written when the value fails, which gives {a = 1, b = as the prefix.
  with_invalid.entries.push_back(DictionaryEntry{"b", invalid});
  // Elements literals and wide numbers must be UTF-8 and fail before writing anything, unlike the
  // opaque dialect attribute, whose bytes pass through. The first map case names a different
  // owning document. The other map and the set name the right document, but this test adds no maps
  // or sets, so even index 0 lies past the end.
  run({
      {.name = "invalid", .value = invalid, .expected = failed()},
      {.name = "invalid element",
       .value = AttributeValue::Array{{integer("1"), invalid}},
       .expected = failed("[1, ")},
      {.name = "invalid dictionary value",
       .value = with_invalid,
       .expected = failed("{a = 1, b = ")},
      {.name = "invalid dense array member",
       .value = AttributeValue::DenseArray{"i8", {invalid}},
       .expected = failed("array<i8: ")},
      {.name = "invalid location",
       .value = AttributeValue::Location{LocationValue::Invalid{diagnostic}},
       .expected = failed("loc(")},
      {.name = "invalid type",
       .value = AttributeValue::Type{TypeValue::Invalid{diagnostic}},
       .expected = failed()},
      {.name = "elements not UTF-8",
       .value = AttributeValue::ElementsLiteral{ElementsKind::Sparse, SharedBytes("sparse<\xFE>")},
       .expected = failed()},
      {.name = "wide number not UTF-8",
       .value = AttributeValue::WideNumber{SharedBytes("0x\x80")},
       .expected = failed()},
      {.name = "map of another document",
       .value = AttributeValue::AffineMap{{semantic::U128::from_words(3, 4),
                                           semantic::AffineMapIndex(0)}},
       .expected = failed()},
      {.name = "map beyond the table",
       .value = AttributeValue::AffineMap{{builder.document().identity_value,
                                           semantic::AffineMapIndex(0)}},
       .expected = failed()},
      {.name = "set beyond the table",
       .value = AttributeValue::IntegerSet{{builder.document().identity_value,
                                            semantic::IntegerSetIndex(5)}},
       .expected = failed()},
  });
}

class OperationDictionaryTest : public AttributePrintingTest {
 protected:
  // Takes the document explicitly so that a finished document can be printed as well as the
  // builder's live one. The open and close texts let one call serve both attributes in { } and
  // properties in <{ }>.
  Printed print_entries(const semantic::Document& document,
                        std::span<const semantic::NamedEntry> entries, std::string_view open,
                        std::string_view close) {
    return print_both(document,
                      [&](printer::ValuePrinter& p) { return p.dictionary(entries, open, close); });
  }
};

TEST_F(OperationDictionaryTest, EntriesInStoredOrderBetweenTheGivenTexts) {
  const auto b = builder.bool_attribute(true);
  const auto one = builder.integer_attribute(1, builder.integer_type(64));
  // Attribute b is added before a, so the expected order b, a cannot come from sorting. The same
  // boolean id also serves as the property value, and the property's name contains a space so that
  // its key must be quoted.
  const auto op =
      builder.root("test.op", OpParts().attribute("b", b).attribute("a", one).property("p q", b));
  // Finishing consumes the builder. The operation id obtained before remains the key for looking
  // up attributes and properties in the resulting document.
  const semantic::Document document = std::move(builder).finish();
  EXPECT_EQ(print_entries(document, *document.operation_attributes(op), " {", "}"),
            ok(" {b = true, a = 1:i64}"));
  EXPECT_EQ(print_entries(document, *document.operation_properties(op), " <{", "}>"),
            ok(" <{\"p q\" = true}>"));
  // With no entries the opening and closing texts are left out too, so an operation without
  // attributes gets no stray braces.
  EXPECT_EQ(print_entries(document, {}, " {", "}"), ok(""));
}

TEST_F(OperationDictionaryTest, UnresolvedNamesAndValuesFail) {
  const auto a = builder.bool_attribute(false);
  const auto name = builder.document().intern_string("x");
  ASSERT_TRUE(name.has_value());
  const semantic::Document& document = builder.document();
  semantic::AttributeId stale = a;
  // The owner and slot still match but the generation does not, so the id must be refused even
  // though a live attribute sits in that slot.
  stale.generation += 1;
  semantic::AttributeId foreign = a;
  // Only the owner changes here, so a lookup that checked just slot and generation would wrongly
  // find the local attribute.
  foreign.owner = semantic::U128::from_words(9, 9);
  // The value is valid and the name index is far past the one string this test interns. The
  // failure therefore comes before any key is written, leaving only the opening text.
  const std::vector<semantic::NamedEntry> bad_name = {{semantic::StringIndex(999), a}};
  // The good entry in front shows that earlier output survives. Both entries use the name x, and
  // the expected prefix {x = false, x = shows that the printer does not reject the repeated key.
  const std::vector<semantic::NamedEntry> stale_value = {{*name, a}, {*name, stale}};
  const std::vector<semantic::NamedEntry> foreign_value = {{*name, foreign}};
  EXPECT_EQ(print_entries(document, bad_name, " {", "}"), failed(" {"));
  EXPECT_EQ(print_entries(document, stale_value, " {", "}"), failed(" {x = false, x = "));
  EXPECT_EQ(print_entries(document, foreign_value, " <{", "}>"), failed(" <{x = "));
}

}  // namespace
}  // namespace kavrel::testing
