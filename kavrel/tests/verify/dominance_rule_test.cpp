// Every operand and successor argument is visible where it is used: after
// its definition in the block (anywhere in a graph region), in blocks its
// block dominates, and in nested regions unless an isolated one lies
// between.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dialect/builtin_descriptors.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "verify/verify_kit.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;
using testing::OpParts;
using testing::verified;
using testing::VerifyKit;

constexpr std::string_view OK = "ok";
constexpr std::string_view NOT_DOMINATED = "SSA definition does not dominate its use";

// Fills the `parse` slot of the `test.graph` descriptor. The documents of these tests are put
// together by the builder and not read from text, so it takes nothing from the parser and reports
// success.
std::expected<void, representation::CompactError> no_custom_form(parser::custom::DialectParser&) {
  return {};
}

// The baseline operations and `test.graph`, whose one region is a graph
// region.
const DialectRegistry& graph_registry() {
  // Lives as long as the program, like the descriptors and the registry below, so a reference to
  // it kept by either of them stays valid.
  static constexpr std::array<dialect::RegionSpec, 1> GRAPH{
      dialect::RegionSpec{dialect::RegionKind::Graph, false}};
  static const auto descriptors = [] {
    // Slots 0 to 6 take the first seven baseline descriptors and slot 7 takes `test.graph`. The
    // size, the loop bound and the index 7 belong together: a further operation needs a larger
    // array, or it has no slot.
    std::array<dialect::OperationDescriptor, 8> all{};
    for (std::size_t i = 0; i < 7; ++i) {
      all[i] = dialect::BASELINE_DESCRIPTORS[i];
    }
    all[7].name = "test.graph";
    all[7].regions = GRAPH;
    all[7].parse = &no_custom_form;
    return all;
  }();
  static const DialectRegistry registry = DialectRegistry::create(descriptors);
  return registry;
}

// The expected text names the operation as well as the rule, so a test also fails when the right
// error is reported for the wrong operation.
std::string not_dominated(const OperationId& id) { return testing::failed(id, NOT_DOMINATED); }

// The result of the operation that will be made `ahead` operations from
// now (the builder gives the operand type the placeholder until then).
ValueReference future_result(VerifyKit& k, std::uint32_t ahead) {
  const Document& d = k.b.document();
  return OperationResult{
      {d.identity_value,
       OperationIndex(static_cast<std::uint32_t>(d.operations.size()) + ahead - 1),
       k.b.operation_stamp()},
      0};
}

TEST(DominanceRuleTest, UseBeforeDefinitionInOneBlock) {
  VerifyKit k;
  BlockId entry;
  k.function("f", {}, {}, &entry);
  // `future_result` runs before the append it is an argument of, so the use counts as 1 operation
  // ahead and `test.def` as 2.
  const OperationId use = k.b.append(entry, "test.use", OpParts().operands({future_result(k, 2)}));
  k.b.append(entry, "test.def", OpParts().results({k.i32}));
  k.b.append(entry, "func.return");
  const Document d = std::move(k.b).finish();
  EXPECT_EQ(verified(d), not_dominated(use));
  EXPECT_EQ(verified(d, DialectRegistry::empty()), not_dominated(use));
}

// The same document gives both answers: `graph_registry` describes the region of `test.graph` as a
// graph region, where order does not matter, while the empty registry knows nothing of it and the
// order of the block counts.
TEST(DominanceRuleTest, UseBeforeDefinitionInAGraphRegion) {
  VerifyKit k;
  const OperationId graph = k.b.append(k.top, "test.graph", OpParts().regions(1));
  const BlockId body = k.b.add_block(k.b.region(graph));
  const OperationId use = k.b.append(body, "test.use", OpParts().operands({future_result(k, 2)}));
  k.b.append(body, "test.def", OpParts().results({k.i32}));
  const Document d = std::move(k.b).finish();
  EXPECT_EQ(verified(d, graph_registry()), OK);
  EXPECT_EQ(verified(d, DialectRegistry::empty()), not_dominated(use));
}

// entry(i32) -> {left, right} -> join; lost is reached by nothing.
//   entry(%a): %e = test.def; %c = test.cond; cf.cond_br %c, ^left, ^right
//   left: %l = test.def; cf.br ^join(%l)
//   right: cf.br ^join(%e)
//   join(i32): <uses>; func.return
//   lost: <uses>; func.return
struct Diamond {
  VerifyKit k;
  RegionId body;
  BlockId entry, left, right, join, lost;
  ValueReference a, e, l;
};

// Leaves `join` and `lost` without operations, so that a test can put its uses there first. The
// test then appends `func.return` to both before finishing, since a function block has to end in a
// terminator under the baseline registry. No branch names `lost`, which is what keeps it
// unreachable.
Diamond make_diamond() {
  Diamond g;
  VerifyKit& k = g.k;
  const OperationId f = k.function("f", {k.i32}, {}, &g.entry);
  g.body = k.b.region(f);
  g.left = k.b.add_block(k.b.region(f));
  g.right = k.b.add_block(k.b.region(f));
  // Both branches must pass a value for this argument: `left` passes its own result and `right`,
  // which cannot see that one, passes the entry's.
  g.join = k.b.add_block(k.b.region(f), {k.i32});
  g.lost = k.b.add_block(k.b.region(f));
  g.a = k.b.argument(g.entry);
  g.e = k.b.result(k.b.append(g.entry, "test.def", OpParts().results({k.i32})));
  const OperationId c = k.b.append(g.entry, "test.cond", OpParts().results({k.i1}));
  k.b.append(g.entry, "cf.cond_br",
             OpParts().operands({k.b.result(c)}).successor(g.left).successor(g.right));
  g.l = k.b.result(k.b.append(g.left, "test.def", OpParts().results({k.i32})));
  k.b.append(g.left, "cf.br", OpParts().successor(g.join, {g.l}));
  k.b.append(g.right, "cf.br", OpParts().successor(g.join, {g.e}));
  return g;
}

TEST(DominanceRuleTest, AcrossBlocks) {
  struct Case {
    std::string_view name;
    ValueReference Diamond::* used;
    BlockId Diamond::* at;
    bool visible;
  };
  // `entry` is on every path to `join`, so its argument and result are visible there. `left` is
  // not, since `join` is also reached through `right`, and no path leads from `left` to `right`.
  // The last case verifies because dominance is not asked in a block that nothing branches to.
  const Case cases[] = {
      {"entry result in join", &Diamond::e, &Diamond::join, true},
      {"entry argument in join", &Diamond::a, &Diamond::join, true},
      {"left result in join", &Diamond::l, &Diamond::join, false},
      {"left result in right", &Diamond::l, &Diamond::right, false},
      {"left result in an unreachable block", &Diamond::l, &Diamond::lost, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diamond g = make_diamond();
    const BlockId at = g.*c.at;
    // A use in right is made in lost and moved ahead of right's branch below.
    const BlockId made_in = at == g.right ? g.lost : at;
    const OperationId use = g.k.b.append(made_in, "test.use", OpParts().operands({g.*c.used}));
    for (const BlockId block : {g.join, g.lost}) {
      g.k.b.append(block, "func.return");
    }
    Document d = std::move(g.k.b).finish();
    if (at == g.right) {
      // Move the use into right, ahead of its branch.
      Block& right = d.blocks[g.right.index.index()];
      Block& lost = d.blocks[g.lost.index.index()];
      // `make_diamond` gave `right` its branch alone, so the front is the branch; in `lost` the
      // use was appended first, so the back is the return.
      const OperationId branch = d.block_operations(g.right)->front();
      const OperationId ret = d.block_operations(g.lost)->back();
      // The id lists of both blocks are replaced by new ones pushed to the pool: `right` becomes
      // [use, branch] and `lost` becomes [return].
      right.operations = *d.operation_id_pool.push({use, branch});
      lost.operations = *d.operation_id_pool.push({ret});
      // The operation's own record names its block as well, and has to agree with the block lists
      // changed above.
      d.operations[use.index.index()].parent = g.right;
    }
    EXPECT_EQ(verified(d), c.visible ? std::string(OK) : not_dominated(use));
  }
}

// As in MLIR, dominance is only asked of uses in blocks that the entry
// block of their region reaches; a use nested in an inner region is asked
// about in that region, with its holder's place in the outer block.
TEST(DominanceRuleTest, UsesInBlocksTheEntryDoesNotReach) {
  struct Case {
    std::string_view name;
    // Adds the uses to the diamond; returns the operation that fails, if
    // any.
    std::optional<OperationId> (*build)(Diamond&);
  };
  // The lambdas capture nothing and so convert to the plain function pointer `build`. Their return
  // type is written out since the conversion needs an exact match, and a bare `std::nullopt` would
  // be deduced as another type.
  const Case cases[] = {
      {"use ahead of its definition in an unreachable block",
       [](Diamond& g) -> std::optional<OperationId> {
         g.k.b.append(g.lost, "test.use", OpParts().operands({future_result(g.k, 2)}));
         g.k.b.append(g.lost, "test.def", OpParts().results({g.k.i32}));
         return std::nullopt;
       }},
      {"result of an unreachable block used in a reachable one",
       [](Diamond& g) -> std::optional<OperationId> {
         const OperationId def = g.k.b.append(g.lost, "test.def", OpParts().results({g.k.i32}));
         // `join` is reached, so dominance is asked of this use, and `lost` does not dominate it:
         // what counts is whether the block of the use is reached, not that of the definition.
         return g.k.b.append(g.join, "test.use", OpParts().operands({g.k.b.result(def)}));
       }},
      {"result of one unreachable block used in another",
       [](Diamond& g) -> std::optional<OperationId> {
         const BlockId other = g.k.b.add_block(g.body);
         const OperationId def = g.k.b.append(g.lost, "test.def", OpParts().results({g.k.i32}));
         g.k.b.append(other, "test.use", OpParts().operands({g.k.b.result(def)}));
         // The loop below closes only `join` and `lost`, so a block added by a case gets its own
         // terminator.
         g.k.b.append(other, "func.return");
         return std::nullopt;
       }},
      {"argument of an unreachable block used in a reachable one",
       [](Diamond& g) -> std::optional<OperationId> {
         const BlockId other = g.k.b.add_block(g.body, {g.k.i32});
         g.k.b.append(other, "func.return");
         return g.k.b.append(g.join, "test.use", OpParts().operands({g.k.b.argument(other)}));
       }},
      {"nested use ahead of its definition in an unreachable block",
       [](Diamond& g) -> std::optional<OperationId> {
         // Taken before the holder is made, so three operations are counted: the holder is 1, the
         // use 2 and `test.def` 3. Taken after the holder it would have to be 2. Adding a block
         // makes no operation and does not count.
         const ValueReference later = future_result(g.k, 3);
         const OperationId holder = g.k.b.append(g.lost, "test.region", OpParts().regions(1));
         const BlockId inner = g.k.b.add_block(g.k.b.region(holder));
         const OperationId use = g.k.b.append(inner, "test.use", OpParts().operands({later}));
         g.k.b.append(g.lost, "test.def", OpParts().results({g.k.i32}));
         // The use still fails: `inner` is the entry of its own region and so reached there, and
         // the holder that stands for it in `lost` comes ahead of `test.def`.
         return use;
       }},
      {"use ahead of its definition in an unreachable block of an inner region",
       [](Diamond& g) -> std::optional<OperationId> {
         const OperationId holder = g.k.b.append(g.join, "test.region", OpParts().regions(1));
         const RegionId region = g.k.b.region(holder);
         // `test.end` names no successor, so the first block of the region leads nowhere and
         // `inner_lost` stays unreached.
         g.k.b.append(g.k.b.add_block(region), "test.end");
         const BlockId inner_lost = g.k.b.add_block(region);
         g.k.b.append(inner_lost, "test.use", OpParts().operands({future_result(g.k, 2)}));
         g.k.b.append(inner_lost, "test.def", OpParts().results({g.k.i32}));
         return std::nullopt;
       }},
      {"use ahead of its definition in the reachable block of an inner region",
       [](Diamond& g) -> std::optional<OperationId> {
         const OperationId holder = g.k.b.append(g.join, "test.region", OpParts().regions(1));
         const BlockId inner = g.k.b.add_block(g.k.b.region(holder));
         const OperationId use =
             g.k.b.append(inner, "test.use", OpParts().operands({future_result(g.k, 2)}));
         g.k.b.append(inner, "test.def", OpParts().results({g.k.i32}));
         return use;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diamond g = make_diamond();
    const std::optional<OperationId> failing = c.build(g);
    for (const BlockId block : {g.join, g.lost}) {
      g.k.b.append(block, "func.return");
    }
    const Document d = std::move(g.k.b).finish();
    const std::string expected = failing ? not_dominated(*failing) : std::string(OK);
    EXPECT_EQ(verified(d), expected);
    EXPECT_EQ(verified(d, DialectRegistry::empty()), expected);
  }
}

// Dominance aside, a use in an unreachable block still reads only values of
// its own region and of the regions around it, up to a region isolated from
// above; MLIR's parser finds no other name there ("use of undeclared SSA
// value").
TEST(DominanceRuleTest, UsesInBlocksTheEntryDoesNotReachStayInScope) {
  struct Case {
    std::string_view name;
    // Adds the use to the diamond (and what it reads); returns it.
    OperationId (*build)(Diamond&);
    // Whether it verifies under the baseline registry, and without
    // descriptors (where no region is isolated).
    bool in_scope;
    // The two flags differ only for the module's value: `func.func` hides it when the registry
    // describes it as isolated, and hides nothing when the registry is empty.
    bool in_scope_without_descriptors;
  };
  const Case cases[] = {
      {"argument of a sibling function",
       [](Diamond& g) {
         BlockId other;
         g.k.function("g", {g.k.i32}, {}, &other);
         g.k.b.append(other, "func.return");
         return g.k.b.append(g.lost, "test.use", OpParts().operands({g.k.b.argument(other)}));
       },
       false, false},
      {"result of a sibling function's body",
       [](Diamond& g) {
         BlockId other;
         g.k.function("g", {}, {}, &other);
         const OperationId def = g.k.b.append(other, "test.def", OpParts().results({g.k.i32}));
         g.k.b.append(other, "func.return");
         return g.k.b.append(g.lost, "test.use", OpParts().operands({g.k.b.result(def)}));
       },
       false, false},
      {"result of a region of an operation in another block",
       [](Diamond& g) {
         // The value sits one region deeper than the use. A use sees outward from its own region,
         // not into the region of another operation.
         const OperationId holder = g.k.b.append(g.join, "test.region", OpParts().regions(1));
         const BlockId inner = g.k.b.add_block(g.k.b.region(holder));
         const OperationId def = g.k.b.append(inner, "test.def", OpParts().results({g.k.i32}));
         return g.k.b.append(g.lost, "test.use", OpParts().operands({g.k.b.result(def)}));
       },
       false, false},
      {"argument of a region nested in the same block, used after it",
       [](Diamond& g) {
         const OperationId holder = g.k.b.append(g.lost, "test.region", OpParts().regions(1));
         const BlockId inner = g.k.b.add_block(g.k.b.region(holder), {g.k.i32});
         return g.k.b.append(g.lost, "test.use", OpParts().operands({g.k.b.argument(inner)}));
       },
       false, false},
      {"result of an inner region's unreachable block in an unreachable block of another one",
       [](Diamond& g) {
         // Both regions belong to operations of `join`, and definition and use are in second
         // blocks that `test.end` does not lead to. Neither region holds the other, so being
         // unreachable on both sides does not bring the value into scope.
         const OperationId first = g.k.b.append(g.join, "test.region", OpParts().regions(1));
         const RegionId first_region = g.k.b.region(first);
         g.k.b.append(g.k.b.add_block(first_region), "test.end");
         const OperationId def =
             g.k.b.append(g.k.b.add_block(first_region), "test.def", OpParts().results({g.k.i32}));
         const OperationId second = g.k.b.append(g.join, "test.region", OpParts().regions(1));
         const RegionId second_region = g.k.b.region(second);
         g.k.b.append(g.k.b.add_block(second_region), "test.end");
         return g.k.b.append(g.k.b.add_block(second_region), "test.use",
                             OpParts().operands({g.k.b.result(def)}));
       },
       false, false},
      {"value of the module around the function",
       [](Diamond& g) {
         // The definition is appended after the function and so stands behind it in the module.
         // Without descriptors it verifies all the same, because order is not asked of a use in an
         // unreached block; under the baseline registry the isolated function refuses it.
         const OperationId def = g.k.b.append(g.k.top, "test.def", OpParts().results({g.k.i32}));
         return g.k.b.append(g.lost, "test.use", OpParts().operands({g.k.b.result(def)}));
       },
       false, true},
      {"result of a later block of the same region",
       [](Diamond& g) {
         const OperationId def = g.k.b.append(g.join, "test.def", OpParts().results({g.k.i32}));
         return g.k.b.append(g.lost, "test.use", OpParts().operands({g.k.b.result(def)}));
       },
       true, true},
      {"argument of the function, from an unreachable block of an inner region",
       [](Diamond& g) {
         const OperationId holder = g.k.b.append(g.join, "test.region", OpParts().regions(1));
         const RegionId region = g.k.b.region(holder);
         g.k.b.append(g.k.b.add_block(region), "test.end");
         return g.k.b.append(g.k.b.add_block(region), "test.use", OpParts().operands({g.a}));
       },
       true, true},
      {"result of a later operation of the outer block, from an unreachable inner block",
       [](Diamond& g) {
         // Four operations ahead: the holder is 1, `test.end` 2, the use 3 and `test.def` 4. It
         // verifies though the holder precedes the definition, because the inner block is not
         // reached, unlike the nested use in the test above.
         const ValueReference later = future_result(g.k, 4);
         const OperationId holder = g.k.b.append(g.join, "test.region", OpParts().regions(1));
         const RegionId region = g.k.b.region(holder);
         g.k.b.append(g.k.b.add_block(region), "test.end");
         const OperationId use =
             g.k.b.append(g.k.b.add_block(region), "test.use", OpParts().operands({later}));
         g.k.b.append(g.join, "test.def", OpParts().results({g.k.i32}));
         return use;
       },
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diamond g = make_diamond();
    const OperationId use = c.build(g);
    for (const BlockId block : {g.join, g.lost}) {
      g.k.b.append(block, "func.return");
    }
    const Document d = std::move(g.k.b).finish();
    const auto expected = [&](bool in_scope) {
      return in_scope ? std::string(OK) : not_dominated(use);
    };
    EXPECT_EQ(verified(d), expected(c.in_scope));
    EXPECT_EQ(verified(d, DialectRegistry::empty()), expected(c.in_scope_without_descriptors));
  }
}

TEST(DominanceRuleTest, SuccessorArguments) {
  Diamond g = make_diamond();
  // right passes %l, which left defines.
  g.k.b.append(g.join, "func.return");
  g.k.b.append(g.lost, "func.return");
  Document d = std::move(g.k.b).finish();
  // Stops here unless the unchanged diamond verifies, so that the error expected below can only
  // come from the changed argument.
  ASSERT_EQ(verified(d), OK);
  const OperationId right_branch = d.block_operations(g.right)->front();
  Operation& record = d.operations[right_branch.index.index()];
  // The branch still goes to `join` and still passes one i32. Only the value changes, from %e to
  // %l, so count and type stay right and dominance alone can fail.
  const Successor successor{g.join, std::nullopt, d.owned(*d.value_reference_pool.push({g.l}))};
  record.successors = *d.successor_pool.push({successor});
  // Anything kept in `analysis` belongs to the old successors, so it is dropped before the
  // document is checked again.
  d.analysis.reset();
  // The branch itself is named, since a successor argument is used where the branch stands, in
  // `right`.
  EXPECT_EQ(verified(d), not_dominated(right_branch));
}

TEST(DominanceRuleTest, NestedAndIsolatedRegions) {
  // A module-level value used in a nested region of a function body and in
  // the function body itself: func.func is isolated from above.
  {
    SCOPED_TRACE("value of the function used in a nested region");
    VerifyKit k;
    BlockId entry;
    k.function("f", {k.i32}, {}, &entry);
    const OperationId def = k.b.append(entry, "test.def", OpParts().results({k.i32}));
    const OperationId holder = k.b.append(entry, "test.region", OpParts().regions(1));
    const BlockId inner = k.b.add_block(k.b.region(holder));
    k.b.append(inner, "test.use", OpParts().operands({k.b.result(def), k.b.argument(entry)}));
    k.b.append(entry, "func.return");
    EXPECT_EQ(verified(std::move(k.b).finish()), OK);
  }
  {
    SCOPED_TRACE("module value used in a function");
    VerifyKit k;
    // Made ahead of the function, so order is satisfied and the isolation of `func.func` is the
    // only thing left to refuse the use.
    const OperationId def = k.b.append(k.top, "test.def", OpParts().results({k.i32}));
    BlockId entry;
    k.function("f", {}, {}, &entry);
    const OperationId use = k.b.append(entry, "test.use", OpParts().operands({k.b.result(def)}));
    k.b.append(entry, "func.return");
    const Document d = std::move(k.b).finish();
    EXPECT_EQ(verified(d), not_dominated(use));
    // Without descriptors nothing is isolated.
    EXPECT_EQ(verified(d, DialectRegistry::empty()), OK);
  }
}

}  // namespace
}  // namespace kavrel::semantic
