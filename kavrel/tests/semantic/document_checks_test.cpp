// Checking handles against a document: foreign, stale and invalid handles,
// and value keys.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

// Six operations with results, in a block of a region of a root
// operation; the block has two arguments.
struct Fixture {
  Document document;
  OperationId root;
  BlockId block;
  // In the order of appending. The root is created first and takes slot 0, so ops[i] sits in slot
  // i + 1.
  std::vector<OperationId> ops;
};

// Two calls build the same shape and so give handles with equal indices and generations; the owner
// is what tells them apart.
Fixture make_fixture() {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  // This document only fills the field until the builder's result replaces it below. The handles
  // gathered in between come from the builder and belong to the finished document.
  Fixture f{.document = Document(allocate_document_identity(),
                                 std::make_shared<HandleIdentityState>(), RetentionMode::Semantic),
            .root = {},
            .block = {},
            .ops = {}};
  f.root = b.root("test.module", OpParts().regions(1));
  f.block = b.add_block(b.region(f.root), {i32, i32});
  for (int i = 0; i < 6; ++i) {
    // Four results each, so positions 0 to 3 are valid and 4 is the first one past the end.
    f.ops.push_back(b.append(f.block, "test.op", OpParts().results({i32, i32, i32, i32})));
  }
  f.document = std::move(b).finish();
  return f;
}

// Success is mapped to IncompleteDocument, a kind no caller here expects. A check that wrongly
// passes then fails the comparison, and error() is never read from a result that holds no error.
EditError::Kind kind_of(const std::expected<void, EditError>& result) {
  return result.has_value() ? EditError::Kind::IncompleteDocument : result.error().kind();
}

TEST(DocumentChecksTest, CurrentHandlesPass) {
  const Fixture f = make_fixture();
  EXPECT_TRUE(f.document.is_current(f.ops[2]));
  EXPECT_NE(f.document.operation(f.ops[2]), nullptr);
  EXPECT_EQ(f.document.operation(f.ops[2])->id, f.ops[2]);
  // Position 3 is the last of four results, and argument 1 below is the last of two, so both sit
  // right at the upper bound.
  EXPECT_TRUE(f.document.check_value(OperationResult{f.ops[0], 3}).has_value());
  EXPECT_TRUE(f.document.check_value(BlockArgument{f.block, 1}).has_value());
  EXPECT_TRUE(f.document.check_operation(f.root).has_value());
}

TEST(DocumentChecksTest, HandlesOfAnotherDocumentAreForeign) {
  const Fixture a = make_fixture();
  const Fixture b = make_fixture();
  // Same index and generation, other owner.
  const OperationId from_a = a.ops[1];
  // These two assertions give the test its meaning: with index and generation equal, the owner is
  // the only reason left to refuse the handle.
  ASSERT_EQ(from_a.index, b.ops[1].index);
  ASSERT_EQ(from_a.generation, b.ops[1].generation);
  EXPECT_FALSE(b.document.is_current(from_a));
  EXPECT_EQ(b.document.operation(from_a), nullptr);
  EXPECT_EQ(b.document.operation_name(from_a), std::nullopt);
  // The same foreign handle is reported as ForeignOperation when checked as an operation and as
  // ForeignValue when it is part of a value.
  EXPECT_EQ(b.document.check_operation(from_a).error().kind(), EditError::Kind::ForeignOperation);
  EXPECT_EQ(kind_of(b.document.check_value(OperationResult{from_a, 0})),
            EditError::Kind::ForeignValue);
  EXPECT_EQ(kind_of(b.document.check_value(BlockArgument{a.block, 0})),
            EditError::Kind::ForeignValue);
  EXPECT_EQ(b.document.block(a.block), nullptr);
}

TEST(DocumentChecksTest, ErasedAndReusedSlotsMakeOldHandlesStale) {
  Fixture f = make_fixture();
  const OperationId erased = f.ops[3];
  const std::size_t slot = erased.index.index();
  // Only the live flag changes. The stored generation still equals the handle's, so the flag alone
  // has to turn the handle away.
  f.document.operation_live[slot] = 0;
  EXPECT_EQ(f.document.operation(erased), nullptr);
  EXPECT_EQ(f.document.operands(erased), std::nullopt);
  EXPECT_EQ(f.document.check_operation(erased).error().kind(), EditError::Kind::StaleOperation);
  EXPECT_EQ(kind_of(f.document.check_value(OperationResult{erased, 0})),
            EditError::Kind::StaleValue);
  // A new operation in the same slot, under a new stamp.
  const std::uint32_t stamp = f.document.handle_identity->allocate().value();
  f.document.operation_live[slot] = 1;
  f.document.operation_generations[slot] = stamp;
  const OperationId reused{erased.owner, erased.index, stamp};
  EXPECT_TRUE(f.document.is_current(reused));
  EXPECT_FALSE(f.document.is_current(erased));
  // The slot is live again, so now the generation mismatch alone makes the old handle stale.
  // Together with the step above, this shows that both tests are needed.
  EXPECT_EQ(kind_of(f.document.check_value(OperationResult{erased, 0})),
            EditError::Kind::StaleValue);
}

// An index past the arena has no slot to compare with, so the stamp decides: with the first
// operation stamp the handle is invalid, with another it is stale. Index 1000 is far beyond the
// seven operations of the fixture.
TEST(DocumentChecksTest, HandlesBeyondTheArenaAreInvalidOnlyWithTheFirstStamp) {
  const Fixture f = make_fixture();
  const std::uint32_t first_stamp = f.document.operation_generations.front();
  const OperationId far{f.document.identity_value, OperationIndex(1000), first_stamp};
  const OperationId far_other{f.document.identity_value, OperationIndex(1000), first_stamp + 1};
  struct Case {
    const char* name;
    ValueId value;
    EditError::Kind kind;
  };
  // The cases vary one part at a time. Counts are exclusive bounds: result 4 of four, argument 2
  // of two and block 1 of one are all the first position that does not exist. The last case has a
  // real slot but a wrong generation, which makes it stale, not invalid.
  const Case cases[] = {
      {"far, first stamp", OperationResult{far, 0}, EditError::Kind::InvalidValue},
      {"far, other stamp", OperationResult{far_other, 0}, EditError::Kind::StaleValue},
      {"result past the count", OperationResult{f.ops[0], 4}, EditError::Kind::InvalidValue},
      {"argument at the count", BlockArgument{f.block, 2}, EditError::Kind::InvalidValue},
      {"block at the count",
       BlockArgument{{f.document.identity_value, BlockIndex(1)}, 0},
       EditError::Kind::InvalidValue},
      {"outdated generation",
       OperationResult{{f.ops[0].owner, f.ops[0].index, f.ops[0].generation + 5}, 0},
       EditError::Kind::StaleValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = f.document.check_value(c.value);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), c.kind);
    // The error carries the value it was given.
    std::visit(
        [&](const auto& error) {
          // The visitor is instantiated for each error alternative, and those without a value
          // member skip the comparison at compile time.
          if constexpr (requires { error.value; }) {
            EXPECT_EQ(error.value, c.value);
          }
        },
        result.error().value);
  }
  EXPECT_EQ(f.document.check_operation(far).error().kind(), EditError::Kind::InvalidOperation);
  EXPECT_EQ(f.document.check_operation(far_other).error().kind(), EditError::Kind::StaleOperation);
}

TEST(DocumentChecksTest, AResultRangeBeyondThePoolIsInvalid) {
  Fixture f = make_fixture();
  // Position 0 is still below the result count of four, so the refusal must come from comparing
  // the range with the pool it points into.
  f.document.operations[f.ops[0].index.index()].results.start = 1'000'000;
  EXPECT_EQ(kind_of(f.document.check_value(OperationResult{f.ops[0], 0})),
            EditError::Kind::InvalidValue);
  // Here the start stays valid and the length is too large. Argument 0 itself would lie in the
  // pool, but the whole range has to fit before any position in it is accepted.
  f.document.blocks[0].arguments.length = 1'000'000;
  EXPECT_EQ(kind_of(f.document.check_value(BlockArgument{f.block, 0})),
            EditError::Kind::InvalidValue);
}

TEST(DocumentChecksTest, ValueKeysPackIndexPositionAndForm) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const OperationId module = b.root("test.module", OpParts().results({i32}).regions(1));
  const BlockId block = b.add_block(b.region(module), {i32});
  // The module goes in first so that ops[n] has operation index n, which the expected keys below
  // count on.
  std::vector<OperationId> ops = {module};
  for (int i = 0; i < 5; ++i) {
    ops.push_back(b.append(block, "test.op", OpParts().results({i32, i32, i32, i32})));
  }
  const Document document = std::move(b).finish();
  EXPECT_EQ(document.value_key(OperationResult{ops[0], 0}), U128{0});
  EXPECT_EQ(document.value_key(BlockArgument{block, 0}), U128{1});
  // The index starts at bit 33, the position at bit 1, and bit 0 tells a result (0) from a block
  // argument (1). For index 5 and position 3 that is 5 shifted by 33, plus 3 * 2 + 0 = 6. Without
  // bit 0, the first result of operation 0 and the first argument of block 0 would share key 0.
  EXPECT_EQ(document.value_key(OperationResult{ops[5], 3}), U128{(5ull << 33) + 6});
  // Position 4 is past the four results, so there is no key, although the bits would have room for
  // it.
  EXPECT_EQ(document.value_key(OperationResult{ops[5], 4}), std::nullopt);
}

TEST(DocumentChecksTest, TypeAndAttributeHandlesCheckOwnerIndexAndGeneration) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const AttributeId flag = b.bool_attribute(true);
  const Document document = std::move(b).finish();
  EXPECT_NE(document.type_value(i32), nullptr);
  EXPECT_EQ(document.type_spelling(i32), "i32");
  // Each lookup from here on changes one part of a good handle: first the generation, then the
  // owner, then the index. Any single mismatch gives null, or no value for a spelling.
  EXPECT_EQ(document.type_value({i32.owner, i32.index, i32.generation + 1}), nullptr);
  EXPECT_EQ(document.type_value({U128{0}, i32.index, i32.generation}), nullptr);
  EXPECT_EQ(document.type_value({i32.owner, TypeIndex(9), i32.generation}), nullptr);
  EXPECT_EQ(document.attribute_spelling_value(flag), "true");
  EXPECT_EQ(document.attribute_value({flag.owner, flag.index, flag.generation + 1}), nullptr);
  EXPECT_EQ(document.attribute_spelling_value({flag.owner, AttributeIndex(3), flag.generation}),
            std::nullopt);
}

}  // namespace
}  // namespace kavrel::semantic
