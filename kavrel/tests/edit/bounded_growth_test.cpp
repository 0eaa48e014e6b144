// Stamps and 32-bit pools are finite: an edit that would pass either is
// refused with an error, never wraps, and leaves the document unchanged.

#include <gtest/gtest.h>

#include "edit_fixture.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::EditError;
using semantic::edit::DocumentEditor;

TEST(EditBoundedGrowthTest, NoFreeStampRefusesTheEdit) {
  // The builder takes all three stamps of this allocator.
  DocumentBuilder b(std::make_shared<semantic::HandleIdentityState>(3), RetentionMode::Semantic);
  const auto op = b.root("t.a");
  Document document = std::move(b).finish();
  const std::string before = canonical(document);
  DocumentEditor editor = open_editor(document);
  const auto erased = editor.erase(op);
  ASSERT_FALSE(erased);
  EXPECT_EQ(erased.error().kind(), EditError::Kind::StoreLimit);
  EXPECT_EQ(error_text(erased), "no generation stamp is free");
  EXPECT_FALSE(std::move(editor).commit());
  EXPECT_EQ(canonical(document), before);
  EXPECT_NE(document.operation(op), nullptr);
}

TEST(EditBoundedGrowthTest, AFullPoolRefusesTheEdit) {
  DocumentBuilder b(RetentionMode::Semantic, semantic::StoreCapacity{6});
  const auto one = b.integer_attribute(1, b.integer_type(32));
  const auto two = b.integer_attribute(2, b.integer_type(32));
  const auto op =
      b.root("t.a", OpParts().attribute("a", one).attribute("b", one).attribute("c", one));
  Document document = std::move(b).finish();
  const std::string before = canonical(document);
  const auto spec = [&](const semantic::AttributeId& value) {
    return semantic::AttributeSpec{*document.attribute_value(value), "a",
                                   std::string(*document.attribute_spelling_value(value))};
  };
  DocumentEditor editor = open_editor(document);
  // A set to the value the entry holds changes nothing and takes no room.
  ASSERT_TRUE(editor.set_attribute(op, spec(one)));
  ASSERT_TRUE(editor.set_attribute(op, spec(two)));  // 3 + 3 entries: the pool is full
  const auto refused = editor.set_attribute(op, spec(one));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), EditError::Kind::StoreLimit);
  EXPECT_EQ(error_text(refused), "named-entry pool cannot hold more than 6 entries");
  EXPECT_FALSE(std::move(editor).commit());
  EXPECT_EQ(canonical(document), before);
}

}  // namespace
}  // namespace kavrel::testing
