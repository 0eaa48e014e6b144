// The document-wide names of values and blocks.

#include "printer/value_numbering.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "printer/document_print_support.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::BlockArgument;
using semantic::OperationResult;

// Erases an operation the way an edit does: the slot stays, dead, and the
// root list no longer names it.
void erase_root(semantic::Document& document, const semantic::OperationId& erased) {
  // Only the flag and, below, the root list change. The id's index and generation stay as they
  // were, so an id taken before the erasure still points at the same slot, and only the flag tells
  // that the operation is dead.
  document.operation_live[erased.index.index()] = 0;
  std::vector<semantic::OperationId> roots;
  // The remaining roots keep their relative order, which is also the order they print in.
  for (const semantic::OperationId& root : document.root_operations()) {
    if (root != erased) {
      roots.push_back(root);
    }
  }
  // The shortened list goes into the pool as a new run and the document's range is pointed at it.
  // The push result is dereferenced unchecked, so the push has to succeed.
  document.root_operation_range = *document.operation_id_pool.push(roots);
}

// The two operations have two results each and take 0 to 3. The block argument follows with 4,
// although its block belongs to the second operation.
TEST(ValueNumberingTest, ResultsFirstThenBlockArguments) {
  DocumentBuilder builder;
  const auto i32 = builder.integer_type(32);
  const auto first = builder.root("a", OpParts().results({i32, i32}));
  const auto second = builder.root("b", OpParts().results({i32, i32}).regions(1));
  const auto block = builder.add_block(builder.region(second), {i32});
  // This operation has no results, so it takes no number and the count below stays at 2 + 2 + 1 =
  // 5.
  builder.append(block, "use", OpParts().operands({builder.argument(block)}));
  const semantic::Document document = std::move(builder).finish();

  const printer::ValueNumbering numbering(document);
  EXPECT_EQ(numbering.value(semantic::ValueId(OperationResult{first, 0})), 0u);
  EXPECT_EQ(numbering.value(semantic::ValueId(OperationResult{first, 1})), 1u);
  EXPECT_EQ(numbering.value(semantic::ValueId(OperationResult{second, 0})), 2u);
  EXPECT_EQ(numbering.value(semantic::ValueId(OperationResult{second, 1})), 3u);
  EXPECT_EQ(numbering.value(semantic::ValueId(BlockArgument{block, 0})), 4u);
  EXPECT_EQ(numbering.block(block), 0u);
  EXPECT_EQ(numbering.value_count(), 5u);
  EXPECT_EQ(canonical_text(document),
            "%v0, %v1 = \"a\"() : () -> (i32, i32)\n"
            "%v2, %v3 = \"b\"() ({\n"
            "  ^bb0(%v4 : i32):\n"
            "    \"use\"(%v4) : (i32) -> ()\n"
            "}) : () -> (i32, i32)\n");
}

TEST(ValueNumberingTest, ErasedOperationsGiveUpTheirNames) {
  DocumentBuilder builder;
  const auto i32 = builder.integer_type(32);
  const auto first = builder.root("a", OpParts().results({i32}));
  const auto second = builder.root("b", OpParts().results({i32}));
  // The operand refers to the second operation's result, so the text shows whether uses are
  // renamed along with definitions: after the erasure both must say %v0.
  const auto third = builder.root("c", OpParts().results({i32}).operands({builder.result(second)}));
  semantic::Document document = std::move(builder).finish();
  // The erasure comes before the numbering is built, since the numbers are expected to close up:
  // the second result moves from 1 to 0 and the third from 2 to 1.
  erase_root(document, first);

  const printer::ValueNumbering numbering(document);
  EXPECT_EQ(numbering.value(semantic::ValueId(OperationResult{first, 0})), std::nullopt);
  EXPECT_EQ(numbering.value(semantic::ValueId(OperationResult{second, 0})), 0u);
  EXPECT_EQ(numbering.value(semantic::ValueId(OperationResult{third, 0})), 1u);
  EXPECT_EQ(canonical_text(document),
            "%v0 = \"b\"() : () -> i32\n%v1 = \"c\"(%v0) : (i32) -> i32\n");
  // The erased operation's value has no name to print.
  EXPECT_EQ(with_printer(document, [&](auto& p) { return p.value(OperationResult{first, 0}); }),
            failed(""));
  EXPECT_EQ(with_printer(document, [&](auto& p) { return p.value(OperationResult{third, 0}); }),
            ok("%v1"));
}

TEST(ValueNumberingTest, BlocksAreNumberedInArenaOrderNotTextOrder) {
  DocumentBuilder builder;
  const auto first = builder.root("first", OpParts().regions(1));
  const auto second = builder.root("second", OpParts().regions(1));
  std::vector<semantic::BlockId> blocks;
  // Creation order gives the first operation blocks 0 and 1 and the second blocks 2 and 3. All
  // four get the same "b", which appears nowhere in the expected text.
  for (const auto owner : {first, second}) {
    for (int i = 0; i < 2; ++i) {
      blocks.push_back(builder.add_block(builder.region(owner), {}, "b"));
      builder.append(blocks.back(), "x");
    }
  }
  semantic::Document document = std::move(builder).finish();
  // The second operation stands first in the text.
  document.root_operation_range =
      *document.operation_id_pool.push(std::vector<semantic::OperationId>{second, first});

  const printer::ValueNumbering numbering(document);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(numbering.block(blocks[i]), i);
  }
  // The text opens with ^bb2 and ^bb3, because swapping the roots moves the operations but leaves
  // the block numbers alone.
  EXPECT_EQ(canonical_text(document, false),
            "\"second\"() ({ ^bb2: \"x\"() : () -> () ^bb3: \"x\"() : () -> () }) : () -> () "
            "\"first\"() ({ ^bb0: \"x\"() : () -> () ^bb1: \"x\"() : () -> () }) : () -> ()");
}

TEST(ValueNumberingTest, ValuesWithoutNames) {
  DocumentBuilder builder;
  DocumentBuilder other;
  const auto i32 = builder.integer_type(32);
  const auto op = builder.root("a", OpParts().results({i32}).regions(1));
  const auto block = builder.add_block(builder.region(op), {i32});
  builder.append(block, "x");
  // Like `op`, this is the first root of its builder and has one i32 result, so position and shape
  // alone do not tell the two apart.
  const auto foreign = other.root("f", OpParts().results({other.integer_type(32)}));
  const auto unresolved = builder.diagnostic("unknown value");
  const semantic::Document document = std::move(builder).finish();
  const printer::ValueNumbering numbering(document);

  semantic::OperationId outdated = op;
  // Same slot, other generation: the index alone must not be enough to find a name.
  outdated.generation += 1;
  semantic::BlockId beyond = block;
  // The document holds a single block, so index 99 lies past the end and the lookup must answer
  // nothing.
  beyond.index = semantic::BlockIndex(99);
  // Index 1 is one past the end for both `op` and `block`, which have one result and one argument.
  const semantic::ValueReference nameless[] = {
      OperationResult{op, 1},      OperationResult{outdated, 0},
      OperationResult{foreign, 0}, BlockArgument{block, 1},
      BlockArgument{beyond, 0},    semantic::ValueReference::unresolved(unresolved),
  };
  for (const auto& reference : nameless) {
    EXPECT_EQ(numbering.value(reference), std::nullopt);
  }
  // The intact references still resolve, so the refusals above come from what was altered in each.
  EXPECT_EQ(numbering.value(builder.result(op)), 0u);
  EXPECT_EQ(numbering.value(builder.argument(block)), 1u);
  EXPECT_EQ(numbering.block(beyond), std::nullopt);
  EXPECT_EQ(with_printer(document, [&](auto& p) { return p.block_name(beyond); }), failed(""));
  EXPECT_EQ(with_printer(document, [&](auto& p) { return p.block_name(block); }), ok("^bb0"));
}

// The erased operation's block was created first and would otherwise be block 0 with argument 0.
// `erase_root` does not touch the block itself, so the numbering has to leave it out on account of
// its dead owner, and the kept block and its argument move up to 0.
TEST(ValueNumberingTest, BlocksOfErasedOperationsAreNotNumbered) {
  DocumentBuilder builder;
  const auto i32 = builder.integer_type(32);
  const auto gone = builder.root("gone", OpParts().regions(1));
  const auto gone_block = builder.add_block(builder.region(gone), {i32});
  const auto kept = builder.root("kept", OpParts().regions(1));
  const auto kept_block = builder.add_block(builder.region(kept), {i32});
  builder.append(kept_block, "x");
  semantic::Document document = std::move(builder).finish();
  erase_root(document, gone);

  const printer::ValueNumbering numbering(document);
  EXPECT_EQ(numbering.block(gone_block), std::nullopt);
  EXPECT_EQ(numbering.block(kept_block), 0u);
  EXPECT_EQ(numbering.value(builder.argument(kept_block)), 0u);
  EXPECT_EQ(numbering.block_count(), 1u);
}

}  // namespace
}  // namespace kavrel::testing
