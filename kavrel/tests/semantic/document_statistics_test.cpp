// Counting and sizing a document and its cached indexes, and the edit
// snapshot: same identity and handles, shared stamp allocator, copied
// indexes, locks of its own.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "support/generated_document.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;
using testing::DocumentBuilder;
using testing::OpParts;

testing::GeneratedDocument small_generated() {
  return testing::generate_document(
      {.functions = 3, .blocks_per_function = 4, .definitions_per_block = 2, .seed = 5});
}

// The number of operand and successor-argument references that name a
// value, over the live operations.
std::size_t count_uses(const Document& d) {
  std::size_t count = 0;
  for (const OperationId& id : d.live_operations()) {
    for (const ValueReference& operand : *d.operands(id)) {
      count += operand.is_unresolved() ? 0 : 1;
    }
    for (const Successor& successor : *d.successors(id)) {
      count += d.successor_arguments(successor)->size();
    }
  }
  return count;
}

TEST(DocumentStatisticsTest, IndexCountersFollowTheQuestionsAsked) {
  const testing::GeneratedDocument g = small_generated();
  const Document& d = g.document;
  const DocumentStatistics fresh = d.statistics();
  EXPECT_EQ(fresh.use_index_entries, 0u);
  EXPECT_EQ(fresh.symbol_index_entries, 0u);
  EXPECT_EQ(fresh.dominance_index_entries, 0u);
  const std::size_t syntax_bytes = fresh.document_index_bytes;

  (void)d.uses(OperationResult{g.definitions[0], 0});
  const DocumentStatistics after_uses = d.statistics();
  EXPECT_EQ(after_uses.use_index_entries, count_uses(d));
  EXPECT_GE(after_uses.document_index_bytes,
            syntax_bytes + after_uses.use_index_entries * sizeof(UseSite));
  EXPECT_EQ(after_uses.symbol_index_entries, 0u);

  (void)d.lookup_symbol(g.definitions[0], "@f0", DialectRegistry::baseline());
  // The module's table holds the three functions.
  EXPECT_EQ(d.statistics().symbol_index_entries, 3u);

  (void)d.dominates(OperationResult{g.definitions[0], 0}, g.definitions[1],
                    DialectRegistry::baseline());
  const DominanceIndex built = d.build_dominance_index(DialectRegistry::baseline());
  EXPECT_EQ(d.statistics().dominance_index_entries, built.entry_count());
  // Positions of every listed operation, plus per region (the module's
  // body and three function bodies) numbers, flags and intervals.
  std::size_t listed = 0;
  for (const Block& block : d.blocks) {
    listed += block.operations.length;
  }
  EXPECT_GT(built.entry_count(), listed + 2 * d.blocks.size());
}

TEST(DocumentStatisticsTest, TablesArenasPoolsAndPayloads) {
  DocumentBuilder b;
  const TypeId used = b.integer_type(32);
  b.integer_type(64);  // interned, used by nobody
  const TypeId opaque = b.opaque_type("!x.y");
  const OperationId op = b.root(
      "test.op", OpParts().results({used, opaque}).attribute("u", b.unit_attribute()).regions(1));
  b.add_block(b.region(op), {used});
  const Document d = std::move(b).finish();
  const DocumentStatistics s = d.statistics();
  EXPECT_EQ(s.operations, 1u);
  EXPECT_EQ(s.regions, 1u);
  EXPECT_EQ(s.blocks, 1u);
  EXPECT_EQ(s.pooled_list_entries, d.value_reference_pool.size() + d.type_id_pool.size() +
                                       d.named_entry_pool.size() + d.successor_pool.size() +
                                       d.region_id_pool.size() + d.block_id_pool.size() +
                                       d.operation_id_pool.size());
  EXPECT_EQ(s.local_types, d.type_table.size());
  EXPECT_EQ(s.interned_types, s.local_types);
  // i32, the opaque type and the function type; not i64.
  EXPECT_EQ(s.live_types, s.local_types - 1);
  EXPECT_EQ(s.local_attributes, 1u);
  EXPECT_EQ(s.live_attributes, 1u);
  // The opaque type's text and the unit attribute's.
  EXPECT_EQ(s.payload_blobs, 2u);
  EXPECT_EQ(s.payload_blob_bytes, 4u + 4u);
  EXPECT_GE(s.direct_owned_bytes, d.operations.capacity() * sizeof(Operation) +
                                      d.type_table.values().capacity() * sizeof(TypeValue));
}

TEST(DocumentStatisticsTest, RetainedSyntaxAndItsSharing) {
  testing::GeneratedDocument g = small_generated();
  const DocumentStatistics semantic_only = g.document.statistics();
  EXPECT_EQ(semantic_only.retained_source_bytes, 0u);
  EXPECT_EQ(semantic_only.retained_cst_bytes, 0u);
  EXPECT_EQ(semantic_only.retained_cst_nodes, 0u);
  EXPECT_FALSE(semantic_only.source_storage_shared);
  EXPECT_FALSE(semantic_only.cst_storage_shared);

  // What a parsed file shares with a document lowered with syntax
  // retention.
  const source::Source parsed = *source::Source::create("module {}\n");
  const auto tree = std::make_shared<const representation::SyntaxTree>();
  g.document.retained_source = parsed;
  g.document.syntax_tree = tree;
  const DocumentStatistics retained = g.document.statistics();
  EXPECT_EQ(retained.retained_source_bytes, 10u);
  EXPECT_TRUE(retained.source_storage_shared);
  EXPECT_TRUE(retained.cst_storage_shared);
  EXPECT_EQ(retained.retained_cst_bytes, tree->memory_bytes());
}

TEST(EditSnapshotTest, SameIdentityNewStampsCopiedIndexesOwnLocks) {
  const testing::GeneratedDocument g = small_generated();
  const Document& d = g.document;
  ASSERT_TRUE(d.lookup_symbol(g.definitions[0], "@f1", DialectRegistry::baseline()));
  Document snapshot = d.edit_snapshot();
  EXPECT_EQ(snapshot.identity_value, d.identity_value);
  EXPECT_EQ(snapshot.identity, d.identity);
  EXPECT_EQ(snapshot.revision, d.revision);
  EXPECT_TRUE(snapshot.is_current(g.definitions[3]));
  EXPECT_EQ(snapshot.value_spelling(OperationResult{g.definitions[3], 0}),
            d.value_spelling(OperationResult{g.definitions[3], 0}));
  {
    const auto read = snapshot.analysis.borrow();
    ASSERT_TRUE(read.caches().symbols.has_value());
    EXPECT_EQ(read.caches().symbols->entry_count(), 3u);
  }
  // One stamp allocator for the family: a stamp drawn for the snapshot is
  // none of the copied document's.
  const std::uint32_t stamp = *snapshot.handle_identity->allocate();
  for (const std::uint32_t generation : d.operation_generations) {
    EXPECT_NE(stamp, generation);
  }
  EXPECT_NE(stamp, d.type_generations.front());
  EXPECT_NE(stamp, d.attribute_generations.front());
  // Its registry query lock is its own: holding the document's does not
  // stop a lookup in the snapshot.
  const auto held = d.analysis.lock_registry_queries();
  EXPECT_EQ(snapshot.lookup_symbol(g.definitions[0], "@f1", DialectRegistry::baseline()),
            g.functions[1]);
}

}  // namespace
}  // namespace kavrel::semantic
