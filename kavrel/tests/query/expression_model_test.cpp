// Expressions and stages are values: deep copies, structural equality over
// every payload and nested expression, the lone-closure test, and nesting
// far deeper than any call stack handled without recursion.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "query/model/expression.hpp"
#include "query/model_fixtures.hpp"
#include "query/small_stack.hpp"

namespace kavrel::query::model {
namespace {

using fixtures::box;
using fixtures::group;
using fixtures::nested_groups;
using fixtures::op;
using fixtures::pipeline;
using fixtures::stages;
using fixtures::structured;
using fixtures::with_tail;

// True needs exactly one stage and no set tail at each level, and that stage must be a Closure or
// a Group that leads down to one. A second stage, a set tail or an empty expression, outside or
// inside a group, turns the answer false. Fixpoint boxes an expression too, but a Closure inside
// it doesn't count.
TEST(ExpressionModelTest, IsSingleClosureSeesThroughGroupsOnly) {
  struct Case {
    const char* name;
    Expression expression;
    bool expected;
  };
  const Case cases[] = {
      {.name = "lone closure", .expression = pipeline(Stage::Closure{}), .expected = true},
      {.name = "group of closure",
       .expression = pipeline(group(pipeline(Stage::Closure{}))),
       .expected = true},
      {.name = "groups nested 1000 deep", .expression = nested_groups(1000), .expected = true},
      {.name = "empty pipeline", .expression = Expression(), .expected = false},
      {.name = "closure then names",
       .expression = pipeline(Stage::Closure{}, Stage::Names{}),
       .expected = false},
      {.name = "closure with a set tail",
       .expression =
           with_tail(pipeline(Stage::Closure{}), SetOperator::Union, stages(Stage::Ops{})),
       .expected = false},
      {.name = "group whose expression has a set tail",
       .expression = pipeline(group(
           with_tail(pipeline(Stage::Closure{}), SetOperator::Intersect, stages(Stage::Ops{})))),
       .expected = false},
      {.name = "group of an empty expression",
       .expression = pipeline(group(Expression())),
       .expected = false},
      {.name = "group of two groups",
       .expression = pipeline(
           group(pipeline(group(pipeline(Stage::Closure{})), group(pipeline(Stage::Closure{}))))),
       .expected = false},
      {.name = "other traversal", .expression = pipeline(Stage::Reachable{}), .expected = false},
      {.name = "fixpoint is no wrapper",
       .expression = pipeline(Stage::Fixpoint{box(pipeline(Stage::Closure{}))}),
       .expected = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expression.is_single_closure(), c.expected);
  }
}

// One stage of every kind with a payload, nested expressions included.
Expression every_stage() {
  // The order matters to the tests below, which address stages by number from 0: 1 is the Filter,
  // 5 the Users, 11 the MapBy, 16 the Spellings. A stage inserted in the middle shifts those
  // positions. Defs appears twice, at 3 without an index and at 4 with index 2, to cover both
  // states of its payload.
  return with_tail(
      pipeline(Stage::Ops{}, Stage::Filter{Predicate::All{fixtures::members(op("a"), op("b"))}},
               Stage::Root{Predicate::HasAttr{"sym_name"}}, Stage::Defs{}, Stage::Defs{2},
               Stage::Users{std::size_t{0}}, Stage::Head{3}, Stage::Tail{4},
               Stage::Fixpoint{box(pipeline(Stage::Closure{}))},
               Stage::SortBy{box(pipeline(Stage::Names{}, structured(StructuredStage::One{})))},
               Stage::MaxAllBy{box(pipeline(Stage::Children{}, Stage::Count{}))},
               structured(StructuredStage::MapBy{box(pipeline(Stage::Names{})),
                                                 box(pipeline(Stage::Subtree{}))}),
               structured(StructuredStage::WhereExists{box(pipeline(Stage::Children{}))}),
               structured(StructuredStage::StringAttr{"sym_name"}),
               structured(StructuredStage::Attributes{"value"}),
               structured(StructuredStage::Types{.operands = true}),
               structured(StructuredStage::Spellings{})),
      SetOperator::Difference, stages(group(pipeline(Stage::Ops{}, Stage::Names{}))));
}

TEST(ExpressionModelTest, CopyIsEqualAndIndependent) {
  const Expression original = every_stage();
  Expression copy = original;
  EXPECT_EQ(copy, original);

  // Position 11 is the MapBy stage. std::get throws std::bad_variant_access when another kind sits
  // there, so a reordered every_stage() fails at once instead of editing the wrong stage.
  auto& map_by = std::get<StructuredStage::MapBy>(
      std::get<Stage::Structured>(copy.stages[11].value).structured.value);
  // The edit goes through a box inside the copy. If copies shared their boxes, the new Names stage
  // would appear in both trees and they would still compare equal.
  map_by.value->stages.push_back(Stage::Names{});
  EXPECT_NE(copy, original);
  EXPECT_EQ(original, every_stage());
}

TEST(ExpressionModelTest, EveryPayloadTakesPartInEquality) {
  const Expression base = every_stage();
  struct Case {
    const char* name;
    std::size_t position;
    Stage replacement;
  };
  // Some rows keep the payload and change only the kind: Tail 4 becomes Head 4, and MaxAllBy
  // becomes MinAllBy with the same key. At position 3 a Defs without an index meets Defs with
  // index 0, so equality must not treat a missing index as zero.
  const Case cases[] = {
      {.name = "filter predicate",
       .position = 1,
       .replacement = Stage::Filter{Predicate::All{fixtures::members(op("a"), op("c"))}}},
      {.name = "root predicate", .position = 2, .replacement = Stage::Root{op("x")}},
      {.name = "defs without index", .position = 3, .replacement = Stage::Defs{std::size_t{0}}},
      {.name = "defs index", .position = 4, .replacement = Stage::Defs{3}},
      {.name = "users as defs", .position = 5, .replacement = Stage::Defs{std::size_t{0}}},
      {.name = "head count", .position = 6, .replacement = Stage::Head{4}},
      {.name = "tail as head", .position = 7, .replacement = Stage::Head{4}},
      {.name = "fixpoint expression",
       .position = 8,
       .replacement = Stage::Fixpoint{box(pipeline(Stage::Slice{}))}},
      {.name = "sort key",
       .position = 9,
       .replacement = Stage::SortBy{box(pipeline(Stage::Names{}))}},
      {.name = "max_all_by as min_all_by",
       .position = 10,
       .replacement = Stage::MinAllBy{box(pipeline(Stage::Children{}, Stage::Count{}))}},
      {.name = "map_by value",
       .position = 11,
       .replacement = structured(StructuredStage::MapBy{box(pipeline(Stage::Names{})),
                                                        box(pipeline(Stage::Children{}))})},
      {.name = "where_exists expression",
       .position = 12,
       .replacement = structured(StructuredStage::WhereExists{box(Expression())})},
      {.name = "string_attr name",
       .position = 13,
       .replacement = structured(StructuredStage::StringAttr{"other"})},
      {.name = "attributes name",
       .position = 14,
       .replacement = structured(StructuredStage::Attributes{"other"})},
      {.name = "types flag",
       .position = 15,
       .replacement = structured(StructuredStage::Types{.operands = false})},
      {.name = "spellings as one",
       .position = 16,
       .replacement = structured(StructuredStage::One{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per row keeps exactly one difference between the two sides.
    Expression changed = base;
    ASSERT_EQ(changed, base);
    EXPECT_NE(changed.stages[c.position], c.replacement);
    changed.stages[c.position] = c.replacement;
    EXPECT_NE(changed, base);
  }

  Expression other_operator = base;
  other_operator.set_tail[0].op = SetOperator::Union;
  EXPECT_NE(other_operator, base);
  Expression longer_tail = base;
  // The first entries still match and the added one has no stages, so equality has to take the
  // number of tail entries into account.
  longer_tail.set_tail.push_back({.op = SetOperator::Union, .stages = {}});
  EXPECT_NE(longer_tail, base);
}

TEST(ExpressionModelTest, MovedFromBoxesCopyAndCompareWithoutFailing) {
  Stage::Group emptied{box(pipeline(Stage::Names{}))};
  const Stage::Group taken = std::move(emptied);
  EXPECT_EQ(taken.expression->stages.size(), 1U);

  // Passed as an lvalue, emptied is copied into the stage, so this line already copies a box whose
  // content has been moved away.
  Expression holder = pipeline(emptied, Stage::Count{});  // NOLINT(bugprone-use-after-move)
  const Expression copy = holder;
  EXPECT_EQ(copy, holder);
  // An emptied box equals another emptied one, yet differs from a box that holds an empty
  // expression.
  EXPECT_NE(copy, pipeline(group(Expression()), Stage::Count{}));
  EXPECT_FALSE(holder.is_single_closure());
}

TEST(ExpressionModelTest, MoveLeavesAnEmptyExpression) {
  Expression source = every_stage();
  const Expression target = std::move(source);
  EXPECT_EQ(target, every_stage());
  EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move)

  Expression assigned = pipeline(Stage::Ops{});
  // Move assignment over a non-empty target: the old Ops stage must not survive.
  assigned = every_stage();
  EXPECT_EQ(assigned, every_stage());
}

// Far deeper than a recursive copy or destructor could go on a small stack.
constexpr std::size_t DEEP = 20'000;

TEST(ExpressionModelTest, DeepGroupNestingCopiesComparesAndReleases) {
  // The locals are destroyed as the lambda returns, so both trees are released inside the
  // small-stack run too.
  testing::on_small_stack([] {
    const Expression deep = nested_groups(DEEP);
    EXPECT_TRUE(deep.is_single_closure());
    Expression copy = deep;
    EXPECT_EQ(copy, deep);

    Expression* innermost = &copy;
    // A loop walks to the bottom, where the stage is the Closure and get_if gives null. Calling
    // front() is valid because each level of nested_groups holds one stage.
    while (auto* g = std::get_if<Stage::Group>(&innermost->stages.front().value)) {
      innermost = &*g->expression;
    }
    // Both trees keep the same shape down to the last level, so equality must get through all
    // 20,000 groups to find the difference.
    innermost->stages.front() = Stage::Slice{};
    EXPECT_NE(copy, deep);
    EXPECT_FALSE(copy.is_single_closure());
  });
}

// Nesting through every kind of box: filters with deep predicates, map
// keys and values, where_exists and sort keys, alternately.
TEST(ExpressionModelTest, DeepMixedNestingCopiesComparesAndReleases) {
  testing::on_small_stack([] {
    Expression chain = pipeline(Stage::Ops{});
    // DEEP / 4 gives 5,000 rounds. Three rounds in four wrap the chain one level deeper, which
    // makes 3,750 levels, and the fourth hangs a Union tail on the current level without deepening
    // it.
    for (std::size_t i = 0; i < DEEP / 4; ++i) {
      std::vector<Stage> list;
      switch (i % 4) {
        case 0:
          list.push_back(
              structured(StructuredStage::MapBy{box(std::move(chain)), box(Expression())}));
          break;
        case 1:
          list.push_back(Stage::Filter{fixtures::negation(fixtures::negation(op("a")))});
          list.push_back(structured(StructuredStage::WhereExists{box(std::move(chain))}));
          break;
        case 2:
          list.push_back(Stage::MinBy{box(std::move(chain))});
          break;
        default:
          list.push_back(Stage::Names{});
          chain = with_tail(std::move(chain), SetOperator::Union, std::move(list));
          // The list has been moved into the tail by now. Falling through to the line after the
          // switch would replace the chain with an expression built from the emptied list.
          continue;
      }
      chain = Expression(std::move(list));
    }
    const Expression copy = chain;
    EXPECT_EQ(copy, chain);
    Expression moved = std::move(chain);
    EXPECT_EQ(moved, copy);
    // Assigning over the deep tree releases it here, before the lambda ends.
    moved = Expression();
    EXPECT_TRUE(moved.empty());
  });
}

TEST(ExpressionModelTest, StageEqualityIsStructural) {
  EXPECT_EQ(Stage(Stage::Head{2}), Stage(Stage::Head{2}));
  EXPECT_NE(Stage(Stage::Head{2}), Stage(Stage::Tail{2}));
  EXPECT_NE(Stage(Stage::Min{}), Stage(Stage::Max{}));
  // The two sides are built separately, so equality comes from content and not from shared boxes.
  EXPECT_EQ(group(nested_groups(50)), group(nested_groups(50)));
  // One extra Group at the bottom is enough: a Closure on one side faces a Group on the other.
  EXPECT_NE(group(nested_groups(50)), group(nested_groups(51)));
}

}  // namespace
}  // namespace kavrel::query::model
