// The canonical spelling of one type or attribute.

#include "printer/canonical_spelling.hpp"

#include <gtest/gtest.h>

#include <string>

#include "printer/value_print_support.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeValue;
using semantic::TypeValue;

// Checks the calls that spell a single type or attribute as a string, outside any printed
// operation. Each call takes a document and a value and returns either the complete text or a
// PrintError. The document matters when a value refers into it, as an affine map does, so the same
// value can succeed with one document and fail with another.
TEST(CanonicalSpellingTest, TypesAndAttributesOnOneLine) {
  DocumentBuilder builder;
  const auto i32 = builder.integer_type(32);
  builder.root("test.op", OpParts().results({i32}).regions(1));
  const semantic::Document document = std::move(builder).finish();

  EXPECT_EQ(printer::canonical_type_spelling(document, TypeValue::Integer{32}), "i32");
  // A type looked up by its id must spell the same as the free-standing value above.
  EXPECT_EQ(printer::canonical_type_spelling(document, *document.type_value(i32)), "i32");
  // A single result is written without parentheses even when it is itself a function, so the inner
  // type follows the arrow directly.
  EXPECT_EQ(printer::canonical_type_spelling(
                document, TypeValue::Function{{TypeValue::Integer{32}},
                                              {TypeValue::Function{{TypeValue::Integer{1}},
                                                                   {TypeValue::Integer{1}}}}}),
            "(i32) -> (i1) -> i1");
  AttributeValue::Dictionary dictionary;
  dictionary.entries.push_back({"a", AttributeValue::Opaque{semantic::SharedBytes("unit")}});
  dictionary.entries.push_back({"b", AttributeValue::Integer{"1"}});
  EXPECT_EQ(printer::canonical_attribute_spelling(document, dictionary), "{a = unit, b = 1}");
  EXPECT_EQ(printer::canonical_attribute_spelling(document, AttributeValue::String{"\"\\41\""}),
            "\"A\"");
}

TEST(CanonicalSpellingTest, ReferencesResolveInTheGivenDocument) {
  DocumentBuilder first;
  DocumentBuilder second;
  // The map is stored only in the first document. The value built from it is a reference, which
  // the second document must refuse rather than resolve by index alone.
  AffineEntries affine(first.document());
  const auto map = affine.map(1, 0, {affine.mul(affine.d(0), affine.neg(affine.d(0)))});
  const AttributeValue value = AttributeValue::AffineMap{map};
  EXPECT_EQ(printer::canonical_attribute_spelling(first.document(), value),
            "affine_map<(d0) -> (d0 * - d0)>");
  const auto elsewhere = printer::canonical_attribute_spelling(second.document(), value);
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error(), printer::PrintError{printer::PrintError::Format{}});
}

TEST(CanonicalSpellingTest, FailuresAreTheFormattingError) {
  DocumentBuilder builder;
  const auto diagnostic = builder.diagnostic("bad");
  // An incomplete document still spells its values.
  ASSERT_FALSE(builder.document().semantically_complete);
  EXPECT_EQ(printer::canonical_type_spelling(builder.document(), TypeValue::Index{}), "index");

  // The valid index member comes first, so the failure happens midway through the tuple. No
  // partial text is returned, since the result holds either a string or an error.
  const auto invalid_type = printer::canonical_type_spelling(
      builder.document(), TypeValue::Tuple{{TypeValue::Index{}, TypeValue::Invalid{diagnostic}}});
  ASSERT_FALSE(invalid_type.has_value());
  EXPECT_EQ(to_string(invalid_type.error()), "an error occurred when formatting an argument");

  const auto invalid = printer::canonical_attribute_spelling(
      builder.document(), AttributeValue::Array{{AttributeValue::Invalid{diagnostic}}});
  ASSERT_FALSE(invalid.has_value());
  // An invalid value nested in an array surfaces as the same Format error, with no sign of how
  // deep it was.
  EXPECT_EQ(invalid.error().kind(), printer::PrintError::Kind::Format);
}

}  // namespace
}  // namespace kavrel::testing
