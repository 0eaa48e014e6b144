// SpelledValues: a type or attribute given as a value with its spelling,
// proved by lowering the spelling in a probe before anything changes.

#include "edit/spelled_value.hpp"

#include <gtest/gtest.h>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeSpec;
using semantic::EditError;
using semantic::TypeSpec;
using semantic::edit::CheckedList;
using semantic::edit::DocumentEditor;
using semantic::edit::SpelledValue;

// The attribute `tag = 1 : i32` is the entry that the ownership and interning tests look up and
// expect to be reused. The operation has no result, so a test that retypes one has to put another
// operation in front.
constexpr std::string_view ROOT = R"("t.root"() {tag = 1 : i32, name = "n"} : () -> ()
)";

// Builds the type without any spelling, so a test can pair it with a spelling that agrees or, as
// in the refused cases, one that does not.
semantic::TypeValue integer(std::uint32_t width) {
  return semantic::TypeValue::Integer{width, semantic::Signedness::Signless};
}

// The key comes from the position in the list, so the attribute's own name `a` does not appear. An
// attribute's spelling is pasted in as it is, while a type's is wrapped in `type<...>` to make it
// an attribute value.
TEST(SpecificationTest, TheProbeTextNumbersEveryEntry) {
  const AttributeSpec attribute{attribute_value_of("42 : i32"), "a", "42 : i32"};
  const TypeSpec type{integer(64), "i64"};
  const CheckedList checked{{SpelledValue(attribute), "42 : i32"}, {SpelledValue(type), "i64"}};
  EXPECT_EQ(semantic::edit::probe_text(checked),
            "\"kavrel.spec\"() {__kavrel_spec_0 = 42 : i32, __kavrel_spec_1 = type<i64>} : () "
            "-> ()");
}

// Each row: one set_attribute or replace_result_types on `t.root`/`t.def`
// whose spelled is refused, with the whole error text.
TEST(SpecificationTest, RefusedSpecificationsNameTheirReason) {
  // A row fills in either attribute or type. The loop takes attribute if it is there and otherwise
  // dereferences type, so a row must not leave both empty.
  struct Case {
    const char* name;
    std::optional<AttributeSpec> attribute;
    std::optional<TypeSpec> type;
    std::string text;
  };
  // A spelling is pasted into the probe, so it can close its entry and add others. `i32>, b =
  // type<i32` becomes `type<i32>, b = type<i32>`: two entries for one specification, refused by
  // the count. With `__kavrel_spec_0` as the added key, the probe has that key twice and fails
  // earlier; 17 is the offset of the first one, just after `"kavrel.spec"() {`. Other rows have
  // one entry whose literal does not fit its type, such as `[1, 2]` of shape [2] for a tensor of
  // shape [3].
  const std::vector<Case> cases{
      {"a spelling of another value", std::nullopt, TypeSpec{integer(64), "i32"},
       "invalid type specification `i32`: spelling lowers to `i32`, but value prints as `i64`"},
      {"a smuggled entry",
       AttributeSpec{attribute_value_of("1 : i32"), "a", "1 : i32, __kavrel_spec_1 = 2 : i32"},
       std::nullopt,
       "invalid attribute specification `1 : i32, __kavrel_spec_1 = 2 : i32`: spelling does "
       "not form exactly one value"},
      {"a type spelling that is no type", std::nullopt,
       TypeSpec{integer(32), "i32>, __kavrel_spec_0 = 1 : i32, b = type<i32"},
       "invalid type specification `i32>, __kavrel_spec_0 = 1 : i32, b = type<i32`: duplicate "
       "attribute key `__kavrel_spec_0` (previous at 17)"},
      {"a type spelling with a further entry", std::nullopt,
       TypeSpec{integer(32), "i32>, b = type<i32"},
       "invalid type specification `i32>, b = type<i32`: spelling does not form exactly one "
       "value"},
      {"an integer its type does not hold",
       AttributeSpec{semantic::AttributeValue::Integer{"300:i8"}, "a", "300 : i8"}, std::nullopt,
       "invalid attribute specification `300 : i8`: integer constant `300` out of range for "
       "`i8`"},
      {"a float for an integer type",
       AttributeSpec{semantic::AttributeValue::Float{"1.0:i32"}, "a", "1.0 : i32"}, std::nullopt,
       "invalid attribute specification `1.0 : i32`: floating point value `1.0` not valid for "
       "`i32`"},
      {"a number with a plus sign",
       AttributeSpec{semantic::AttributeValue::Integer{"+1:i8"}, "a", "+1 : i8"}, std::nullopt,
       "invalid attribute specification `+1 : i8`: unsupported or malformed attribute `+1 : i8`"},
      {"an index past 128 bits",
       AttributeSpec{
           semantic::AttributeValue::Float{"340282366920938463463374607431768211455:index"}, "a",
           "340282366920938463463374607431768211455 : index"},
       std::nullopt,
       "invalid attribute specification `340282366920938463463374607431768211455 : index`: "
       "integer constant `340282366920938463463374607431768211455` out of range for `index`"},
      {"a malformed element of an integer type",
       AttributeSpec{attribute_value_of("dense<1> : tensor<i8>"), "a", "dense<--300> : tensor<i8>"},
       std::nullopt,
       "invalid attribute specification `dense<--300> : tensor<i8>`: invalid integer element "
       "`--300` for `i8`"},
      {"a list of another shape than its type",
       AttributeSpec{attribute_value_of("dense<1> : tensor<3xi32>"), "a",
                     "dense<[1, 2]> : tensor<3xi32>"},
       std::nullopt,
       "invalid attribute specification `dense<[1, 2]> : tensor<3xi32>`: inferred shape of "
       "elements literal ([2]) does not match type ([3])"},
      {"sparse indices of another rank than their type",
       AttributeSpec{attribute_value_of("sparse<[[0, 1]], 1> : tensor<2x3xi32>"), "a",
                     "sparse<[[0]], [1]> : tensor<2x3xi32>"},
       std::nullopt,
       "invalid attribute specification `sparse<[[0]], [1]> : tensor<2x3xi32>`: expected shape "
       "([2, 3]); inferred shape of indices literal ([1, 1]); inferred shape of values literal "
       "([1])"},
      {"an integer of a shaped type",
       AttributeSpec{semantic::AttributeValue::Integer{"1:vector<2xi32>"}, "a",
                     "1 : vector<2xi32>"},
       std::nullopt,
       "invalid attribute specification `1 : vector<2xi32>`: integer literal not valid for "
       "specified type"},
      {"an unranked tensor with dimensions", std::nullopt,
       TypeSpec{semantic::TypeValue::Tensor{{{}, {}}, integer(32), nullptr, true},
                "tensor<*x4xi32>"},
       "invalid type specification `tensor<*x4xi32>`: unsupported or malformed type "
       "`tensor<*x4xi32>`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // t.def supplies the one result that the type rows try to retype, and t.root takes the
    // attribute rows.
    Document document = lower_text("%0 = \"t.def\"() : () -> i64\n" + std::string(ROOT));
    const std::string before = canonical(document);
    DocumentEditor editor = open_editor(document);
    std::string text;
    if (c.attribute) {
      text = error_text(editor.set_attribute(operation_named(document, "t.root"), *c.attribute));
    } else {
      text = error_text(editor.replace_result_types(operation_named(document, "t.def"), {*c.type}));
    }
    EXPECT_EQ(text, c.text);
    // The working copy is compared, not the document, because the document would stay the same
    // without a commit anyway. A refused specification must leave nothing behind in the editor
    // either.
    EXPECT_EQ(canonical(editor.working_copy()), before);
  }
}

// The spelling ends inside an open parenthesis, so the probe does not parse at all. Kind and
// spelling are compared exactly, but the message is only required not to be empty, which leaves
// the parser free in its wording.
TEST(SpecificationTest, AnUnparsableSpellingReportsTheFirstFinding) {
  Document document = lower_text(ROOT);
  DocumentEditor editor = open_editor(document);
  const auto set = editor.set_attribute(operation_named(document, "t.root"),
                                        AttributeSpec{attribute_value_of("1 : i32"), "a", "1 : ("});
  ASSERT_FALSE(set);
  // get_if gives null when the error holds another alternative, so the assertion after it has to
  // come before the fields are read.
  const auto* invalid = std::get_if<EditError::InvalidSpecification>(&set.error().value);
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->kind, "attribute");
  EXPECT_EQ(invalid->spelling, "1 : (");
  EXPECT_FALSE(invalid->message.empty());
}

TEST(SpecificationTest, ASpellingThatLowersToAnotherKindIsNoType) {
  // `type<...>` wrapping is the probe's; a spelling that closes it early
  // and adds a non-type value in its place is caught by the count, so the
  // kind check is reached through canonical_lowered_spelling directly.
  const Document probe = lower_text("\"t.t\"() {a = 5 : i32} : () -> ()", RetentionMode::Semantic,
                                    dialect::DialectRegistry::empty());
  // The value handed over below is the integer `5 : i32`, while this specification is for a type.
  // The spelling `i32` is fine in itself, so the error can only come from the kind of the lowered
  // value.
  const TypeSpec type{integer(32), "i32"};
  const auto lowered = SpelledValue(type).canonical_lowered_spelling(
      probe, *probe.attribute_value(*probe.attribute_id(probe.root_operations().front(), "a")));
  ASSERT_FALSE(lowered);
  EXPECT_EQ(semantic::to_string(lowered.error()),
            "invalid type specification `i32`: spelling does not lower to a type");
}

// All new specifications of an insert share one probe, and a probe that does not parse does not
// tell which of them broke it. The error then names the first new one.
TEST(SpecificationTest, WhenTheProbeFailsTheFirstNewSpecificationIsNamed) {
  Document document = lower_text(ROOT);
  DocumentEditor editor = open_editor(document);
  semantic::OperationSpec spec{"t.new",
                               {},
                               {TypeSpec{integer(16), "i16"}},
                               type_spec("() -> i16"),
                               {AttributeSpec{attribute_value_of("1 : i32"), "bad", "1 : ("}},
                               {}};
  // The broken spelling is the attribute's `1 : (`, but the result type `i16` comes first and is
  // not in the document yet, so the error below names `i16` with the kind `type`.
  const auto inserted = editor.insert(semantic::edit::RootPosition{0}, spec);
  ASSERT_FALSE(inserted);
  const auto* invalid = std::get_if<EditError::InvalidSpecification>(&inserted.error().value);
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->kind, "type");
  EXPECT_EQ(invalid->spelling, "i16");
}

// A value with the very spelling the document stores for it needs no proof, and set_attribute
// accepts it although no parser would.
TEST(SpecificationTest, OwnedSpecificationsLowerNoProbe) {
  // The stored spelling is no MLIR at all: only a spelled found in
  // the table under exactly that spelling can pass without a probe.
  Document document = lower_text(ROOT);
  const auto root = operation_named(document, "t.root");
  const semantic::AttributeId tag = *document.attribute_id(root, "tag");
  // Written straight into the table and before the editor is opened, so the editor starts with
  // this spelling too.
  document.attribute_spellings[tag.index.index()] = "<not mlir>";
  // The name differs from `tag` on purpose: ownership depends on the value and its spelling, not
  // on the name it will be set under.
  const AttributeSpec owned{*document.attribute_value(tag), "other", "<not mlir>"};
  EXPECT_TRUE(SpelledValue(owned).is_owned_by(document));
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(root, owned));
  // The value is still the one in the table, but the stored spelling is now `<not mlir>`, so
  // `1:i32` does not match it and the specification is not owned.
  const AttributeSpec respelled{*document.attribute_value(tag), "other", "1:i32"};
  EXPECT_FALSE(SpelledValue(respelled).is_owned_by(document));
}

// Entries are found by value. `1:i32` and `1 : i32` lower to the same integer, so both give the id
// of `tag`, and the spelling that was there first is kept.
TEST(SpecificationTest, InterningReusesEqualValuesWithTheirOldSpelling) {
  Document document = lower_text(ROOT);
  const auto root = operation_named(document, "t.root");
  const semantic::AttributeId tag = *document.attribute_id(root, "tag");
  // Taken before the edits, so that the comparison after commit shows that neither the new
  // attribute nor the two interned values added an entry.
  const std::size_t attributes_before = document.attribute_table.size();
  DocumentEditor editor = open_editor(document);
  // Another spelling of the same value: proved by a probe, then the
  // existing entry is used as it is.
  ASSERT_TRUE(editor.set_attribute(root, attribute_spec("copy", "1:i32")));
  const auto first = editor.intern_attribute(attribute_spec("x", "1:i32"));
  const auto second = editor.intern_attribute(attribute_spec("y", "1 : i32"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, tag);
  EXPECT_EQ(*second, tag);
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_EQ(document.attribute_table.size(), attributes_before);
  EXPECT_EQ(*document.attribute_id(root, "copy"), tag);
  // The attribute was set as `1:i32` but reads back as `1 : i32`, because the shared entry keeps
  // its own text.
  EXPECT_EQ(document.attribute_spelling_value(tag), "1 : i32");
}

// Here the value is not in the document at first, so the first call has to add it and the second
// has to find what the first added within the same editor. Types and strings are both covered.
TEST(SpecificationTest, InterningTheSameNewValueTwiceGivesOneEntry) {
  Document document = lower_text(ROOT);
  DocumentEditor editor = open_editor(document);
  const auto a = editor.intern_type_spec(type_spec("tensor<4x?xf32>"));
  const auto b = editor.intern_type_spec(type_spec("tensor<4x?xf32>"));
  const auto c = editor.intern_string("fresh name");
  const auto d = editor.intern_string("fresh name");
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*c, *d);
  // The new id is checked against the working copy, where the entry was made; nothing is committed
  // in this test.
  EXPECT_TRUE(editor.working_copy().is_current(*a));
}

}  // namespace
}  // namespace kavrel::testing
