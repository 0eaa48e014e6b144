// Block dominance over branch edges, operation order within a block, and
// the visibility of values across blocks, nested regions, isolated regions
// and graph regions; and the cached dominance query.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;
using testing::DocumentBuilder;
using testing::OpParts;

// Succeeds without touching the parser. It only fills the descriptor's parse slot: the tests here
// build their documents with DocumentBuilder and parse no text.
std::expected<void, representation::CompactError> no_custom_form(parser::custom::DialectParser&) {
  return {};
}

// A registry whose `test.graph` has one graph region.
const DialectRegistry& graph_registry() {
  // Static storage lets the captureless lambda below name this array, and keeps it alive as long
  // as the descriptors and the registry made from it.
  static constexpr std::array<dialect::RegionSpec, 1> GRAPH{
      dialect::RegionSpec{dialect::RegionKind::Graph, false}};
  // A lambda fills the descriptor because its fields are assigned one by one. It runs once, on the
  // first call.
  static const std::array<dialect::OperationDescriptor, 1> descriptors = [] {
    dialect::OperationDescriptor d;
    d.name = "test.graph";
    d.regions = GRAPH;
    d.parse = &no_custom_form;
    return std::array{d};
  }();
  // Built once, so each call returns the same registry object and tests may hold a reference to
  // it.
  static const DialectRegistry registry = DialectRegistry::create(descriptors);
  return registry;
}

// func.func with the diamond entry -> {left, right} -> exit, a block that no
// branch reaches, and a loop from exit back to entry.
//   entry(i32): %e = test.def; cf.cond_br ^left, ^right
//   left:  %l = test.def; cf.br ^exit
//   right: cf.br ^exit
//   exit:  test.use(%l); test.back [^entry]
//   lost:  %u = test.def; test.use(%l, %e)
struct Diamond {
  // Owns the storage that the handles below refer to. Handles also carry their document's
  // identity, so those of one Diamond are foreign to another, even though both are built by the
  // same steps.
  Document document;
  RegionId body{};
  BlockId entry{}, left{}, right{}, exit{}, lost{};
  OperationId e{}, cond{}, l{}, left_br{}, use{}, back{}, u{}, lost_use{};
};

// Adds all five blocks before any operation, so that a branch can name a block that is filled
// later. The order of the add_block calls also fixes the block order in the region: entry, left,
// right, exit, lost.
Diamond make_diamond() {
  DocumentBuilder b;
  // A stand-by document, needed because the struct is created before the builder has finished. The
  // assignment at the end replaces it.
  Diamond d{.document = Document(allocate_document_identity(),
                                 std::make_shared<HandleIdentityState>(), RetentionMode::Semantic)};
  const TypeId i32 = b.integer_type(32);
  const OperationId func = b.root("func.func", OpParts().regions(1));
  d.body = b.region(func);
  d.entry = b.add_block(d.body, {i32});
  d.left = b.add_block(d.body);
  d.right = b.add_block(d.body);
  d.exit = b.add_block(d.body);
  d.lost = b.add_block(d.body);
  d.e = b.append(d.entry, "test.def", OpParts().results({i32}));
  // The only two edges out of entry. Since exit can be reached through either of them, neither
  // left nor right dominates it.
  d.cond = b.append(d.entry, "cf.cond_br", OpParts().successor(d.left).successor(d.right));
  d.l = b.append(d.left, "test.def", OpParts().results({i32}));
  d.left_br = b.append(d.left, "cf.br", OpParts().successor(d.exit));
  b.append(d.right, "cf.br", OpParts().successor(d.exit));
  d.use = b.append(d.exit, "test.use", OpParts().operands({b.result(d.l)}));
  // Closes the loop from exit to entry. Entry still dominates exit, because a path from the start
  // of the region has to pass entry first.
  d.back = b.append(d.exit, "test.back", OpParts().successor(d.entry));
  // No successor list names lost, so it stays unreachable. Its operations still use values of
  // reachable blocks, which the visibility tests rely on.
  d.u = b.append(d.lost, "test.def", OpParts().results({i32}));
  d.lost_use = b.append(d.lost, "test.use", OpParts().operands({b.result(d.l), b.result(d.e)}));
  // Finishing consumes the builder, so handles and results have to be taken from it before this
  // point. They stay valid in the finished document.
  d.document = std::move(b).finish();
  return d;
}

// Asks the index directly about pairs of blocks, without values or operation positions. Dominance
// is reflexive here: entry, exit and lost each dominate themselves.
TEST(DominanceIndexTest, DiamondLoopAndUnreachableBlock) {
  const Diamond d = make_diamond();
  const DominanceIndex index = d.document.build_dominance_index(DialectRegistry::baseline());
  const struct {
    BlockId a, b;
    bool dominates;
  } cases[] = {
      {d.entry, d.entry, true},
      {d.entry, d.left, true},
      {d.entry, d.right, true},
      {d.entry, d.exit, true},
      {d.left, d.exit, false},
      {d.right, d.exit, false},
      {d.left, d.right, false},
      {d.exit, d.entry, false},
      {d.exit, d.exit, true},
      // Every block dominates the unreachable one, which dominates only itself.
      {d.left, d.lost, true},
      {d.exit, d.lost, true},
      {d.lost, d.lost, true},
      {d.lost, d.exit, false},
  };
  // The rows have no labels, so the trace prints the row number to identify a failing pair.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(index.block_dominates(d.body, cases[i].a, cases[i].b), cases[i].dominates);
  }
  // The function has one region, so index 7 names none the index knows. The answer is then false,
  // even though entry does dominate exit in the real body.
  const RegionId elsewhere{d.body.owner, RegionIndex(7)};
  EXPECT_FALSE(index.block_dominates(elsewhere, d.entry, d.exit));
}

TEST(DominanceTest, VisibilityAcrossTheDiamond) {
  const Diamond d = make_diamond();
  const DialectRegistry& registry = DialectRegistry::baseline();
  // Each row asks whether a value may be used at an operation. Within one block the definition
  // must come strictly earlier: %e is at position 0 of entry, so it is visible at the branch at
  // position 1 but not at itself. Block arguments have no such position and are visible from the
  // first operation on.
  const struct {
    const char* label;
    ValueId value;
    OperationId at;
    bool visible;
  } cases[] = {
      {"a result at the operation after it", OperationResult{d.e, 0}, d.cond, true},
      {"not at its own operation", OperationResult{d.e, 0}, d.e, false},
      {"an argument throughout its block", BlockArgument{d.entry, 0}, d.e, true},
      {"an argument in a dominated block", BlockArgument{d.entry, 0}, d.use, true},
      {"the entry's value at the exit", OperationResult{d.e, 0}, d.use, true},
      {"one side's value at the join", OperationResult{d.l, 0}, d.use, false},
      {"one side's value in its own block", OperationResult{d.l, 0}, d.left_br, true},
      {"any value in an unreachable block", OperationResult{d.l, 0}, d.lost_use, true},
      {"the unreachable block's value elsewhere", OperationResult{d.u, 0}, d.use, false},
      {"and in its own block after it", OperationResult{d.u, 0}, d.lost_use, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(d.document.dominates(c.value, c.at, registry), c.visible);
    // For valid handles the checked form must give the same answer. An error result would not
    // compare equal to either bool, so it fails here too.
    EXPECT_EQ(d.document.checked_dominates(c.value, c.at, registry), c.visible);
  }
}

// module { %m = test.def; func.func { %f = test.def; test.wrap { test.use } };
// test.graph { test.use(%g); %g = test.def  ^other: test.use(%h)
// ^second: %h = test.def; cf.br ... } }
TEST(DominanceTest, NestedIsolatedAndGraphRegions) {
  DocumentBuilder b;
  const TypeId i32 = b.integer_type(32);
  const OperationId module = b.root("builtin.module", OpParts().regions(1));
  const BlockId top = b.add_block(b.region(module));
  const OperationId m = b.append(top, "test.def", OpParts().results({i32}));
  const OperationId func = b.append(top, "func.func", OpParts().regions(1));
  const BlockId body = b.add_block(b.region(func));
  const OperationId f = b.append(body, "test.def", OpParts().results({i32}));
  // The baseline registry does not describe test.wrap, so its region counts as an ordinary one
  // that values from outside can enter.
  const OperationId wrap = b.append(body, "test.wrap", OpParts().regions(1));
  const BlockId inside = b.add_block(b.region(wrap));
  // Has no operands. Dominance is asked about a value and a place, so the operation need not
  // really use the value.
  const OperationId nested_use = b.append(inside, "test.use");
  // Sits at position 2 of the body, after %f at 0 and the wrap at 1, so %f is visible here.
  const OperationId before_wrap = b.append(body, "test.after");
  const OperationId graph = b.append(top, "test.graph", OpParts().regions(1));
  const BlockId first = b.add_block(b.region(graph));
  // No branch joins the two blocks of the graph region. Under the graph registry %h must be
  // visible in the first block all the same, since neither block dominance nor order counts there.
  const BlockId second = b.add_block(b.region(graph));
  const OperationId early_use = b.append(first, "test.use");
  const OperationId g = b.append(first, "test.def", OpParts().results({i32}));
  const OperationId h = b.append(second, "test.def", OpParts().results({i32}));
  // A second root operation, placed after the module. Its result is not visible inside the module,
  // which comes earlier.
  const OperationId root_def = b.root("test.def", OpParts().results({i32}));
  const Document d = std::move(b).finish();
  const DialectRegistry& baseline = DialectRegistry::baseline();
  // The registry is part of the question, because it decides which regions are isolated and which
  // are graphs. For example, %m at nested_use is hidden by func.func under the baseline but
  // visible under the empty registry, and %g at early_use is visible only when test.graph is known
  // to hold a graph region.
  const struct {
    const char* label;
    const DialectRegistry& registry;
    ValueId value;
    OperationId at;
    bool visible;
  } cases[] = {
      {"into a region without a descriptor", baseline, OperationResult{f, 0}, nested_use, true},
      {"past the isolated function body", baseline, OperationResult{m, 0}, f, false},
      {"nor deeper inside it", baseline, OperationResult{m, 0}, nested_use, false},
      {"without the descriptor nothing is isolated", DialectRegistry::empty(),
       OperationResult{m, 0}, nested_use, true},
      {"a nested use after its definition", baseline, OperationResult{f, 0}, before_wrap, true},
      {"a graph region: before the definition", graph_registry(), OperationResult{g, 0}, early_use,
       true},
      {"a graph region: in another block", graph_registry(), OperationResult{h, 0}, early_use,
       true},
      {"the same region as SSA", baseline, OperationResult{g, 0}, early_use, false},
      {"a root operation's result", baseline, OperationResult{root_def, 0}, f, false},
      {"at a root operation", baseline, OperationResult{f, 0}, module, false},
  };
  // Rows switch between registries on one document. The cached index is stamped with its registry,
  // so an index built for one row does not answer for another registry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(d.dominates(c.value, c.at, c.registry), c.visible);
  }
  // The kind of a region is looked up in the registry and is not stored in the document: the same
  // region is Graph in one and Ssa in the other.
  EXPECT_EQ(d.region_kind(b.region(graph), graph_registry()), dialect::RegionKind::Graph);
  EXPECT_EQ(d.region_kind(b.region(graph), baseline), dialect::RegionKind::Ssa);
}

// Only branches between blocks of the same region count as edges. Here target is named by two
// branches, one from a region nested in entry and one from another root operation, and must remain
// unreachable.
TEST(DominanceIndexTest, ASuccessorIntoAnotherRegionAddsNoEdge) {
  DocumentBuilder b;
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const BlockId entry = b.add_block(b.region(func));
  const BlockId target = b.add_block(b.region(func));
  const OperationId wrap = b.append(entry, "test.wrap", OpParts().regions(1));
  const BlockId inside = b.add_block(b.region(wrap));
  // Leaves the nested region for a block of the region around it. Although the wrap itself sits in
  // the reachable entry block, this adds no edge from entry to target.
  b.append(inside, "cf.br", OpParts().successor(target));
  const OperationId other = b.root("test.other", OpParts().regions(1));
  const BlockId foreign = b.add_block(b.region(other));
  b.append(foreign, "cf.br", OpParts().successor(target));
  const Document d = std::move(b).finish();
  const DominanceIndex index = d.build_dominance_index(DialectRegistry::baseline());
  const RegionDominance& region = *index.region(b.region(func));
  // Flags follow the block order of the region: entry is 1, target is 0.
  EXPECT_EQ(region.reachable, (std::vector<std::uint8_t>{1, 0}));
  // Unreachable blocks have no place in the dominator tree and so no interval. Check for a value
  // before reading one.
  EXPECT_FALSE(region.intervals[1].has_value());
  // Two regions with blocks; the wrap's and the other root's each have one.
  EXPECT_EQ(index.region_count(), 3u);
}

// A region of one block whose operations branch to that block, to another
// region's block, or nowhere: the block is reached, dominates itself, and
// its interval is that of a tree of one node.
TEST(DominanceIndexTest, ARegionOfOneBlockWhateverItsOperationsBranchTo) {
  DocumentBuilder b;
  const OperationId looping = b.root("test.loop", OpParts().regions(1));
  const BlockId only = b.add_block(b.region(looping));
  b.append(only, "test.def", OpParts());
  // Names its own block twice, so both a self-loop and a duplicate edge are covered.
  b.append(only, "test.back", OpParts().successor(only).successor(only));
  const OperationId plain = b.root("test.plain", OpParts().regions(1));
  const BlockId lone = b.add_block(b.region(plain));
  // Branches to the block of the other root's region, which must not affect this region's numbers.
  b.append(lone, "test.out", OpParts().successor(only));
  const Document d = std::move(b).finish();
  const DominanceIndex index = d.build_dominance_index(DialectRegistry::baseline());
  for (const auto& [region, block] : {std::pair{b.region(looping), only},
                                      std::pair{b.region(plain), lone}}) {
    const RegionDominance& entry = *index.region(region);
    EXPECT_EQ(entry.reachable, (std::vector<std::uint8_t>{1}));
    ASSERT_EQ(entry.intervals.size(), 1u);
    ASSERT_TRUE(entry.intervals[0].has_value());
    // A tree of one node is entered at 0 and left at 1, whatever the operations in the block
    // branch to.
    EXPECT_EQ(entry.intervals[0]->entry, 0u);
    EXPECT_EQ(entry.intervals[0]->exit, 1u);
    EXPECT_TRUE(index.block_dominates(region, block, block));
  }
  // The block only is not listed in this region, so it has no number there and dominates nothing
  // in it, despite the branch between the two.
  EXPECT_FALSE(index.block_dominates(b.region(plain), only, lone));
}

// Covers the checked query's error kinds for a bad value or a bad operation. The value and the
// place are bad in separate rows, so no row depends on which is checked first.
TEST(DominanceTest, CheckedDominatesReportsBadHandles) {
  Diamond d = make_diamond();
  const Diamond other = make_diamond();
  const DialectRegistry& registry = DialectRegistry::baseline();
  // Marks %u's operation as dead in place. The handle keeps its generation, so the live flag alone
  // makes it stale. No other row mentions this operation.
  d.document.operation_live[d.u.index.index()] = 0;
  // Left is a current block without arguments, so argument 0 of it is invalid rather than stale or
  // foreign. The handles from other were issued by the same construction steps, and only the
  // document identity tells them apart.
  const struct {
    const char* label;
    ValueId value;
    OperationId at;
    EditError::Kind error;
  } cases[] = {
      {"a foreign value", OperationResult{other.e, 0}, d.use, EditError::Kind::ForeignValue},
      {"a stale value", OperationResult{d.u, 0}, d.use, EditError::Kind::StaleValue},
      {"an invalid value", BlockArgument{d.left, 0}, d.use, EditError::Kind::InvalidValue},
      {"a foreign operation", OperationResult{d.e, 0}, other.use,
       EditError::Kind::ForeignOperation},
      {"a stale operation", OperationResult{d.e, 0}, d.u, EditError::Kind::StaleOperation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto checked = d.document.checked_dominates(c.value, c.at, registry);
    // Has to stop the test on failure, because the next line reads the error, which exists only
    // when there is no value.
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().kind(), c.error);
    // The unchecked form has no way to report a bad handle and answers false.
    EXPECT_FALSE(d.document.dominates(c.value, c.at, registry));
  }
}

TEST(DominanceTest, TheCachedIndexIsRebuiltForANewRevisionOrAnotherRegistry) {
  Diamond d = make_diamond();
  // Reads the revision and registry stamps of the cached index, or nullopt if the slot is empty.
  // The borrow ends when the lambda returns, so none is held during the next query.
  const auto stamps = [&] {
    const auto read = d.document.analysis.borrow();
    const auto& index = read.caches().dominance;
    return index ? std::optional(std::pair(index->revision, index->registry)) : std::nullopt;
  };
  const DialectRegistry& baseline = DialectRegistry::baseline();
  const ValueId e = OperationResult{d.e, 0};
  EXPECT_EQ(stamps(), std::nullopt);
  EXPECT_TRUE(d.document.dominates(e, d.use, baseline));
  // The first query filled the empty slot, at the document's starting revision 0.
  EXPECT_EQ(stamps(), std::pair(std::uint64_t{0}, baseline.content_identity()));
  // A cut edge is not seen while the index is current ...
  d.document.operations[d.cond.index.index()].successors = {0, 0};
  EXPECT_TRUE(d.document.dominates(OperationResult{d.l, 0}, d.lost_use, baseline));
  EXPECT_TRUE(d.document.dominates(e, d.use, baseline));
  // ... a new revision is (left is now unreachable and dominated by all).
  ++d.document.revision;
  EXPECT_TRUE(d.document.dominates(OperationResult{d.e, 0}, d.l, baseline));
  // The revision went from 0 to 1 with the registry unchanged, and that alone caused a rebuild.
  // Code that edits a document's fields directly has to raise the revision for the caches to
  // notice.
  EXPECT_EQ(stamps(), std::pair(std::uint64_t{1}, baseline.content_identity()));
  EXPECT_TRUE(d.document.dominates(e, d.use, DialectRegistry::empty()));
  // The revision is the same but the registry differs. The slot holds a single index, so the one
  // for the empty registry has replaced the baseline's.
  EXPECT_EQ(stamps(), std::pair(std::uint64_t{1}, DialectRegistry::empty().content_identity()));
  // Compaction empties the dominance slot alone.
  ASSERT_FALSE(d.document.uses(e).empty());
  // The uses query above filled the use index (%e is an operand in the lost block), so the check
  // below can tell that only dominance was dropped.
  d.document.analysis.reset_dominance();
  EXPECT_EQ(stamps(), std::nullopt);
  EXPECT_TRUE(d.document.analysis.borrow().caches().uses.has_value());
}

TEST(DominanceTest, OperationDominanceNeedsACurrentPosition) {
  const Diamond d = make_diamond();
  const DominanceIndex index = d.document.build_dominance_index(DialectRegistry::baseline());
  // Finds the block and the place within it once, so that several definitions can be tested
  // against the same spot. The test.use is the first operation of exit, hence position 0.
  const auto at_use = d.document.operation_position(d.use, index);
  ASSERT_TRUE(at_use.has_value());
  EXPECT_EQ(at_use->block, d.exit);
  EXPECT_EQ(at_use->position, 0u);
  EXPECT_TRUE(d.document.operation_dominates(d.e, *at_use, index));
  // Block and position are still right in this copy; only the generation is off by one. The answer
  // must turn false because the handle no longer names a current operation.
  OperationPosition stale = *at_use;
  stale.operation.generation += 1;
  EXPECT_FALSE(d.document.operation_dominates(d.e, stale, index));
  EXPECT_FALSE(d.document.operation_dominates(d.l, *at_use, index));
}

}  // namespace
}  // namespace kavrel::semantic

namespace kavrel::semantic {
namespace {

// Block and operation lists that no valid document has: a block listed
// twice, by two regions, or of another document; an operation listed by
// two blocks. The index keeps the last listing, per region.
TEST(DominanceIndexTest, ListingsOfBrokenDocumentsKeepTheirLastPosition) {
  DocumentBuilder b;
  const OperationId first = b.root("test.first", OpParts().regions(1));
  const OperationId second = b.root("test.second", OpParts().regions(1));
  const BlockId a = b.add_block(b.region(first));
  const BlockId c = b.add_block(b.region(second));
  const OperationId op = b.append(a, "test.op");
  Document d = std::move(b).finish();
  // Index 0 is also in range for this document's own blocks, so only the owner marks this handle
  // as foreign.
  const BlockId foreign{U128::from_words(5, 5), BlockIndex(0)};
  // Writes the block list straight into the pool and points the region at it, which produces a
  // listing with a duplicate. In {a, c, a} block a is seen at 0 and again at 2, so its number ends
  // as 2, while c keeps 1.
  d.regions[b.region(first).index.index()].block_range =
      d.owned(*d.block_id_pool.push(std::vector{a, c, a}));
  d.regions[b.region(second).index.index()].block_range =
      d.owned(*d.block_id_pool.push(std::vector{c, a, foreign}));
  // Moves op and first by listing them again: op goes from 0 in a to 0 and then 1 in c, and first
  // goes from root position 0 to 2. The other root is not listed again and keeps its position 1.
  d.blocks[c.index.index()].operations = *d.operation_id_pool.push(std::vector{op, op, first});
  const DominanceIndex index = d.build_dominance_index(DialectRegistry::baseline());
  EXPECT_EQ(index.block_number(b.region(first), a), 2u);
  EXPECT_EQ(index.block_number(b.region(first), c), 1u);
  EXPECT_EQ(index.block_number(b.region(second), c), 0u);
  EXPECT_EQ(index.block_number(b.region(second), a), 1u);
  EXPECT_EQ(index.block_number(b.region(second), foreign), 2u);
  // Numbers are kept per region: the foreign block has number 2 in the second region and none in
  // the first.
  EXPECT_EQ(index.block_number(b.region(first), foreign), std::nullopt);
  // Counts distinct blocks and not list entries: three entries, but a appears twice.
  EXPECT_EQ(index.region(b.region(first))->numbered, 2u);
  EXPECT_EQ(index.region(b.region(second))->numbered, 3u);
  // Blocks are visited in arena order: c's list comes after a's, and
  // after the root operations, which a file of two roots places in the
  // block of the module around them.
  EXPECT_EQ(index.operation_position(op), 1u);
  EXPECT_EQ(index.operation_position(first), 2u);
  EXPECT_EQ(index.operation_position(second), 1u);
  // Same slot as op but a later generation, so the index must not hand out op's position for it.
  const OperationId stale{op.owner, op.index, op.generation + 1};
  EXPECT_EQ(index.operation_position(stale), std::nullopt);
}

// The root operations of a file that is not one module are the block of
// the module MLIR wraps around them: a result of one is visible to the
// later ones and inside their regions, unless an isolated region lies
// between; a file of one module has nothing around it.
TEST(DominanceTest, ValuesOfTheTopLevel) {
  DocumentBuilder b;
  const TypeId index_type = b.index_type();
  const OperationId early = b.root("test.early", OpParts().regions(1));
  const OperationId early_use = b.append(b.add_block(b.region(early)), "test.use");
  // Carries both a result and a region, so that a use inside the defining operation itself can be
  // tested.
  const OperationId def = b.root("test.def", OpParts().results({index_type}).regions(1));
  const OperationId own_use = b.append(b.add_block(b.region(def)), "test.use");
  const OperationId direct = b.root("test.direct");
  const OperationId holder = b.root("test.holder", OpParts().regions(1));
  const OperationId inner = b.append(b.add_block(b.region(holder)), "test.inner",
                                     OpParts().regions(1));
  const OperationId deep = b.append(b.add_block(b.region(inner)), "test.use");
  const OperationId func = b.root("func.func", OpParts().regions(1));
  const OperationId isolated = b.append(b.add_block(b.region(func)), "test.use");
  const Document d = std::move(b).finish();
  const ValueId value = OperationResult{def, 0};
  const DialectRegistry& baseline = DialectRegistry::baseline();
  // The roots stand in the order early 0, def 1, direct 2, holder 3, func 4. A nested operation
  // counts by the root that contains it: deep lies in holder, and 3 is after 1, so it is visible.
  // For own_use that root is def itself, which is not strictly later, so it is not.
  const struct {
    const char* label;
    OperationId at;
    bool visible;
  } cases[] = {
      {"a later root operation", direct, true},
      {"two regions into a later root operation", deep, true},
      {"a root operation before the definition", early, false},
      {"a region of an earlier root operation", early_use, false},
      {"a region of the defining operation", own_use, false},
      {"the defining operation itself", def, false},
      {"an isolated region of a later root operation", isolated, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(d.dominates(value, c.at, baseline), c.visible);
    // The empty registry knows no isolated regions, so the row inside func.func turns visible and
    // the others keep their answers.
    EXPECT_EQ(d.dominates(value, c.at, DialectRegistry::empty()), c.visible || c.at == isolated);
  }

  DocumentBuilder one;
  const OperationId module = one.root("builtin.module", OpParts().regions(1));
  const OperationId body_def =
      one.append(one.add_block(one.region(module)), "test.def", OpParts().results({one.index_type()}));
  const Document single = std::move(one).finish();
  const DominanceIndex built = single.build_dominance_index(baseline);
  // A sole module is in no block and therefore has no position, unlike the roots above. Callers
  // have to handle nullopt for it.
  EXPECT_EQ(built.operation_position(module), std::nullopt);
  EXPECT_EQ(built.operation_position(body_def), 0u);
  // The value is defined inside the module, so it cannot be visible at the module operation that
  // encloses it.
  EXPECT_FALSE(single.dominates(OperationResult{body_def, 0}, module, baseline));
}

}  // namespace
}  // namespace kavrel::semantic
