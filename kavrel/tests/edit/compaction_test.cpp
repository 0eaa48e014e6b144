/*
 * Checks that compacting an editor's pools reclaims superseded or orphaned list entries and
 * changes nothing else a caller can see. Each test lowers a small document, opens an editor on it
 * and calls compact_pools, which returns a count of entries. Two of the tests first compact
 * through a second, uncommitted editor on the same document; that baseline is subtracted so the
 * expected number covers the edit alone.
 */
#include <gtest/gtest.h>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using semantic::edit::DocumentEditor;

constexpr std::string_view OPERATIONS =
    R"("t.root"() {a = 1 : i32, b = 2 : i32, c = 3 : i32} : () -> ()
"func.func"() <{function_type = (i32) -> i32, sym_name = "f"}> ({
^bb0(%x: i32):
  %0 = "t.def"(%x, %x) <{p = 1}> {q = 2} : (i32, i32) -> i32
  "cf.br"()[^bb1 : (%0 : i32)] : () -> ()
^bb1(%y: i32):
  "func.return"(%y) : (i32) -> ()
}) : () -> ()
)";

TEST(CompactionTest, ASecondCompactionReclaimsNothing) {
  Document document = lower_text(OPERATIONS);
  DocumentEditor editor = open_editor(document);
  const auto first = editor.compact_pools();
  const auto second = editor.compact_pools();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, 0u);
}

// Setting b writes the three-entry list of t.root again, with b = 5 in place of 2. The old copy of
// a, b and c becomes garbage, hence baseline + 3, although one value changed.
TEST(CompactionTest, ASupersededListIsReclaimed) {
  Document document = lower_text(OPERATIONS);
  const auto root = operation_named(document, "t.root");
  DocumentEditor plain = open_editor(document);
  const std::uint64_t baseline = *plain.compact_pools();
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(root, attribute_spec("b", "5 : i32")));
  EXPECT_EQ(*editor.compact_pools(), baseline + 3);
}

TEST(CompactionTest, AnErasedOperationsListsAreReclaimedAndItsSlotStays) {
  Document document = lower_text(R"(%0 = "t.def"() <{p = 1}> {q = 2, r = 3} : () -> i32
%1:2 = "t.gone"(%0, %0) <{p = 1}> {q = 2} : (i32, i32) -> (i32, i64)
)");
  const auto gone = operation_named(document, "t.gone");
  DocumentEditor plain = open_editor(document);
  const std::uint64_t baseline = *plain.compact_pools();
  DocumentEditor editor = open_editor(document);
  const std::size_t slots = document.operations.size();
  ASSERT_TRUE(editor.erase(gone));
  // Two operands, two results, one attribute, one property, and the root
  // list's older copy of two entries.
  EXPECT_EQ(*editor.compact_pools(), baseline + 2 + 2 + 1 + 1 + 2);
  // The slot of an erased operation is kept, so the operation count matches the one taken before
  // the erase.
  EXPECT_EQ(editor.working_copy().operations.size(), slots);
}

TEST(CompactionTest, HandlesDirtySetsRetentionAndTextStay) {
  Document document = lower_text(OPERATIONS, RetentionMode::Hybrid);
  const auto def = operation_named(document, "t.def");
  const auto root = operation_named(document, "t.root");
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(root, attribute_spec("a", "7 : i32")));
  // Argument 0 of the parent block is %x, which operand 1 already holds. The text does not change,
  // yet the operation must still appear in renamed_operations below.
  ASSERT_TRUE(
      editor.rewire_operand(def, 1, semantic::BlockArgument{*document.operation(def)->parent, 0}));
  // Taken after both edits, so it holds a = 7; the sets below are copies, which compaction cannot
  // alter.
  const std::string before = canonical(editor.working_copy());
  const auto dirty_operations = editor.working_copy().dirty_operations;
  const auto dirty_blocks = editor.working_copy().dirty_blocks;
  const auto renamed = editor.working_copy().renamed_operations;
  const auto reannotated = editor.working_copy().reannotated_operations;
  ASSERT_TRUE(editor.compact_pools());
  const Document& copy = editor.working_copy();
  EXPECT_EQ(canonical(copy), before);
  EXPECT_EQ(copy.dirty_operations, dirty_operations);
  EXPECT_EQ(copy.dirty_blocks, dirty_blocks);
  EXPECT_EQ(copy.renamed_operations, renamed);
  EXPECT_EQ(renamed, (std::unordered_set<semantic::OperationId>{def}));
  EXPECT_EQ(copy.reannotated_operations, reannotated);
  EXPECT_TRUE(reannotated.contains(root));
  EXPECT_EQ(copy.retention, RetentionMode::Hybrid);
  EXPECT_NE(copy.operation(def), nullptr);
  const auto committed = std::move(editor).commit();
  ASSERT_TRUE(committed) << error_text(committed);
  EXPECT_EQ(canonical(document), before);
}

}  // namespace
}  // namespace kavrel::testing
