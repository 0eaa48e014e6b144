// The use index: every operand and successor argument that reads a value,
// in arena order, built once per revision; handles that do not check out
// find nothing, and the checked form says why.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

// func.func { ^entry(i32): %c = test.def; test.use(%c, %c) [^exit(%c)];
// test.other(%c, unresolved)  ^exit(i32): test.end(^entry's argument) }
struct Uses {
  Document document;
  OperationId def, user, other, end;
  BlockId entry, exit;
};

Uses make_uses() {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const DiagnosticId unresolved = b.diagnostic("use of undefined value");
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const BlockId entry = b.add_block(b.region(func), {i32});
  const BlockId exit = b.add_block(b.region(func), {i32});
  const OperationId def = b.append(entry, "test.def", OpParts().results({i32}));
  const ValueReference c = b.result(def);
  const OperationId user =
      b.append(entry, "test.use", OpParts().operands({c, c}).successor(exit, {c}));
  const OperationId other = b.append(
      entry, "test.other", OpParts().operands({c, ValueReference::unresolved(unresolved)}));
  const OperationId end = b.append(exit, "test.end", OpParts().operands({b.argument(entry)}));
  return {std::move(b).finish(), def, user, other, end, entry, exit};
}

TEST(UseIndexTest, OperandsBeforeSuccessorArgumentsUsersInArenaOrder) {
  const Uses u = make_uses();
  const std::vector<UseSite> expected = {
      UseSite::operand(u.user, 0),
      UseSite::operand(u.user, 1),
      UseSite::successor_argument(u.user, 0, 0),
      UseSite::operand(u.other, 0),
  };
  EXPECT_EQ(u.document.uses(OperationResult{u.def, 0}), expected);
  EXPECT_EQ(u.document.uses(BlockArgument{u.entry, 0}),
            std::vector<UseSite>{UseSite::operand(u.end, 0)});
  EXPECT_TRUE(u.document.uses(BlockArgument{u.exit, 0}).empty());
}

TEST(UseIndexTest, ErasedUsersAreNotReported) {
  Uses u = make_uses();
  u.document.operation_live[u.user.index.index()] = 0;
  ++u.document.revision;
  EXPECT_EQ(u.document.uses(OperationResult{u.def, 0}),
            std::vector<UseSite>{UseSite::operand(u.other, 0)});
}

TEST(UseIndexTest, HandlesThatDoNotCheckOutFindNothing) {
  const Uses u = make_uses();
  const Uses other = make_uses();
  const Document& d = u.document;
  const OperationId stale{u.def.owner, u.def.index, u.def.generation + 1};
  const struct {
    const char* label;
    ValueId value;
    EditError::Kind error;
  } cases[] = {
      {"another document", OperationResult{other.def, 0}, EditError::Kind::ForeignValue},
      {"a stale operation", OperationResult{stale, 0}, EditError::Kind::StaleValue},
      {"a result beyond the count", OperationResult{u.def, 1}, EditError::Kind::InvalidValue},
      {"an argument beyond the count", BlockArgument{u.entry, 1}, EditError::Kind::InvalidValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(d.uses(c.value).empty());
    const auto checked = d.checked_uses(c.value);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind(), c.error) << to_string(checked.error());
  }
  EXPECT_EQ(d.checked_uses(OperationResult{u.def, 0})->size(), 4u);
}

TEST(UseIndexTest, RebuiltOnlyForANewRevision) {
  Uses u = make_uses();
  const ValueId c = OperationResult{u.def, 0};
  EXPECT_FALSE(u.document.analysis.borrow().caches().uses.has_value());
  EXPECT_EQ(u.document.uses(c).size(), 4u);
  // Changing the document without a new revision: the cached index still
  // answers, which shows that it was not rebuilt.
  u.document.operation_live[u.other.index.index()] = 0;
  EXPECT_EQ(u.document.uses(c).size(), 4u);
  ++u.document.revision;
  EXPECT_EQ(u.document.uses(c).size(), 3u);
  EXPECT_EQ(u.document.analysis.borrow().caches().uses->revision, 1u);
}

TEST(UseIndexTest, AnEditSnapshotAnswersFromTheCopiedIndexUntilItChanges) {
  Uses u = make_uses();
  const ValueId c = OperationResult{u.def, 0};
  ASSERT_EQ(u.document.uses(c).size(), 4u);
  Document snapshot = u.document.edit_snapshot();
  ASSERT_TRUE(snapshot.analysis.borrow().caches().uses.has_value());
  snapshot.operation_live[u.other.index.index()] = 0;
  EXPECT_EQ(snapshot.uses(c).size(), 4u);  // copied, still current
  // What the editor does when it marks an operation changed.
  snapshot.analysis.reset();
  EXPECT_EQ(snapshot.uses(c).size(), 3u);
  EXPECT_EQ(u.document.uses(c).size(), 4u);
}

}  // namespace
}  // namespace kavrel::semantic

namespace kavrel::semantic {
namespace {

// References that no valid document holds (a result of a stale
// generation, a position past the results, another document's value) are
// indexed under the value they name, like any other.
TEST(UseIndexTest, ReferencesToValuesThatDoNotCheckOutAreIndexedToo) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const OperationId def = b.root("test.def", OpParts().results({i32}));
  const OperationResult stale{{def.owner, def.index, def.generation + 7}, 0};
  const OperationResult past{def, 3};
  const BlockArgument foreign{{U128::from_words(9, 9), BlockIndex(0)}, 0};
  const OperationId user =
      b.root("test.use", OpParts().operands({b.result(def), stale, past, foreign}));
  const Document d = std::move(b).finish();
  EXPECT_EQ(d.uses(OperationResult{def, 0}), std::vector{UseSite::operand(user, 0)});
  EXPECT_EQ(d.uses(stale), std::vector{UseSite::operand(user, 1)});
  EXPECT_EQ(d.uses(past), std::vector{UseSite::operand(user, 2)});
  EXPECT_EQ(d.uses(foreign), std::vector{UseSite::operand(user, 3)});
  EXPECT_EQ(d.statistics().use_index_entries, 4u);
}

}  // namespace
}  // namespace kavrel::semantic
