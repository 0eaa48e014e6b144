/*
 * Checks where operations may be inserted, what an insert records, and when an operation may be
 * erased. Inserts check the position and the block handle at once, while terminator rules wait for
 * the commit. Erasing depends on live use counts, which have to follow earlier inserts, erases and
 * rewires in the same edit. Many checks read the editor's working copy before any commit; those
 * that commit then read the target document. After an expected failure, a test continues with a
 * new editor on the same document.
 */
#include <gtest/gtest.h>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using semantic::EditError;
using semantic::OperationSpec;
using semantic::edit::BlockPosition;
using semantic::edit::DocumentEditor;
using semantic::edit::RootPosition;

// The root list has four operations: the shared function, g, t.holder and t.root. The root
// positions below count on that number. t.holder owns one region with no block in it, which the
// erase test needs.
const std::string FUNCTION =
    std::string(ADDS_FUNCTION) + R"("func.func"() <{function_type = () -> (), sym_name = "g"}> ({
^bb0:
  "func.return"() : () -> ()
}) : () -> ()
"t.holder"() ({
}) : () -> ()
"t.root"() : () -> ()
)";

// The empty lists are operands, result types, attributes and properties, in the order of the
// struct's fields around the function type. Tests that need operands must set the function type to
// match.
OperationSpec simple(std::string name) {
  return {std::move(name), {}, {}, type_spec("() -> ()"), {}, {}};
}

semantic::BlockId entry_block(const Document& document) {
  return *document.operation(operation_named(document, "t.add"))->parent;
}

TEST(InsertTest, AnIndexEqualToTheLengthAppendsAndOnePastFails) {
  Document document = lower_text(FUNCTION);
  const semantic::BlockId entry = entry_block(document);
  DocumentEditor editor = open_editor(document);
  // Four root operations take indices 0 to 3, so 4 is the length and appends.
  const auto last = editor.insert(RootPosition{4}, simple("t.last"));
  ASSERT_TRUE(last) << error_text(last);
  EXPECT_EQ(editor.working_copy().root_operations().back(), *last);
  // The list now holds five operations: 5 would append once more, and 6 is the first index
  // refused.
  EXPECT_EQ(error_text(editor.insert(RootPosition{6}, simple("t.far"))),
            "edit position is invalid");

  // The refused insert ended the first editor. This one starts from the uncommitted document,
  // whose entry block still has four operations.
  DocumentEditor in_block = open_editor(document);
  // Index 3 is that of func.return, so the new operation takes its place and the return moves to
  // index 4.
  const auto before_return = in_block.insert(BlockPosition{entry, 3}, simple("t.mid"));
  ASSERT_TRUE(before_return);
  const auto listed = *in_block.working_copy().block_operations(entry);
  ASSERT_EQ(listed.size(), 5u);
  EXPECT_EQ(listed[3], *before_return);
  EXPECT_EQ(error_text(in_block.insert(BlockPosition{entry, 6}, simple("t.far"))),
            "edit position is invalid");
}

TEST(InsertTest, BlocksOfAnotherDocumentOrBeyondTheArenaAreRefused) {
  Document document = lower_text(FUNCTION);
  Document other = lower_text(FUNCTION);
  DocumentEditor editor = open_editor(document);
  // Both documents come from the same text, so the handle would fit by index; only its owner gives
  // it away.
  const auto foreign = editor.insert(BlockPosition{entry_block(other), 0}, simple("t.x"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().kind(), EditError::Kind::ForeignBlock);
  DocumentEditor again = open_editor(document);
  // A block index past the arena is reported as stale, unlike an operation index past the arena,
  // which has an error kind of its own.
  const semantic::BlockId beyond{document.identity_value, semantic::BlockIndex(99)};
  const auto stale = again.insert(BlockPosition{beyond, 0}, simple("t.x"));
  ASSERT_FALSE(stale);
  EXPECT_EQ(semantic::to_string(stale.error()),
            "block handle " + semantic::debug_string(beyond) + " is stale");
}

TEST(InsertTest, InsertChecksNoSchemaButCommitVerifies) {
  Document document = lower_text(FUNCTION);
  const std::string before = canonical(document);
  const semantic::BlockId entry = entry_block(document);
  // A terminator in the middle of a block, with operands its function does
  // not return.
  DocumentEditor editor = open_editor(document);
  OperationSpec early = simple("func.return");
  const auto inserted = editor.insert(BlockPosition{entry, 0}, early);
  ASSERT_TRUE(inserted) << error_text(inserted);
  const auto committed = std::move(editor).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), EditError::Kind::SemanticallyInvalid);
  EXPECT_EQ(canonical(document), before);
}

TEST(InsertTest, AnInsertedOperationIsReadableAndPrintsAfterCommit) {
  Document document = lower_text(FUNCTION);
  const semantic::BlockId entry = entry_block(document);
  const auto add = operation_named(document, "t.add");
  DocumentEditor editor = open_editor(document);
  // Position 1 lies directly after t.add, so the result used as first operand is defined before
  // its use. The operand and result types agree with the function type, which lets the commit
  // verify.
  OperationSpec spec{"t.mul",
                     {result_of(add), semantic::BlockArgument{entry, 1}},
                     {type_spec("i32")},
                     type_spec("(i32, i32) -> i32"),
                     {attribute_spec("flag", "true"), attribute_spec("n", "7 : i8")},
                     {attribute_spec("p", "\"prop\"")}};
  const auto inserted = editor.insert(BlockPosition{entry, 1}, spec);
  ASSERT_TRUE(inserted) << error_text(inserted);
  const auto committed = std::move(editor).commit();
  ASSERT_TRUE(committed) << error_text(committed);
  const std::string text = canonical(document);
  // The new result prints as %v3 although it stands second in the block, so printed value numbers
  // do not follow text order. Properties come before attributes, and the spelling 7 : i8 is
  // printed as 7:i8.
  EXPECT_NE(text.find("    %v0 = \"t.add\"(%v4, %v5) : (i32, i32) -> i32\n    %v3 = \"t.mul\"(%v0, "
                      "%v5) <{p = \"prop\"}> {flag = true, n = 7:i8} : (i32, i32) -> i32\n"),
            std::string::npos)
      << text;
  // An inserted operation has no text in the source, so its range is empty at zero and it carries
  // no location.
  EXPECT_EQ(document.operation_source_range(*inserted), (source::TextRange{0, 0}));
  EXPECT_FALSE(document.operation(*inserted)->location);
}

// Lists given out of name order are kept in name order (a repeated name
// keeps its relative place), as lowering keeps them, so the committed
// document reads back from its own text as the same document.
TEST(InsertTest, AttributesAndPropertiesAreKeptInNameOrder) {
  Document document = lower_text(FUNCTION);
  DocumentEditor editor = open_editor(document);
  OperationSpec spec = simple("t.named");
  // Upper case sorts before lower case, so Z comes first. The two entries named b keep their given
  // order, 2 before 4, which needs a stable sort; the repeated name is no error at insert.
  spec.attributes = {attribute_spec("n", "1 : i8"), attribute_spec("b", "2 : i8"),
                     attribute_spec("Z", "3 : i8"), attribute_spec("b", "4 : i8")};
  spec.properties = {attribute_spec("q", "5 : i8"), attribute_spec("p", "6 : i8")};
  const auto inserted = editor.insert(RootPosition{0}, spec);
  ASSERT_TRUE(inserted) << error_text(inserted);
  const auto listed = [&](const semantic::NamedTexts& entries) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& [name, spelling] : entries) {
      found.emplace_back(name, spelling);
    }
    return found;
  };
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // Reading the working copy without a commit shows that the insert itself orders the lists.
  const Document& copy = editor.working_copy();
  EXPECT_EQ(listed(copy.attributes(*inserted)),
            (Entries{{"Z", "3 : i8"}, {"b", "2 : i8"}, {"b", "4 : i8"}, {"n", "1 : i8"}}));
  EXPECT_EQ(listed(copy.properties(*inserted)), (Entries{{"p", "6 : i8"}, {"q", "5 : i8"}}));
}

TEST(InsertTest, ACallLikeNameRecordsItsCalleeAttribute) {
  Document document = lower_text(FUNCTION);
  DocumentEditor editor = open_editor(document);
  OperationSpec call = simple("func.call");
  call.attributes.push_back(attribute_spec("callee", "@g"));
  const auto called = editor.insert(RootPosition{0}, call);
  // Inserting at 0 again moves the call to index 1 of the root list, but its handle still
  // resolves, since handles do not depend on list position.
  const auto unknown = editor.insert(RootPosition{0}, simple("t.unknown"));
  ASSERT_TRUE(called && unknown);
  const Document& copy = editor.working_copy();
  const auto callee = copy.operation(*called)->callee_attribute;
  ASSERT_TRUE(callee);
  // What is recorded is the name of the attribute that holds the callee, not the symbol @g it
  // refers to.
  EXPECT_EQ(copy.string(*callee), "callee");
  EXPECT_FALSE(copy.operation(*unknown)->callee_attribute);
}

TEST(EraseTest, RefusesOperationsWithRegionsEvenEmptyOnes) {
  Document document = lower_text(FUNCTION);
  // A function with a body, and an operation whose one region has no block.
  for (const auto& operation :
       {operation_named(document, "func.func"), operation_named(document, "t.holder")}) {
    // The first refusal ends an editor, so reusing it would only repeat that error for t.holder
    // and test nothing.
    DocumentEditor editor = open_editor(document);
    EXPECT_EQ(error_text(editor.erase(operation)),
              "editing operations with owned regions is unsupported");
  }
}

TEST(EraseTest, LiveUsesAreRefusedUntilTheyAreMoved) {
  Document document = lower_text(FUNCTION);
  const auto add = operation_named(document, "t.add");
  const auto entry = entry_block(document);
  DocumentEditor editor = open_editor(document);
  const auto refused = editor.erase(add);
  EXPECT_EQ(error_text(refused),
            "operation " + semantic::debug_string(add) + " still has live uses");

  DocumentEditor moved = open_editor(document);
  // The count returned is the number of operands moved: the one use of the first t.add now reads
  // block argument 0. That leaves its result without users, so the erase below succeeds.
  const auto count = moved.replace_all_uses(result_of(add), semantic::BlockArgument{entry, 0});
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1u);
  ASSERT_TRUE(moved.erase(add));
  const auto committed = std::move(moved).commit();
  ASSERT_TRUE(committed) << error_text(committed);
  EXPECT_EQ(operations_named(document, "t.add").size(), 1u);
}

TEST(EraseTest, UsesByOperationsErasedEarlierDoNotCount) {
  Document document = lower_text(R"(%0 = "t.a"() : () -> i32
%1 = "t.b"() : () -> i32
%2 = "t.c"() : () -> i32
"t.d"(%2) : (i32) -> ()
"t.e"(%2, %2) : (i32, i32) -> ()
)");
  // This value has three uses: one in t.d and two in t.e, which names it twice.
  const auto c = operation_named(document, "t.c");
  DocumentEditor editor = open_editor(document);
  // Looks up the uses before anything is erased, so the erases that follow must be reflected even
  // though the use index has already been read.
  EXPECT_FALSE(editor.working_copy().uses(result_of(c)).empty());
  ASSERT_TRUE(editor.erase(operation_named(document, "t.d")));
  // Erasing an unrelated operation between the two users checks that the count of t.c is not
  // disturbed by it.
  ASSERT_TRUE(editor.erase(operation_named(document, "t.a")));
  ASSERT_TRUE(editor.erase(operation_named(document, "t.e")));
  ASSERT_TRUE(editor.erase(c)) << "the only users were erased";
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_EQ(operations_named(document, "t.b").size(), 1u);
  // Four of the five root operations are gone, which leaves t.b.
  EXPECT_EQ(document.root_operations().size(), 1u);
}

// The use counts erase relies on follow every kind of command: after a mix
// of rewires, inserts and erases, each value's count equals what the use
// index of the working copy says.
TEST(EraseTest, LiveUseCountsFollowEveryCommand) {
  Document document = lower_text(FUNCTION);
  const auto add = operation_named(document, "t.add");
  const auto second = operation_named(document, "t.add", 1);
  const auto unused = operation_named(document, "t.unused");
  const auto entry = entry_block(document);
  DocumentEditor editor = open_editor(document);
  // The first erase takes the counts.
  ASSERT_FALSE(editor.erase(add));
  DocumentEditor counted = open_editor(document);
  ASSERT_TRUE(counted.erase(unused));
  // Moves the first operand of the second t.add away from the first one, whose count drops from 1
  // to 0.
  ASSERT_TRUE(counted.rewire_operand(second, 0, semantic::BlockArgument{entry, 1}));
  OperationSpec user = simple("t.user");
  // Naming the same value twice counts as two uses, since uses are counted by operand and not by
  // operation.
  user.operands = {result_of(second), result_of(second)};
  user.function_type = type_spec("(i32, i32) -> ()");
  // With t.unused erased the block holds the two adds and the return, so index 2 lies after the
  // value's definition and before the terminator.
  const auto inserted = counted.insert(BlockPosition{entry, 2}, user);
  ASSERT_TRUE(inserted);
  // %0 lost its only use: it can go now; %1 gained two.
  ASSERT_TRUE(counted.erase(add));
  EXPECT_EQ(error_text(counted.erase(second)),
            "operation " + semantic::debug_string(second) + " still has live uses");
}

}  // namespace
}  // namespace kavrel::testing
