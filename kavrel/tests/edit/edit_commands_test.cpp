// Whole edits from command values: what the Python transaction replays.

#include "edit/edit_commands.hpp"

#include <gtest/gtest.h>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using namespace semantic::edit;

// Outputs line up with commands by index, and the alternative held depends on the command: an
// operation id for the insert, nothing for the set, a count for the replacement and the
// compaction.
TEST(RunEditTest, EveryCommandGivesItsOutputInOrder) {
  Document document = lower_text(ADDS_FUNCTION);
  const auto add = operation_named(document, "t.add");
  const auto second = operation_named(document, "t.add", 1);
  const auto entry = *document.operation(add)->parent;
  const std::vector<EditCommand> commands{
      InsertCommand{BlockPosition{entry, 0}, {"t.new", {}, {}, type_spec("() -> ()"), {}, {}}},
      SetNamedValueCommand{second, attribute_spec("k", "1 : i32"), false},
      ReplaceAllUsesCommand{semantic::OperationResult{add, 0}, semantic::OperationResult{add, 0}},
      CompactPoolsCommand{},
  };
  const auto outputs = run_edit(document, dialect::DialectRegistry::baseline(), commands);
  ASSERT_TRUE(outputs) << error_text(outputs);
  ASSERT_EQ(outputs->size(), 4u);
  const auto* inserted = std::get_if<semantic::OperationId>(&(*outputs)[0]);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(document.operation_name(*inserted), "t.new");
  EXPECT_TRUE(std::holds_alternative<std::monostate>((*outputs)[1]));
  // Replacing a value by itself still counts its uses: the first t.add's result is used once, by
  // the second t.add.
  EXPECT_EQ(std::get<std::uint64_t>((*outputs)[2]), 1u);
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>((*outputs)[3]));
  // Four commands make one commit, so the revision goes from 0 to 1, not to 4.
  EXPECT_EQ(document.revision, 1u);
}

// The set would succeed alone, but the erase is refused because the second t.add uses the first
// one's result. LiveUses shows that the error is the erase's, and the unchanged text shows that k
// was not left behind.
TEST(RunEditTest, TheFirstFailureIsTheResultAndTheDocumentStays) {
  Document document = lower_text(ADDS_FUNCTION);
  const std::string before = canonical(document);
  const auto add = operation_named(document, "t.add");
  const std::vector<EditCommand> commands{
      SetNamedValueCommand{add, attribute_spec("k", "1 : i32"), false},
      EraseCommand{add},
      RemoveNamedValueCommand{add, "k", false},
  };
  const auto outputs = run_edit(document, dialect::DialectRegistry::baseline(), commands);
  ASSERT_FALSE(outputs);
  EXPECT_EQ(outputs.error().kind(), semantic::EditError::Kind::LiveUses);
  EXPECT_EQ(canonical(document), before);
  EXPECT_EQ(document.revision, 0u);
}

}  // namespace
}  // namespace kavrel::testing
