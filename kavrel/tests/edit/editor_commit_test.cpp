/*
 * Checks what opening, failing and committing an edit do to a document, its handles and its
 * retained source. Source text is lowered to a document, an editor opened on it applies commands
 * to a working copy, and commit verifies that copy before the target takes it over. Until a commit
 * succeeds, the target keeps its text and revision. The first failing command ends an editor, so a
 * test that needs another outcome opens a new one. Operation handles carry an owner, an index and
 * a generation, and the tests change one of these at a time to tell the error kinds apart.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using semantic::EditError;
using semantic::edit::BlockPosition;
using semantic::edit::DocumentEditor;
using semantic::edit::RootPosition;

// Adds one operation at root level after the shared function, so that tests can change an
// attribute (tag, from 1 to 2) without touching the function's block.
const std::string FUNCTION = std::string(ADDS_FUNCTION) + R"("t.root"() {tag = 1 : i32} : () -> ()
)";

TEST(DocumentEditorTest, OpeningAnIncompleteDocumentFails) {
  auto parsed = parse_input(std::string_view("\"t.use\"(%missing) : (i32) -> ()\n"));
  ASSERT_TRUE(parsed);
  // No operation defines %missing, yet lowering still yields a document and only marks it as not
  // semantically complete. The refusal therefore has to come from opening the editor.
  auto lowered = semantic::lowering::lower_with_registry(*parsed, true, RetentionMode::Semantic,
                                                         dialect::DialectRegistry::core());
  ASSERT_TRUE(lowered.document);
  ASSERT_FALSE(lowered.document->semantically_complete);
  auto editor = DocumentEditor::open(*lowered.document, dialect::DialectRegistry::core());
  ASSERT_FALSE(editor);
  EXPECT_EQ(semantic::to_string(editor.error()), "cannot edit an incomplete document");
}

TEST(DocumentEditorTest, AnEmptyEditCommitsWithTheNextRevisionAndEmptyCaches) {
  Document document = lower_text(FUNCTION);
  const std::string before = canonical(document);
  const auto add = operation_named(document, "t.add");
  // Asking for uses before the edit ensures the use index has entries; otherwise the zero after
  // the commit would prove nothing.
  ASSERT_EQ(document.uses(result_of(add)).size(), 1u);
  ASSERT_GT(document.statistics().use_index_entries, 0u);
  const std::uint64_t revision = document.revision;

  DocumentEditor editor = open_editor(document);
  // Commit is called on an rvalue because it ends the editor; it is not used again afterwards.
  ASSERT_TRUE(std::move(editor).commit());

  EXPECT_EQ(document.revision, revision + 1);
  EXPECT_EQ(document.statistics().use_index_entries, 0u);
  // Slots and generations carry over a commit, so a handle taken before the edit still resolves to
  // the same operation.
  EXPECT_NE(document.operation(add), nullptr);
  EXPECT_EQ(canonical(document), before);
}

TEST(DocumentEditorTest, AFailedCommandEndsTheEditAndCanNeverBeCommitted) {
  Document document = lower_text(FUNCTION);
  const std::string before = canonical(document);
  const auto add = operation_named(document, "t.add");
  const auto root = operation_named(document, "t.root");

  DocumentEditor editor = open_editor(document);
  // This command succeeds on purpose: the unchanged text at the end then shows that work done
  // before the failure is dropped with the rest of the edit.
  ASSERT_TRUE(editor.set_attribute(root, attribute_spec("tag", "2 : i32")));
  // The result of the first t.add still has one use, so erasing it is refused with LiveUses.
  const auto erased = editor.erase(add);
  ASSERT_FALSE(erased);
  EXPECT_EQ(erased.error().kind(), EditError::Kind::LiveUses);
  // Every later command, however valid, answers the first failure.
  const auto later = editor.set_attribute(root, attribute_spec("tag", "3 : i32"));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), erased.error());
  ASSERT_TRUE(editor.failure());
  const auto committed = std::move(editor).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error(), erased.error());
  EXPECT_EQ(canonical(document), before);
  EXPECT_EQ(document.revision, 0u);
}

TEST(DocumentEditorTest, ACommitThatFailsVerificationLeavesTheTargetUnchanged) {
  Document document = lower_text(FUNCTION);
  const std::string before = canonical(document);
  const auto terminator = operation_named(document, "func.return");
  const auto entry = *document.operation(terminator)->parent;
  DocumentEditor editor = open_editor(document);
  // An operation after the return leaves the terminator short of its
  // block's end.
  semantic::OperationSpec spec{"t.after", {}, {}, type_spec("() -> ()"), {}, {}};
  // The block holds four operations, so index 4 equals its length and appends after func.return.
  // The insert itself is accepted; only the commit verifies where terminators stand.
  ASSERT_TRUE(editor.insert(BlockPosition{entry, 4}, spec));
  const auto committed = std::move(editor).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), EditError::Kind::SemanticallyInvalid);
  // Only the start and the end of the message are compared, which leaves the text between them
  // free to change.
  EXPECT_TRUE(error_text(committed).starts_with("edited document is semantically invalid: "));
  EXPECT_TRUE(
      error_text(committed).ends_with("terminator must be the final operation in its block"));
  EXPECT_EQ(canonical(document), before);
  EXPECT_EQ(document.revision, 0u);
  EXPECT_NE(document.operation(terminator), nullptr);
}

TEST(DocumentEditorTest, AReusedSlotKeepsItsIndexWithANewGeneration) {
  Document document = lower_text(FUNCTION);
  const auto unused = operation_named(document, "t.unused");
  const auto entry = *document.operation(unused)->parent;
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.erase(unused));
  semantic::OperationSpec spec{"t.new", {}, {}, type_spec("() -> ()"), {}, {}};
  const auto inserted = editor.insert(BlockPosition{entry, 0}, spec);
  ASSERT_TRUE(inserted) << error_text(inserted);
  // Erasing frees the slot and the next insert takes it again. The changed generation keeps the
  // old handle from resolving to the new operation that now sits at the same index.
  EXPECT_EQ(inserted->index, unused.index);
  EXPECT_NE(inserted->generation, unused.generation);
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_EQ(document.operation(unused), nullptr);
  EXPECT_EQ(document.operation_name(*inserted), "t.new");
  // The plain lookup only gives null for an old handle, while this check also says why: the slot
  // exists but its generation has moved on.
  auto check = document.check_operation(unused);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind(), EditError::Kind::StaleOperation);
}

TEST(DocumentEditorTest, TheOperationHandleCheckTellsForeignStaleAndInvalid) {
  Document document = lower_text(FUNCTION);
  Document other = lower_text(FUNCTION);
  const auto add = operation_named(document, "t.add");
  const semantic::OperationId foreign = operation_named(other, "t.add");
  // Owner and index are those of a live operation, so the generation alone makes this handle
  // stale.
  const semantic::OperationId stale{add.owner, add.index, add.generation + 1000};
  // The generation is borrowed from a real slot, so the index, far beyond this small document's
  // arena, is the only thing wrong. That gives InvalidOperation rather than StaleOperation.
  const semantic::OperationId beyond{add.owner, semantic::OperationIndex(4000),
                                     document.operation_generations.front()};
  struct Case {
    const char* name;
    semantic::OperationId operation;
    EditError::Kind kind;
  };
  for (const Case& c : {Case{"foreign", foreign, EditError::Kind::ForeignOperation},
                        Case{"stale", stale, EditError::Kind::StaleOperation},
                        Case{"beyond the arena", beyond, EditError::Kind::InvalidOperation}}) {
    // A new editor for each case, since one that has failed would answer with the first case's
    // error.
    DocumentEditor editor = open_editor(document);
    const auto removed = editor.remove_attribute(c.operation, "tag");
    ASSERT_FALSE(removed) << c.name;
    EXPECT_EQ(removed.error().kind(), c.kind) << c.name;
  }
}

TEST(DocumentEditorTest, HybridRetentionMarksTheChangedOperationsOnly) {
  Document document = lower_text(FUNCTION, RetentionMode::Hybrid);
  const auto root = operation_named(document, "t.root");
  const auto add = operation_named(document, "t.add");
  const auto second = operation_named(document, "t.add", 1);
  const auto entry = *document.operation(add)->parent;
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(root, attribute_spec("tag", "2 : i32")));
  ASSERT_TRUE(editor.set_attribute(second, attribute_spec("note", "\"x\"")));
  // The mark is already set in the working copy when the command returns, not first at commit.
  EXPECT_TRUE(editor.working_copy().dirty_operations.contains(second));
  ASSERT_TRUE(editor.rewire_operand(second, 1, semantic::BlockArgument{entry, 0}));
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_EQ(document.retention, RetentionMode::Hybrid);
  // The rewired operation is the only text that names its operands: the
  // rest of its block keeps the source's lines.
  EXPECT_EQ(document.dirty_operations, (std::unordered_set<semantic::OperationId>{root, second}));
  // Attribute changes and rewires leave the order of operations in a block alone, so no block has
  // to be marked as a whole.
  EXPECT_TRUE(document.dirty_blocks.empty());
}

// Runs the same kinds of command as the hybrid case. With semantic retention both dirty sets stay
// empty after the commit.
TEST(DocumentEditorTest, SemanticRetentionMarksNothing) {
  Document document = lower_text(FUNCTION, RetentionMode::Semantic);
  const auto second = operation_named(document, "t.add", 1);
  const auto entry = *document.operation(second)->parent;
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.set_attribute(second, attribute_spec("note", "\"x\"")));
  ASSERT_TRUE(editor.rewire_operand(second, 1, semantic::BlockArgument{entry, 0}));
  ASSERT_TRUE(std::move(editor).commit());
  EXPECT_TRUE(document.dirty_operations.empty());
  EXPECT_TRUE(document.dirty_blocks.empty());
}

TEST(DocumentEditorTest, StructuralCommandsEndHybridRetention) {
  // Erasing changes the list of operations itself, which per-operation marks do not cover. Both
  // modes that keep source therefore fall back to Semantic, and the source and syntax tree are
  // released.
  for (const RetentionMode mode : {RetentionMode::Hybrid, RetentionMode::Syntax}) {
    Document document = lower_text(FUNCTION, mode);
    DocumentEditor editor = open_editor(document);
    ASSERT_TRUE(editor.erase(operation_named(document, "t.unused")));
    ASSERT_TRUE(std::move(editor).commit());
    EXPECT_EQ(document.retention, RetentionMode::Semantic);
    EXPECT_FALSE(document.retained_source);
    EXPECT_FALSE(document.syntax_tree);
    EXPECT_TRUE(document.dirty_operations.empty());
    EXPECT_TRUE(document.dirty_blocks.empty());
    EXPECT_EQ(canonical(document).find("t.unused"), std::string::npos);
  }
}

TEST(DocumentEditorTest, AValueOfAnOperationErasedEarlierInTheEditIsStale) {
  Document document = lower_text(FUNCTION);
  const auto unused = operation_named(document, "t.unused");
  const auto second = operation_named(document, "t.add", 1);
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.erase(unused));
  // The result was valid when the edit began; it is stale only because this same edit erased its
  // operation, so values are checked against the working copy and not the target.
  const auto rewired = editor.rewire_operand(second, 0, result_of(unused));
  ASSERT_FALSE(rewired);
  EXPECT_EQ(rewired.error().kind(), EditError::Kind::StaleValue);
  // The first edit was never committed, so t.unused is still alive here. Result number 1 is past
  // the results it has, which is an invalid value and not a stale one.
  DocumentEditor again = open_editor(document);
  const auto invalid = again.rewire_operand(second, 0, result_of(unused, 1));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind(), EditError::Kind::InvalidValue);
}

}  // namespace
}  // namespace kavrel::testing
