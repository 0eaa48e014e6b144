// Stamps and 32-bit pools are finite: an edit that would pass either is
// refused with an error, never wraps, and leaves the document unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The editor writes an operation's changed attribute list into the pool
// once, at commit: commands fail when the pool could not take the lists
// they leave, however often the lists changed.
TEST(EditBoundedGrowthTest, AFullPoolRefusesTheEdit) {
  using Command = std::function<std::expected<void, EditError>(DocumentEditor&,
                                                                const semantic::OperationId&)>;
  struct Case {
    std::string_view name;
    std::vector<Command> commands;
    // The command that finds the pool full, if one does.
    std::optional<std::size_t> refused;
  };
  const semantic::AttributeSpec a = attribute_spec("a", "unit");
  const semantic::AttributeSpec b = attribute_spec("b", "unit");
  const semantic::AttributeSpec c_spec = attribute_spec("c", "unit");
  const semantic::AttributeSpec d = attribute_spec("d", "unit");
  const semantic::AttributeSpec held = attribute_spec("a", "1 : i32");
  const auto set = [](const semantic::AttributeSpec& spec) -> Command {
    return [spec](DocumentEditor& editor, const semantic::OperationId& op) {
      return editor.set_attribute(op, spec);
    };
  };
  const auto remove = [](std::string name) -> Command {
    return [name](DocumentEditor& editor, const semantic::OperationId& op) {
      return editor.remove_attribute(op, name);
    };
  };
  const Command insert = [&](DocumentEditor& editor, const semantic::OperationId&) {
    semantic::OperationSpec spec{"t.b", {}, {}, type_spec("() -> ()"), {a}, {}};
    return editor.insert(semantic::edit::RootPosition{0}, std::move(spec))
        .transform([](const semantic::OperationId&) {});
  };
  // The pool holds the operation's 3 entries and has room for 3 more.
  const std::vector<Case> cases = {
      {"one list, changed again and again", {set(a), set(a), remove("b"), set(b), set(a)}, {}},
      {"a new name makes the list 4 entries", {set(a), remove("c"), set(d), set(b), set(c_spec)}, 4},
      {"the list's new name first", {set(d)}, 0},
      {"an insert after the list changed", {set(a), insert}, 1},
      {"a list made shorter leaves room for an insert", {remove("c"), remove("b"), insert}, {}},
      {"a set to the value held takes no room", {set(held), set(held), insert}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder builder(RetentionMode::Semantic, semantic::StoreCapacity{6});
    const auto one = builder.integer_attribute(1, builder.integer_type(32));
    const auto op = builder.root(
        "t.a", OpParts().attribute("a", one).attribute("b", one).attribute("c", one));
    Document document = std::move(builder).finish();
    const std::string before = canonical(document);
    DocumentEditor editor = open_editor(document, dialect::DialectRegistry::empty());
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      const auto done = c.commands[i](editor, op);
      if (c.refused == i) {
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().kind(), EditError::Kind::StoreLimit);
        EXPECT_EQ(error_text(done), "named-entry pool cannot hold more than 6 entries");
        break;
      }
      ASSERT_TRUE(done) << i << ": " << error_text(done);
    }
    const auto committed = std::move(editor).commit();
    EXPECT_EQ(committed.has_value(), !c.refused) << error_text(committed);
    EXPECT_EQ(canonical(document) == before, c.refused.has_value()) << canonical(document);
  }
}

}  // namespace
}  // namespace kavrel::testing
