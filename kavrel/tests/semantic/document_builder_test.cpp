// The test document builder fills documents whose links agree: every
// operation, block and region is listed once by its parent, and the lists
// lie inside their pools.

#include "support/document_builder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kavrel::semantic {
namespace {

using testing::DocumentBuilder;
using testing::OpParts;

// Walks the document from its roots and checks every parent link.
void expect_consistent(const Document& d) {
  // Counts how often the walk reaches each operation slot. The walk starts at the roots and
  // follows regions, blocks and their operation lists, so an operation no parent lists stays at 0
  // and one listed twice ends at 2.
  std::vector<int> listed(d.operations.size(), 0);
  std::vector<OperationId> pending(d.root_operations().begin(), d.root_operations().end());
  // Runs before any child is pushed, while the stack still holds the roots alone.
  for (const OperationId& root : pending) {
    EXPECT_FALSE(d.operation(root)->parent.has_value());
  }
  while (!pending.empty()) {
    // The handle is copied out before the pop, because a reference to the last element would
    // dangle once it is removed.
    const OperationId op = pending.back();
    pending.pop_back();
    // Must come before the count below, which uses the handle's index on a vector sized to the
    // operation arena. A failed assertion leaves this helper only, and the calling test goes on.
    ASSERT_TRUE(d.is_current(op));
    ++listed[op.index.index()];
    for (const RegionId& region_id : *d.operation_regions(op)) {
      const Region* region = d.region(region_id);
      ASSERT_NE(region, nullptr);
      EXPECT_EQ(region->parent, op);
      for (const BlockId& block_id : *region->blocks(d)) {
        EXPECT_EQ(d.block(block_id)->parent, region_id);
        ASSERT_TRUE(d.block_argument_types(block_id).has_value());
        for (const OperationId& child : *d.block_operations(block_id)) {
          EXPECT_EQ(d.operation(child)->parent, block_id);
          // Children are taken last in, first out; the order does not matter, since only the
          // totals are compared.
          pending.push_back(child);
        }
      }
    }
    ASSERT_TRUE(d.operands(op).has_value());
    ASSERT_TRUE(d.result_types(op).has_value());
    ASSERT_TRUE(d.successors(op).has_value());
    for (const Successor& successor : *d.successors(op)) {
      EXPECT_TRUE(d.successor_arguments(successor).has_value());
    }
  }
  for (std::size_t slot = 0; slot < listed.size(); ++slot) {
    EXPECT_EQ(listed[slot], 1) << "operation " << slot;
  }
}

TEST(DocumentBuilderTest, NestedRegionsBlocksAndSuccessorsAgree) {
  DocumentBuilder b;
  const TypeId i1 = b.integer_type(1);
  const TypeId i32 = b.integer_type(32);
  const OperationId module = b.root("builtin.module", OpParts().regions(1));
  const BlockId body = b.add_block(b.region(module));
  const OperationId func = b.append(
      body, "func.func",
      OpParts().attribute("sym_name", b.string_attribute("f")).regions(1));
  const BlockId entry = b.add_block(b.region(func), {i1, i32});
  // The three calls that ask for the region of func without an index name the same region, so
  // entry, then_block and else_block are siblings that the branch can target.
  const BlockId then_block = b.add_block(b.region(func), {i32}, "bb1");
  const BlockId else_block = b.add_block(b.region(func), {}, "bb2");
  // Two regions are reserved, but a block is added to the second alone. The first stays empty,
  // which the check on the front region below depends on.
  const OperationId loop = b.append(entry, "scf.execute_region", OpParts().results({i32}).regions(2));
  const BlockId inner = b.add_block(b.region(loop, 1));
  // The operand comes from the enclosing entry block, so a value may be used in a region nested
  // below the block that defines it.
  b.append(inner, "scf.yield", OpParts().operands({b.argument(entry, 1)}));
  // Has to be the last operation appended to entry, because the checks below find it as the back
  // of that block's operation list.
  b.append(entry, "cf.cond_br",
           OpParts()
               .operands({b.argument(entry, 0)})
               .successor(then_block, {b.result(loop)})
               .successor(else_block));
  b.append(then_block, "func.return", OpParts().operands({b.argument(then_block)}));
  b.append(else_block, "func.return");
  // Added after the whole nested tree, yet it must come out as the second root: nested operations
  // do not enter the root list.
  const OperationId second = b.root("test.second");
  const Document d = std::move(b).finish();
  expect_consistent(d);
  EXPECT_EQ(d.root_operations().size(), 2u);
  EXPECT_EQ(d.root_operations()[1], second);
  EXPECT_EQ(d.operation_regions(loop)->size(), 2u);
  EXPECT_TRUE(d.region(d.operation_regions(loop)->front())->blocks(d)->empty());
  EXPECT_EQ(d.successors(d.block_operations(entry)->back())->size(), 2u);
  // The type covers the single i1 operand and no results. The i32 passed to then_block belongs to
  // the successor and does not appear among the inputs.
  EXPECT_EQ(d.type_spelling(*d.function_type(d.block_operations(entry)->back())), "(i1) -> ()");
  EXPECT_TRUE(d.semantically_complete);
  EXPECT_EQ(d.revision, 0u);
  EXPECT_TRUE(d.dirty_operations.empty());
}

// A builder holds one stamp for each kind of handle, drawn in the order operation, type,
// attribute. Creating an entry reuses the stamp of its kind, so three entries still leave just
// three stamps in use.
TEST(DocumentBuilderTest, DrawsTheStampsOfAFreshLowering) {
  DocumentBuilder b;
  EXPECT_EQ(b.operation_stamp(), 1u);
  EXPECT_EQ(b.type_stamp(), 2u);
  EXPECT_EQ(b.attribute_stamp(), 3u);
  const OperationId op = b.root("test.op");
  const TypeId type = b.index_type();
  const AttributeId attribute = b.unit_attribute();
  EXPECT_EQ(op.generation, 1u);
  EXPECT_EQ(type.generation, 2u);
  EXPECT_EQ(attribute.generation, 3u);
  const Document d = std::move(b).finish();
  EXPECT_EQ(d.handle_identity->stamps_in_use(), 3u);
}

TEST(DocumentBuilderTest, FunctionTypesAreSpelledAsMlirWritesThem) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const TypeId u8 = b.integer_type(8, Signedness::Unsigned);
  EXPECT_EQ(b.document().type_spelling(b.function_type({}, {})), "() -> ()");
  // Inputs are in parentheses even when there is one, while a single result stands bare; no
  // results or several results get parentheses again. Signless integers print as i32, unsigned
  // ones as ui8.
  EXPECT_EQ(b.document().type_spelling(b.function_type({i32, u8}, {i32})), "(i32, ui8) -> i32");
  EXPECT_EQ(b.document().type_spelling(b.function_type({i32}, {i32, i32})),
            "(i32) -> (i32, i32)");
  // The function value contains its input and result types as nested values, not as handles, so it
  // can be compared without a document.
  const TypeValue expected = TypeValue::Function{{TypeValue::Integer{32, Signedness::Signless}},
                                                 {TypeValue::Integer{32, Signedness::Signless}}};
  EXPECT_EQ(b.type_value(b.function_type({i32}, {i32})), expected);
}

}  // namespace
}  // namespace kavrel::semantic
