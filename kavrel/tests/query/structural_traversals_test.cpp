// Parent, children, subtree, root, defs and users: the order they keep, the
// repeats they keep, what unusable handles and out-of-range indexes give,
// the item limit of the collected stages and the work of the walks.

#include "query/eval/structural_traversals.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"
#include "query/traversal_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::always;
using builder::input;
using builder::op;
using builder::ops;
using model::Stage;
namespace m = model::fixtures;

struct StructuralCase {
  const char* name;
  builder::OpQuery query;
  std::vector<OperationId> from;
  std::vector<OperationId> expected;
};

TEST(StructuralTraversalTest, FollowTheDocumentsStructure) {
  const SampleModule s = sample_module();
  const StructuralCase cases[] = {
      {"parent of a root operation", input().parent(), {s.module}, {}},
      {"parent of two siblings, twice", input().parent(), {s.c1, s.c2}, {s.main_func, s.main_func}},
      {"parent across regions",
       input().parent(),
       {s.then_yield, s.else_yield, s.add_func},
       {s.scf_if, s.scf_if, s.module}},
      {"children of an operation without regions", input().children(), {s.c1}, {}},
      {"children in block order", input().children(), {s.add_func}, {s.addi, s.add_return}},
      {"children of both regions",
       input().children(),
       {s.scf_if, s.add_func},
       {s.then_yield, s.else_yield, s.addi, s.add_return}},
      {"subtree of the module", input().subtree(), {s.module}, s.all()},
      {"subtrees one after another",
       input().subtree(),
       {s.add_func, s.module},
       {s.add_func, s.addi, s.add_return, s.module, s.add_func, s.addi, s.add_return, s.main_func,
        s.c1, s.c2, s.call, s.cmpi, s.scf_if, s.then_yield, s.else_yield, s.main_return}},
      {"subtree of a leaf", input().subtree(), {s.c1}, {s.c1}},
      {"defs of results", input().defs(), {s.cmpi, s.add_return}, {s.c1, s.c2, s.addi}},
      {"defs of entry block arguments: the function",
       input().defs(),
       {s.addi},
       {s.add_func, s.add_func}},
      {"defs at an index", input().defs_at(1), {s.cmpi, s.addi, s.scf_if}, {s.c2, s.add_func}},
      {"defs past the operands", input().defs_at(5), {s.cmpi}, {}},
      {"users in arena order", input().users(), {s.c1}, {s.call, s.cmpi, s.else_yield}},
      {"users of every result, stream after stream",
       input().users(),
       {s.call, s.c2, s.addi},
       {s.then_yield, s.call, s.cmpi, s.add_return}},
      {"users at an index", input().users_at(0), {s.scf_if}, {s.main_return}},
      {"users past the results", input().users_at(1), {s.c1, s.main_return}, {}},
      {"users of an operation without results", input().users(), {s.main_return}, {}},
      {"root: the nearest function",
       input().root(op("func.func")),
       {s.addi, s.then_yield, s.main_func, s.module},
       {s.add_func, s.main_func, s.main_func}},
      {"root where the predicate always holds",
       input().root(always(true)),
       {s.c2, s.c1, s.c2},
       {s.c2, s.c1, s.c2}},
      {"root where it never holds", input().root(always(false)), {s.then_yield, s.c1}, {}},
  };
  for (const StructuralCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evaluate_on(c.query.expression, s.document, operations(c.from)).output(),
              operations(c.expected));
  }
}

TEST(StructuralTraversalTest, AnOperationReadingAResultTwiceIsItsUserTwice) {
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  const OperationId constant = b.root(
      "arith.constant", OpParts().attribute("value", b.integer_attribute(2, i32)).results({i32}));
  const OperationId twice = b.root(
      "arith.addi", OpParts().operands({b.result(constant), b.result(constant)}).results({i32}));
  const semantic::Document document = std::move(b).finish();
  EXPECT_EQ(evaluate_on(input().users().expression, document, operations({constant})).output(),
            operations({twice, twice}));
  EXPECT_EQ(evaluate_on(input().defs().expression, document, operations({twice})).output(),
            operations({constant, constant}));
}

// Unusable operations in the stream give nothing to the collected stages;
// subtree still lists one it meets (it counts every operation it pops),
// without looking inside it. Handles read from the document's lists are
// listed as they are.
TEST(StructuralTraversalTest, UnusableHandlesContributeNothing) {
  SampleModule s = sample_module();
  s.document.operation_live[s.scf_if.index.index()] = 0;
  OperationId stale = s.c1;
  ++stale.generation;
  const StructuralCase cases[] = {
      // The owner of a usable operation's block is listed, usable or not.
      {"parent", input().parent(), {s.scf_if, stale, s.then_yield}, {s.scf_if}},
      {"children",
       input().children(),
       {s.scf_if, s.main_func},
       {s.c1, s.c2, s.call, s.cmpi, s.scf_if, s.main_return}},
      {"defs", input().defs(), {stale, s.main_return}, {s.scf_if}},
      {"users", input().users(), {s.scf_if, stale, s.cmpi}, {}},
      {"subtree", input().subtree(), {s.scf_if, stale}, {s.scf_if, stale}},
      {"root", input().root(op("scf.if")), {s.then_yield, s.scf_if}, {}},
  };
  for (const StructuralCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evaluate_on(c.query.expression, s.document, operations(c.from)).output(),
              operations(c.expected));
  }
}

// The collected stages take at most one item past the limit and fail on
// it; subtree fails when one more item would follow a full output.
TEST(StructuralTraversalTest, OutputsAreHeldToTheItemLimit) {
  const SampleModule s = sample_module();
  struct Case {
    const char* name;
    builder::OpQuery query;
    std::vector<OperationId> from;
    std::size_t fits;
  };
  const Case cases[] = {
      {"parent", input().parent(), {s.c1, s.c2, s.call}, 3},
      {"children", input().children(), {s.main_func}, 6},
      {"defs", input().defs(), {s.call, s.cmpi}, 4},
      {"users", input().users(), {s.c1, s.c2}, 5},
      {"subtree", input().subtree(), {s.add_func, s.add_func}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome fits =
        evaluate_on(c.query.expression, s.document, operations(c.from), {.max_items = c.fits});
    ASSERT_TRUE(fits.result) << fits.error();
    EXPECT_EQ(output_size(fits.output()), c.fits);
    EXPECT_EQ(
        evaluate_on(c.query.expression, s.document, operations(c.from), {.max_items = c.fits - 1})
            .error(),
        ITEM_LIMIT);
  }
  // The walk fails as the third operation of a function of two children
  // would be appended, before it reads any further.
  const Outcome walk =
      evaluate_on(input().subtree().expression, s.document, operations({s.add_func}),
                  {.max_work = UNLIMITED, .max_items = 2});
  EXPECT_EQ(walk.error(), ITEM_LIMIT);
  EXPECT_EQ(walk.spent, 1U + 3);
}

// Subtree spends one unit per operation, root one per candidate besides
// the predicate's own; the collected stages one per item they emit beyond
// the units the pipeline charged for their input.
TEST(StructuralTraversalTest, WalksChargeTheirSteps) {
  const SampleModule s = sample_module();
  struct Case {
    const char* name;
    builder::OpQuery query;
    std::vector<OperationId> from;
    std::size_t spent;
  };
  const Case cases[] = {
      {"subtree of the module", input().subtree(), {s.module}, 1 + 13},
      {"subtree of two", input().subtree(), {s.add_func, s.c1}, 2 + 3 + 1},
      // then_yield, scf_if, main_func: one unit and one predicate node each.
      {"root two levels up", input().root(op("func.func")), {s.then_yield}, 1 + 3 * 2},
      {"root that never holds", input().root(op("x")), {s.c1, s.module}, 2 + 3 * 2 + 1 * 2},
      {"root of a negation", input().root(~op("x")), {s.c1}, 1 + 1 + 2},
      // c1 has three users and c2 two: five items, two of them paid.
      {"users", input().users(), {s.c1, s.c2}, 2 + 3},
      {"users of one result", input().users_at(0), {s.c2}, 1 + 1},
      {"parent", input().parent(), {s.c1}, 1},
      {"parents of two", input().parent(), {s.c1, s.addi}, 2},
      // The module's two children and main's six: eight, two of them paid.
      {"children", input().children(), {s.module, s.main_func}, 2 + 6},
      // call and cmpi have two operands each, the return one: five definers.
      {"defs", input().defs(), {s.call, s.cmpi, s.main_return}, 3 + 2},
      {"defs at an index", input().defs_at(0), {s.call, s.cmpi}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome run = evaluate_on(c.query.expression, s.document, operations(c.from));
    ASSERT_TRUE(run.result) << run.error();
    EXPECT_EQ(run.spent, c.spent);
    if (c.spent > 1) {
      EXPECT_EQ(
          evaluate_on(c.query.expression, s.document, operations(c.from), {.max_work = c.spent - 1})
              .error(),
          WORK_LIMIT);
    }
  }
}

// From the entry: subtree of the root lists every operation, as ops() does.
TEST(StructuralTraversalTest, TheSubtreeOfTheModuleIsEveryOperation) {
  const ControlFlowModule f = control_flow_module();
  const Outcome subtree = evaluate(ops().filter(op("builtin.module")).subtree(), f.document);
  EXPECT_EQ(subtree.output(), operations(f.all()));
  // Every operation but the root is some operation's child.
  EXPECT_EQ(evaluate(ops().children().union_with(ops().filter(op("builtin.module"))), f.document)
                .output(),
            operations(f.all()));
}

TEST(StructuralTraversalTest, StagesTakeOperationsUnderTheirNames) {
  const SampleModule s = sample_module();
  const std::pair<Stage, const char*> stages[] = {
      {Stage::Parent{}, "parent"},   {Stage::Children{}, "children"},
      {Stage::Subtree{}, "subtree"}, {Stage::Defs{}, "defs"},
      {Stage::Users{{1}}, "users"},  {Stage::Root{m::op("x")}, "root"},
  };
  for (const auto& [stage, name] : stages) {
    EXPECT_EQ(evaluate_on(m::pipeline(stage), s.document, QueryOutput::Count{1}).error(),
              std::string(name) + " requires operations, but the current stream contains values");
  }
}

// The first users stage builds the document's use index and caches it;
// later ones read it, and a stale index (another revision) is rebuilt.
TEST(StructuralTraversalTest, UsersReadTheDocumentsUseIndex) {
  SampleModule s = sample_module();
  const auto users = input().users().expression;
  const QueryOutput expected = operations({s.call, s.cmpi, s.else_yield});
  EXPECT_FALSE(s.document.analysis.borrow().caches().uses);
  EXPECT_EQ(evaluate_on(users, s.document, operations({s.c1})).output(), expected);
  EXPECT_TRUE(s.document.analysis.borrow().caches().uses);
  EXPECT_EQ(evaluate_on(users, s.document, operations({s.c1})).output(), expected);
  ++s.document.revision;
  EXPECT_EQ(evaluate_on(users, s.document, operations({s.c1})).output(), expected);
  EXPECT_EQ(s.document.analysis.borrow().caches().uses->revision, s.document.revision);
  // An empty stream asks nothing.
  s.document.analysis.reset();
  EXPECT_EQ(evaluate_on(users, s.document, operations({})).output(), operations({}));
  EXPECT_FALSE(s.document.analysis.borrow().caches().uses);
}

}  // namespace
}  // namespace kavrel::query
