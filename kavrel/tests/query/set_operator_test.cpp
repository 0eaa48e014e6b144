// Union, intersection and difference: operations come out in arena order
// without repeats whatever the operands' orders, strings in the left
// operand's order; mismatched and unsupported operands are refused.

#include "query/eval/set_operator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "query/evaluation_fixtures.hpp"
#include "query/model_fixtures.hpp"

namespace kavrel::query {
namespace {

using namespace testing;
using builder::input;
using builder::op;
using builder::ops;
using model::SetOperator;
using model::Stage;
namespace m = model::fixtures;

Outcome combine(const semantic::Document& document, SetOperator op, const QueryOutput& left,
                const QueryOutput& right) {
  // The operator gets its own copies of both operands, so the caller's stay intact and their sizes
  // can still be compared with the work spent.
  return under_two_keys(document, {}, [&](EvaluationContext& context) {
    return evaluate_set_operator(context, op, QueryOutput(left), QueryOutput(right));
  });
}

struct SetCase {
  const char* name;
  SetOperator op;
  QueryOutput left;
  QueryOutput right;
  QueryOutput expected;
  // Null marks a case that succeeds with the expected output; refused cases name their message and
  // leave the expected output empty.
  const char* error = nullptr;
};

TEST(SetOperatorTest, CombinesStreams) {
  const SampleModule s = sample_module();
  // a, b, c in this arena order.
  const OperationId a = s.c1, b = s.c2, c = s.call;
  // The same arena slot with the next generation: the index is in range, but the handle is not
  // that of the operation living there.
  OperationId stale = s.cmpi;
  ++stale.generation;
  // The string union shows the order rule: x, y, x with y, z keeps the first x and y of the left,
  // then adds z. A stale handle present in both operands still yields nothing, so equal handles
  // are not enough for a match. Emptiness does not excuse a mismatch either: no strings against no
  // operations is refused. An unsupported kind on either side gets the message about required
  // streams, even when the kinds also differ.
  const SetCase cases[] = {
      {"union in arena order", SetOperator::Union, operations({c, a}), operations({b, a}),
       operations({a, b, c})},
      {"intersect", SetOperator::Intersect, operations({c, a, c}), operations({b, c}),
       operations({c})},
      {"difference", SetOperator::Difference, operations({c, b, a, c}), operations({b}),
       operations({a, c})},
      {"with empty operands", SetOperator::Union, operations({}), operations({c, c}),
       operations({c})},
      {"stale handles name no operation", SetOperator::Union, operations({stale, a}),
       operations({stale}), operations({a})},
      {"not even in both", SetOperator::Intersect, operations({stale, a}), operations({stale}),
       operations({})},
      {"string union", SetOperator::Union, values({"x", "y", "x"}), values({"y", "z"}),
       values({"x", "y", "z"})},
      {"string intersect", SetOperator::Intersect, values({"x", "y", "x"}), values({"y", "z"}),
       values({"y"})},
      {"string difference", SetOperator::Difference, values({"y", "z"}), values({"x", "y", "x"}),
       values({"z"})},
      {"strings in the left operand's order", SetOperator::Intersect, values({"c", "a", "b", "a"}),
       values({"a", "b", "c"}), values({"c", "a", "b"})},
      {"repeats of the left operand go", SetOperator::Difference, values({"q", "", "q", ""}),
       values({}), values({"q", ""})},
      {"the right operand's new strings in its order", SetOperator::Union, values({"m"}),
       values({"z", "m", "a", "z"}), values({"m", "z", "a"})},
      {"operations and strings",
       SetOperator::Union,
       operations({a}),
       values({"x"}),
       {},
       "set operands must produce the same kind of stream"},
      {"strings and operations",
       SetOperator::Difference,
       values({}),
       operations({}),
       {},
       "set operands must produce the same kind of stream"},
      {"types",
       SetOperator::Union,
       QueryOutput::Types{},
       QueryOutput::Types{},
       {},
       "set operands require operation or value streams"},
      {"a single string and strings",
       SetOperator::Intersect,
       QueryOutput::String{"x"},
       values({"x"}),
       {},
       "set operands require operation or value streams"},
      {"operations and a count",
       SetOperator::Union,
       operations({a}),
       QueryOutput::Count{1},
       {},
       "set operands require operation or value streams"},
      {"maps",
       SetOperator::Union,
       map({}),
       map({}),
       {},
       "set operands require operation or value streams"},
  };
  for (const SetCase& t : cases) {
    SCOPED_TRACE(t.name);
    // Work follows the operands, not the result: the first case spends 2 + 2 = 4 units for three
    // operations.
    const Outcome run = combine(s.document, t.op, t.left, t.right);
    expect_outcome(run, t.expected, t.error);
    // A merge reads every item of both sides; a refused one reads none.
    EXPECT_EQ(run.spent, t.error != nullptr ? 0 : output_size(t.left) + output_size(t.right));
  }
}

// Operands of any size, with repeats, erased operations and stale handles,
// in shuffled orders, agree with sets of arena positions; small operands
// are sorted and large ones marked in a bitmap of the arena, so both ways
// are met.
TEST(SetOperatorTest, AgreesWithSetsOfArenaPositions) {
  semantic::Document document = flat_document(3000);
  // The list is taken before anything is erased, so position i still holds the handle of arena
  // slot i. The lookups by slot further down depend on that.
  const std::vector<OperationId> all = live_operations(document);
  // Slots 0, 7, 14 and so on are erased, 429 of the 3000, while their handles stay in the list and
  // can be drawn into operands.
  for (std::size_t slot = 0; slot < all.size(); slot += 7) {
    document.operation_live[slot] = 0;
  }
  // The fixed start makes each run draw the same operands. It must not be zero, since shifts and
  // xors would keep a zero state at zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&](std::size_t bound) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % bound);
  };
  // Half the operands draw from a few operations only, so that small ones
  // repeat too.
  const auto operand = [&](std::size_t size) {
    // The narrow draw covers slots 0 to 7, of which 0 and 7 are erased, so at most six operations
    // can survive from it.
    const std::size_t from = next(2) == 0 ? 8 : all.size();
    std::vector<OperationId> items;
    for (std::size_t i = 0; i < size; ++i) {
      OperationId id = all[next(from)];
      // About one handle in ten is made stale. Only the local copy changes, so the list keeps its
      // good handles.
      if (next(10) == 0) {
        ++id.generation;
      }
      items.push_back(id);
    }
    return items;
  };
  // The reference model: a sorted set drops repeats, and the check for current handles drops stale
  // and erased ones, so walking it gives arena order.
  const auto positions = [&](const std::vector<OperationId>& items) {
    std::set<std::size_t> set;
    for (const OperationId& id : items) {
      if (document.is_current(id)) {
        set.insert(id.index.index());
      }
    }
    return set;
  };
  for (const std::size_t size : std::vector<std::size_t>{0, 1, 3, 5, 8, 11, 40, 300, 2500, 6000}) {
    // Each operator is listed twice, so it meets two different pairs of operands at each size.
    for (const SetOperator op :
         {SetOperator::Union, SetOperator::Intersect, SetOperator::Difference, SetOperator::Union,
          SetOperator::Intersect, SetOperator::Difference}) {
      SCOPED_TRACE(size);
      const std::vector<OperationId> left = operand(size);
      // Size 0 takes a fixed right operand of 5, because a bound of 0 would divide by zero.
      // Otherwise the right side has from 0 to twice the size less one, so either side can be the
      // larger.
      const std::vector<OperationId> right = operand(size == 0 ? 5 : next(2 * size));
      const std::set<std::size_t> l = positions(left), r = positions(right);
      std::vector<std::size_t> expected;
      const auto out = std::back_inserter(expected);
      // These algorithms need sorted input, which the sets provide, and give sorted slots back.
      if (op == SetOperator::Union) {
        std::ranges::set_union(l, r, out);
      } else if (op == SetOperator::Intersect) {
        std::ranges::set_intersection(l, r, out);
      } else {
        std::ranges::set_difference(l, r, out);
      }
      std::vector<OperationId> expected_ids;
      for (const std::size_t slot : expected) {
        // Slots in the result came from current handles, so the listed handle is again the current
        // one.
        expected_ids.push_back(all[slot]);
      }
      EXPECT_EQ(combine(document, op, operations(left), operations(right)).output(),
                operations(expected_ids));
    }
  }
}

TEST(SetOperatorTest, ThroughTheBuilder) {
  const SampleModule s = sample_module();
  const builder::OpQuery constants = ops().filter(op("arith.constant"));
  const builder::OpQuery users_of_constants = constants.users();
  // The users stream repeats call and cmpi, which read both constants; the union lists them once,
  // and adds the two constants ahead of them in arena order.
  EXPECT_EQ(evaluate(users_of_constants.union_with(constants), s.document).output(),
            operations({s.c1, s.c2, s.call, s.cmpi, s.else_yield}));
  EXPECT_EQ(
      evaluate(users_of_constants.intersect(ops().filter(op("arith.cmpi"))), s.document).output(),
      operations({s.cmpi}));
  EXPECT_EQ(
      evaluate(users_of_constants.difference(ops().filter(op("func.call"))), s.document).output(),
      operations({s.cmpi, s.else_yield}));
  // Both constants share a name, so the intersection leaves one "arith.constant" before the union
  // appends "scf.if".
  EXPECT_EQ(
      evaluate(
          ops().names().intersect(constants.names()).union_with(ops().filter(op("scf.if")).names()),
          s.document)
          .output(),
      values({"arith.constant", "scf.if"}));
}

// The combined stream is held to the item limit after each operator.
TEST(SetOperatorTest, TheCombinedStreamIsHeldToTheItemLimit) {
  const semantic::Document document = flat_document(4);
  const model::Expression halves =
      m::with_tail(m::pipeline(Stage::Head{2}), SetOperator::Union, m::stages(Stage::Tail{2}));
  const QueryOutput input = evaluate(ops(), document).output();
  // Two from the head and two from the tail do not overlap, so the union holds four items. That
  // fits a limit of 4 and breaks a limit of 3, though neither half does so alone.
  EXPECT_EQ(evaluate_on(halves, document, input, {.max_items = 4}).output(), input);
  EXPECT_EQ(evaluate_on(halves, document, input, {.max_items = 3}).error(), ITEM_LIMIT);
}

// A fixpoint that adds one operation per iteration: each step adds the
// parents of the selection until the root is in it.
TEST(SetOperatorTest, AFixpointGrowsThroughAUnion) {
  const SampleModule s = sample_module();
  // The selection grows from then_yield to scf_if, main_func and module. The module has no parent,
  // so the next step adds nothing and the fixpoint ends. The union drops repeated parents and
  // sorts by arena, which is why the module comes first although it was added last.
  const Outcome run =
      evaluate(ops().filter(op("scf.yield")).head(1).fixpoint(input().union_with(input().parent())),
               s.document);
  EXPECT_EQ(run.output(), operations({s.module, s.main_func, s.scf_if, s.then_yield}));
}

}  // namespace
}  // namespace kavrel::query
