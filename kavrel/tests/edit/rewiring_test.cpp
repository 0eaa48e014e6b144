/*
 * Checks how a DocumentEditor makes operations read other values: one operand, one successor
 * argument, or every use of a value at once. The tests lower the same small function, open an
 * editor on it, apply edits and then look at the error text, the editor's working copy or the
 * document after commit. Some mistakes are refused by the edit call itself, while others pass it
 * and are reported when commit verifies the result. The later tests use hybrid retention and
 * follow two sets of marks, dirty_operations and renamed_operations, from the working copy into
 * the committed document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "edit_fixture.hpp"

namespace kavrel::testing {
namespace {

using semantic::BlockArgument;
using semantic::EditError;
using semantic::edit::DocumentEditor;

// The use counts below depend on this text. `%a` is read by t.op and t.bad, `%0` by the branch
// alone, and the results of t.wide and t.bad by nobody. `%a` and `%b` differ in type, so swapping
// them gives a type mismatch, and t.op stands before t.bad, which the dominance test needs.
constexpr std::string_view FLOW = R"("builtin.module"() ({
^bb0:
"func.func"() <{function_type = (i32, i64) -> i32, sym_name = "f"}> ({
^bb1(%a: i32, %b: i64):
  %0 = "t.op"(%a) : (i32) -> i32
  %1 = "t.wide"(%b) : (i64) -> i64
  %2 = "t.bad"(%a) {x} : (i32) -> i32
  "cf.br"()[^bb2 : (%0 : i32)] : () -> ()
^bb2(%n: i32):
  %3 = "func.call"(%n, %b) <{callee = @f}> : (i32, i64) -> i32
  "func.return"(%3) : (i32) -> ()
}) : () -> ()
}) : () -> ()
)";

// Members are initialized in the order they are declared, so document has to stay first: the
// lookups after it search it. The handles belong to that document, and a test that assigns another
// one must look them up again.
struct Flow {
  Document document = lower_text(FLOW);
  semantic::OperationId op = operation_named(document, "t.op");
  semantic::OperationId wide = operation_named(document, "t.wide");
  semantic::OperationId branch = operation_named(document, "cf.br");
  semantic::OperationId call = operation_named(document, "func.call");
  semantic::BlockId entry = *document.operation(op)->parent;
};

// The same mistake, an i64 value put where i32 is read, is caught at two different moments. For
// t.op the edit call refuses it; for func.call the edit call succeeds and commit fails.
TEST(RewireOperandTest, TypesAreCheckedOnlyWithoutADescriptor) {
  Flow f;
  DocumentEditor editor = open_editor(f.document);
  // t.op has no descriptor: its stored function type wants i32.
  EXPECT_EQ(error_text(editor.rewire_operand(f.op, 0, BlockArgument{f.entry, 1})),
            "edited value has an incompatible type");
  // A second editor starts from f.document again, so the refused edit above has no part in this
  // commit.
  DocumentEditor described = open_editor(f.document);
  // func.call has one under the baseline registry: verification judges it.
  ASSERT_TRUE(described.rewire_operand(f.call, 0, semantic::OperationResult{f.wide, 0}));
  // commit is called on an rvalue, so the editor is given up here and must not be used afterwards.
  const auto committed = std::move(described).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), EditError::Kind::SemanticallyInvalid);
}

// The operand's type is looked up in the stored function type. When that is not a function type
// there is no operand type to compare with, and even `%a`, which t.op already reads, is refused.
TEST(RewireOperandTest, ANonFunctionStoredTypeAcceptsNoValue) {
  Flow f;
  // The record is changed directly and before the editor is opened, so that the editor starts from
  // the altered type. t.op's function type becomes the type of `%a`, a plain i32.
  auto& record = f.document.operations[f.op.index.index()];
  record.function_type =
      *f.document.value_type_id(semantic::ValueReference(BlockArgument{f.entry, 0}));
  DocumentEditor editor = open_editor(f.document);
  EXPECT_EQ(error_text(editor.rewire_operand(f.op, 0, BlockArgument{f.entry, 0})),
            "edited value has an incompatible type");
}

// t.op has one operand, so index 1 is the first invalid one. With a good value the index is
// reported; with a stale value and the same bad index the value is reported, which shows the order
// of the two checks.
TEST(RewireOperandTest, IndicesAreCheckedAfterTheValue) {
  Flow f;
  DocumentEditor editor = open_editor(f.document);
  EXPECT_EQ(error_text(editor.rewire_operand(f.op, 1, BlockArgument{f.entry, 0})),
            "operand index is invalid");
  // Owner and slot are those of t.wide and only the generation differs, so the handle is judged
  // stale and not foreign or out of range.
  const semantic::OperationResult stale{{f.wide.owner, f.wide.index, f.wide.generation + 77}, 0};
  DocumentEditor again = open_editor(f.document);
  const auto rewired = again.rewire_operand(f.op, 1, stale);
  ASSERT_FALSE(rewired);
  EXPECT_EQ(rewired.error().kind(), EditError::Kind::StaleValue);
}

// Unlike the operand of func.call above, a successor argument of another type is refused by the
// edit call and does not wait for commit. The type it must match is that of the target block's
// argument, here `%n : i32`.
TEST(RewireSuccessorArgumentTest, IndicesAndTypesAreAlwaysChecked) {
  Flow f;
  const BlockArgument a{f.entry, 0};
  const BlockArgument b{f.entry, 1};
  struct Case {
    const char* name;
    std::uint64_t successor;
    std::uint64_t argument;
    semantic::ValueId value;
    std::string text;
  };
  // The branch has one successor with one argument, so 1 is the first invalid index for both. The
  // third row offers `%b`, an i64, for the i32 argument. The last row shows that `%a` passes with
  // index 0 in both places, so the refusals above it come from the one thing each row changes.
  const std::vector<Case> cases{
      {"successor equal to the count", 1, 0, a, "successor index is invalid"},
      {"argument equal to the count", 0, 1, a, "successor argument index is invalid"},
      {"another type than the block argument", 0, 0, b, "edited value has an incompatible type"},
      {"a matching value", 0, 0, a, "<success>"},
  };
  // Each row opens its own editor, so no row sees the edit of another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentEditor editor = open_editor(f.document);
    EXPECT_EQ(
        error_text(editor.rewire_successor_argument(f.branch, c.successor, c.argument, c.value)),
        c.text);
  }
  // The successor index is checked before the value.
  DocumentEditor editor = open_editor(f.document);
  // The value has a foreign owner and the successor index 4 is out of range too. The index error
  // wins, the reverse of rewire_operand, which looks at the value first.
  const semantic::OperationResult foreign{{semantic::U128::from_words(9, 9), f.op.index, 1}, 0};
  EXPECT_EQ(error_text(editor.rewire_successor_argument(f.branch, 4, 0, foreign)),
            "successor index is invalid");
}

TEST(RewireSuccessorArgumentTest, TheRewiredEdgeCommits) {
  Flow f;
  DocumentEditor editor = open_editor(f.document);
  // The branch passed `%0` and now passes `%a`. Both are i32 and `%a` is an argument of the
  // branch's own block, so verification accepts the edge.
  ASSERT_TRUE(editor.rewire_successor_argument(f.branch, 0, 0, BlockArgument{f.entry, 0}));
  const auto committed = std::move(editor).commit();
  ASSERT_TRUE(committed) << error_text(committed);
  // The text is taken from f.document, not from the editor, so this also shows that commit carried
  // the edit back.
  EXPECT_NE(canonical(f.document).find("\"cf.br\"(%v4) [^bb2] : (i32) -> ()"), std::string::npos)
      << canonical(f.document);
}

// Both handles are resolved before the types are compared, the source first. When neither
// resolves, the error therefore names the source.
TEST(ReplaceAllUsesTest, ValuesWithNeitherOneOrBothResolvable) {
  Flow f;
  const semantic::OperationResult op{f.op, 0};
  const BlockArgument a{f.entry, 0};
  const BlockArgument b{f.entry, 1};
  // Two ways to fail to resolve: this handle has the right slot with a wrong generation and is
  // called stale, while argument 9 of a block with two arguments is called invalid.
  const semantic::OperationResult stale{{f.op.owner, f.op.index, f.op.generation + 5}, 0};
  const BlockArgument missing{f.entry, 9};
  struct Case {
    const char* name;
    semantic::ValueId from;
    semantic::ValueId to;
    std::string text;
  };
  const std::vector<Case> cases{
      {"neither", stale, missing,
       "value handle " + semantic::debug_string(semantic::ValueId(stale)) + " is stale"},
      {"only the source", op, missing,
       "value handle " + semantic::debug_string(semantic::ValueId(missing)) + " is invalid"},
      {"only the target", stale, a,
       "value handle " + semantic::debug_string(semantic::ValueId(stale)) + " is stale"},
      {"both, of other types", op, b, "edited value has an incompatible type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentEditor editor = open_editor(f.document);
    EXPECT_EQ(error_text(editor.replace_all_uses(c.from, c.to)), c.text);
  }
  DocumentEditor editor = open_editor(f.document);
  // The only reader of t.op's result is the successor argument of cf.br, so the count of 1 shows
  // that successor arguments are counted as uses along with operands.
  const auto count = editor.replace_all_uses(op, a);
  ASSERT_TRUE(count) << error_text(count);
  EXPECT_EQ(*count, 1u);
  const auto committed = std::move(editor).commit();
  ASSERT_TRUE(committed) << error_text(committed);
  EXPECT_TRUE(f.document.uses(op).empty());
}

// Replacing a value by itself is not cut short: `%a` still counts 2 uses, one in t.op and one in
// t.bad. With no uses the call succeeds with 0 and leaves both dirty sets empty.
TEST(ReplaceAllUsesTest, SelfReplacementCountsEveryUseAndUnusedValuesChangeNothing) {
  Document document = lower_text(FLOW, RetentionMode::Hybrid);
  const BlockArgument a{*document.operation(operation_named(document, "t.op"))->parent, 0};
  DocumentEditor editor = open_editor(document);
  const auto self = editor.replace_all_uses(a, a);
  ASSERT_TRUE(self);
  EXPECT_EQ(*self, 2u);
  // The first editor is never committed, so its marks stay in its own working copy and cannot make
  // the checks on this one fail.
  DocumentEditor unused = open_editor(document);
  const semantic::OperationResult bad{operation_named(document, "t.bad"), 0};
  const auto none = unused.replace_all_uses(bad, bad);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_TRUE(unused.working_copy().dirty_blocks.empty());
  EXPECT_TRUE(unused.working_copy().dirty_operations.empty());
}

// The types agree, so the edit call has nothing to refuse. Afterwards t.op reads a result defined
// later in its block and t.bad reads its own, which commit reports as SemanticallyInvalid. The
// text taken before must still match, since a failed commit leaves the document as it was.
TEST(ReplaceAllUsesTest, AValueThatDoesNotDominateFailsAtCommit) {
  Flow f;
  const std::string before = canonical(f.document);
  DocumentEditor editor = open_editor(f.document);
  const semantic::OperationResult bad{operation_named(f.document, "t.bad"), 0};
  const auto count = editor.replace_all_uses(BlockArgument{f.entry, 0}, bad);
  ASSERT_TRUE(count);
  const auto committed = std::move(editor).commit();
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), EditError::Kind::SemanticallyInvalid);
  EXPECT_EQ(canonical(f.document), before);
}

TEST(ReplaceAllUsesTest, HybridRetentionMarksTheUsersNotTheirBlocks) {
  Document document = lower_text(FLOW, RetentionMode::Hybrid);
  const auto op = operation_named(document, "t.op");
  const auto bad = operation_named(document, "t.bad");
  const auto wide = operation_named(document, "t.wide");
  const auto entry = *document.operation(op)->parent;
  DocumentEditor editor = open_editor(document);
  // The operations read the same values as before, yet they are marked: the marks follow the uses
  // that were rewritten, not whether the value changed.
  ASSERT_TRUE(editor.replace_all_uses(BlockArgument{entry, 0}, BlockArgument{entry, 0}));
  const Document& copy = editor.working_copy();
  // `%a` is read by t.op and t.bad, not by t.wide beside them.
  EXPECT_EQ(copy.dirty_operations, (std::unordered_set<semantic::OperationId>{op, bad}));
  EXPECT_FALSE(copy.dirty_operations.contains(wide));
  EXPECT_TRUE(copy.dirty_blocks.empty());
}

TEST(RewireOperandTest, HybridRetentionMarksTheOperationNotItsBlock) {
  Document document = lower_text(FLOW, RetentionMode::Hybrid);
  const auto op = operation_named(document, "t.op");
  const auto bad = operation_named(document, "t.bad");
  const auto branch = operation_named(document, "cf.br");
  const auto entry = *document.operation(op)->parent;
  DocumentEditor editor = open_editor(document);
  // Valid at commit because t.op comes before t.bad in the block and both values are i32.
  ASSERT_TRUE(editor.rewire_operand(bad, 0, semantic::OperationResult{op, 0}));
  ASSERT_TRUE(editor.rewire_successor_argument(branch, 0, 0, BlockArgument{entry, 0}));
  ASSERT_TRUE(std::move(editor).commit());
  // Read from the document after commit, so the marks outlive the editor.
  EXPECT_EQ(document.dirty_operations, (std::unordered_set<semantic::OperationId>{bad, branch}));
  EXPECT_TRUE(document.dirty_blocks.empty());
}

// Under hybrid retention an operation whose only change is which values it
// reads, each of the type of the one it read before, keeps its text but for
// their names; any other change has its own text written anew.
TEST(RewiringMarksTest, ReadingAValueOfTheSameTypeOnlyRenames) {
  struct Case {
    std::string_view name;
    std::function<void(const Flow&, DocumentEditor&)> edit;
    // Operations expected in dirty_operations, by name and in no particular order.
    std::vector<std::string_view> dirty;
    // Operations expected in renamed_operations. In each row these are also in dirty: the set
    // narrows the dirty mark to a change of names and does not replace it.
    std::vector<std::string_view> renamed;
  };
  const auto argument = [](const Flow& f, std::uint32_t position) {
    return BlockArgument{f.entry, position};
  };
  const Case cases[] = {
      {"every use of a value replaced by itself",
       [&](const Flow& f, DocumentEditor& e) {
         ASSERT_TRUE(e.replace_all_uses(argument(f, 0), argument(f, 0)));
       },
       {"t.op", "t.bad"},
       {"t.op", "t.bad"}},
      {"an operand rewired to another value of its type",
       [](const Flow& f, DocumentEditor& e) {
         ASSERT_TRUE(e.rewire_operand(operation_named(f.document, "t.bad"), 0,
                                      semantic::OperationResult{f.op, 0}));
       },
       {"t.bad"},
       {"t.bad"}},
      {"a successor argument rewired to another value of its type",
       [&](const Flow& f, DocumentEditor& e) {
         ASSERT_TRUE(e.rewire_successor_argument(f.branch, 0, 0, argument(f, 0)));
       },
       {"cf.br"},
       {"cf.br"}},
      {"an operand rewired to a value of another type",
       [&](const Flow& f, DocumentEditor& e) {
         // The first operand of the call was `%n`, an i32, and becomes `%b`, an i64. The operation
         // is dirty, but its change is more than a rename.
         ASSERT_TRUE(e.rewire_operand(f.call, 0, argument(f, 1)));
       },
       {"func.call"},
       {}},
      {"an attribute set, then an operand rewired",
       [&](const Flow& f, DocumentEditor& e) {
         ASSERT_TRUE(e.set_attribute(f.op, attribute_spec("k", "1 : i32")));
         // t.op already has a new attribute, so this later rename must not put it among the
         // renamed operations. t.bad had no other change and does become one.
         ASSERT_TRUE(e.replace_all_uses(argument(f, 0), argument(f, 0)));
       },
       {"t.op", "t.bad"},
       {"t.bad"}},
      {"an operand rewired, then an attribute set",
       [&](const Flow& f, DocumentEditor& e) {
         ASSERT_TRUE(e.replace_all_uses(argument(f, 0), argument(f, 0)));
         // The reverse order: both users were renamed first, and taking `x` away from t.bad must
         // drop it from the renamed set again.
         ASSERT_TRUE(e.remove_attribute(operation_named(f.document, "t.bad"), "x"));
       },
       {"t.op", "t.bad"},
       {"t.op"}},
      {"an operand rewired to another type, then back to a value of the first",
       [&](const Flow& f, DocumentEditor& e) {
         ASSERT_TRUE(e.rewire_operand(f.call, 0, argument(f, 1)));
         // Going back to an i32 value does not bring the rename mark back. Types along the way
         // count, not just the first and the last.
         ASSERT_TRUE(e.rewire_operand(f.call, 0, argument(f, 0)));
       },
       {"func.call"},
       {}},
  };
  const auto names = [](const Document& d, const std::unordered_set<semantic::OperationId>& set) {
    std::vector<std::string_view> found;
    for (const semantic::OperationId& id : set) {
      found.push_back(*d.operation_name(id));
    }
    // An unordered_set has no fixed order, so both sides are sorted by name before they are
    // compared.
    std::ranges::sort(found);
    return found;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flow f;
    // Flow lowers without asking for hybrid retention, so the document is replaced here and the
    // handles are looked up again. f.wide is not among them; a case that wants it must have it
    // refreshed here as well.
    f.document = lower_text(FLOW, RetentionMode::Hybrid);
    f.op = operation_named(f.document, "t.op");
    f.branch = operation_named(f.document, "cf.br");
    f.call = operation_named(f.document, "func.call");
    f.entry = *f.document.operation(f.op)->parent;
    DocumentEditor editor = open_editor(f.document);
    c.edit(f, editor);
    std::vector<std::string_view> dirty = c.dirty;
    std::vector<std::string_view> renamed = c.renamed;
    std::ranges::sort(dirty);
    std::ranges::sort(renamed);
    EXPECT_EQ(names(f.document, editor.working_copy().dirty_operations), dirty);
    EXPECT_EQ(names(f.document, editor.working_copy().renamed_operations), renamed);
  }
}

TEST(RewiringMarksTest, UsersOfARetypedResultAreWrittenAnew) {
  Document document = lower_text(FLOW, RetentionMode::Hybrid);
  const auto op = operation_named(document, "t.op");
  const auto bad = operation_named(document, "t.bad");
  DocumentEditor editor = open_editor(document);
  ASSERT_TRUE(editor.replace_all_uses(semantic::OperationResult{op, 0},
                                      semantic::OperationResult{op, 0}));
  // The result becomes i64 while the operand stays i32. Nobody reads the result, so no user ends
  // up with a mismatched type at commit.
  ASSERT_TRUE(editor.replace_result_types(bad, {type_spec("i64")}));
  ASSERT_TRUE(std::move(editor).commit());
  // The branch reads the result of t.op, whose type stayed; nobody reads
  // t.bad's.
  EXPECT_TRUE(document.renamed_operations.contains(operation_named(document, "cf.br")));
  // Changing a result type is no rename, so t.bad is dirty without being renamed, while cf.br
  // above is renamed because t.op's result was replaced by itself.
  EXPECT_FALSE(document.renamed_operations.contains(bad));
  EXPECT_TRUE(document.dirty_operations.contains(bad));
}

}  // namespace
}  // namespace kavrel::testing
