// Typed queries: the stage each builder operation appends, the depth and
// size arithmetic, the grouping of set operators, the nesting limit, the
// first deferred error winning, and receivers left unchanged.

#include "query/builder/query_expr.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "query/model_fixtures.hpp"

namespace kavrel::query::builder {
namespace {

namespace m = model::fixtures;
using model::Expression;
using model::SetOperator;
using model::Stage;
using model::StructuredStage;

// A query of exactly `depth`, each level a where_exists around the next.
OpQuery nested(std::size_t depth) {
  // input() has depth 1 and size 0, and each where_exists adds one to both, so nested(d) has depth
  // d and size d - 1. Thus nested(63) has size 62. A depth below 1 also gives plain input(), and a
  // depth above 64 gives a query that carries an error.
  OpQuery query = input();
  for (std::size_t level = 1; level < depth; ++level) {
    query = input().where_exists(query);
  }
  return query;
}

// The leaf has depth 1 and size 1 and each negation adds one to both, so negations(62) is 63 deep,
// the most the builder accepts. negations(63) comes back with a nesting error instead.
Predicate negations(std::size_t count) {
  Predicate predicate = op("a");
  for (std::size_t i = 0; i < count; ++i) {
    predicate = ~std::move(predicate);
  }
  return predicate;
}

// UntypedQuery accepts a query of any output type, which lets one table mix operations, values,
// counts and maps.
struct Measure {
  const char* name;
  UntypedQuery query;
  std::size_t depth;
  std::size_t size;
};

TEST(QueryExprTest, DepthAndSizeArithmetic) {
  // Size counts stages and predicate nodes: filter(a & b) is ops 1, three predicate nodes and the
  // filter itself, 5. A nested query or predicate adds its own depth plus one. A set operator adds
  // 3 to the two sides' sizes, so a union of two ops() is 1 + 1 + 3 = 5 and a further intersect
  // makes 5 + 1 + 3 = 9, though the depth stays 3. Over a deep side it adds 2 to the depth, so
  // nested(10) gives 12.
  const Measure cases[] = {
      {.name = "ops()", .query = ops(), .depth = 1, .size = 1},
      {.name = "input()", .query = input(), .depth = 1, .size = 0},
      {.name = "ops().names().count()", .query = ops().names().count(), .depth = 1, .size = 3},
      {.name = "plain stages never deepen",
       .query = ops()
                    .parent()
                    .children()
                    .subtree()
                    .closure()
                    .slice()
                    .reachable()
                    .defs()
                    .users_at(1)
                    .unique()
                    .reverse()
                    .head(3)
                    .tail(2)
                    .names()
                    .sort()
                    .min()
                    .max_all()
                    .one(),
       .depth = 1,
       .size = 18},
      {.name = "filter(leaf)", .query = ops().filter(op("a")), .depth = 2, .size = 3},
      {.name = "filter(a & b)", .query = ops().filter(op("a") & op("b")), .depth = 3, .size = 5},
      {.name = "root(~a)", .query = input().root(~op("a")), .depth = 3, .size = 3},
      {.name = "where_exists(input().children())",
       .query = ops().where_exists(input().children()),
       .depth = 2,
       .size = 3},
      {.name = "fixpoint(input().closure())",
       .query = ops().fixpoint(input().closure()),
       .depth = 2,
       .size = 3},
      {.name = "sort_by(names().one())",
       .query = ops().sort_by(input().names().one()),
       .depth = 2,
       .size = 4},
      {.name = "max_by(children().count())",
       .query = ops().max_by(input().children().count()),
       .depth = 2,
       .size = 4},
      {.name = "map_by: depth 2, size receiver + key + value + 1",
       .query = ops().map_by(input().names().one(), ops().count()),
       .depth = 2,
       .size = 6},
      {.name = "map_by takes the deeper of key and value",
       .query = ops().map_by(input().names().one(), nested(5)),
       .depth = 6,
       .size = 1 + 2 + 4 + 1},
      {.name = "ops().union(ops())", .query = ops().union_with(ops()), .depth = 3, .size = 5},
      {.name = "ops().union(ops()).intersect(ops())",
       .query = ops().union_with(ops()).intersect(ops()),
       .depth = 3,
       .size = 9},
      {.name = "input().difference(input())",
       .query = input().difference(input()),
       .depth = 3,
       .size = 3},
      {.name = "names().union(names())",
       .query = ops().names().union_with(ops().names()),
       .depth = 3,
       .size = 7},
      {.name = "a.union(b).names().union(d) starts a new group",
       .query = ops().union_with(ops()).names().union_with(ops().names()),
       .depth = 5,
       .size = 6 + 2 + 3},
      {.name = "a deep right operand",
       .query = ops().union_with(nested(10)),
       .depth = 12,
       .size = 1 + 9 + 3},
      {.name = "where_exists of depth 63",
       .query = ops().where_exists(nested(63)),
       .depth = 64,
       .size = 1 + 62 + 1},
      {.name = "filter of a predicate of depth 63",
       .query = ops().filter(negations(62)),
       .depth = 64,
       .size = 1 + 63 + 1},
      {.name = "map count", .query = ops().names().tally().count(), .depth = 1, .size = 4},
  };
  for (const Measure& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.query.depth, c.depth);
    EXPECT_EQ(c.query.size, c.size);
    // Two of the cases have a depth of exactly 64 and still carry no error, so 64 is the last
    // allowed depth and not the first refused one.
    EXPECT_FALSE(c.query.error);
  }
}

TEST(QueryExprTest, EachOperationAppendsItsStage) {
  // This is the model that input().names().one() must produce. The cases for sort, min, max and
  // map keys compare against it, so it has to stay in step with the builder calls in the table.
  const Expression key = m::pipeline(Stage::Names{}, m::structured(StructuredStage::One{}));
  // A compound predicate is used so that the filter and root cases show the whole tree being
  // stored. The stage receives only p.predicate, the model tree, and not the builder's depth, size
  // or error.
  const Predicate p = op("a") & has_attr("b");
  // All cases grow from this one const query, and the check after the loop confirms that none of
  // them altered it.
  const OpQuery base = ops();
  struct Case {
    const char* name;
    UntypedQuery query;
    Stage last;
  };
  // Index 0 and no index are different stages: defs() gives an empty Defs, while defs_at(0) gives
  // a Defs holding zero. The head case passes the largest size_t and tail passes 0, and both must
  // arrive in the stage unclamped.
  const Case cases[] = {
      {.name = "filter", .query = base.filter(p), .last = Stage::Filter{p.predicate}},
      {.name = "root", .query = base.root(p), .last = Stage::Root{p.predicate}},
      {.name = "defs", .query = base.defs(), .last = Stage::Defs{}},
      {.name = "defs_at", .query = base.defs_at(0), .last = Stage::Defs{std::size_t{0}}},
      {.name = "users", .query = base.users(), .last = Stage::Users{}},
      {.name = "users_at", .query = base.users_at(7), .last = Stage::Users{7}},
      {.name = "parent", .query = base.parent(), .last = Stage::Parent{}},
      {.name = "children", .query = base.children(), .last = Stage::Children{}},
      {.name = "subtree", .query = base.subtree(), .last = Stage::Subtree{}},
      {.name = "closure", .query = base.closure(), .last = Stage::Closure{}},
      {.name = "slice", .query = base.slice(), .last = Stage::Slice{}},
      {.name = "reachable", .query = base.reachable(), .last = Stage::Reachable{}},
      {.name = "where_exists",
       .query = base.where_exists(input().children()),
       .last = m::structured(StructuredStage::WhereExists{m::box(m::pipeline(Stage::Children{}))})},
      {.name = "fixpoint",
       .query = base.fixpoint(input().closure()),
       .last = Stage::Fixpoint{m::box(m::pipeline(Stage::Closure{}))}},
      {.name = "sort_by",
       .query = base.sort_by(input().names().one()),
       .last = Stage::SortBy{m::box(key)}},
      {.name = "min_by",
       .query = base.min_by(input().names().one()),
       .last = Stage::MinBy{m::box(key)}},
      {.name = "max_by",
       .query = base.max_by(input().names().one()),
       .last = Stage::MaxBy{m::box(key)}},
      {.name = "min_all_by",
       .query = base.min_all_by(input().names().one()),
       .last = Stage::MinAllBy{m::box(key)}},
      {.name = "max_all_by counts",
       .query = base.max_all_by(input().children().count()),
       .last = Stage::MaxAllBy{m::box(m::pipeline(Stage::Children{}, Stage::Count{}))}},
      {.name = "map_by",
       .query = base.map_by(input().names().one(), input().children()),
       .last = m::structured(
           StructuredStage::MapBy{m::box(key), m::box(m::pipeline(Stage::Children{}))})},
      {.name = "string_attr",
       .query = base.string_attr("sym_name"),
       .last = m::structured(StructuredStage::StringAttr{"sym_name"})},
      {.name = "attributes",
       .query = base.attributes("value"),
       .last = m::structured(StructuredStage::Attributes{"value"})},
      {.name = "names", .query = base.names(), .last = Stage::Names{}},
      {.name = "result_types",
       .query = base.result_types(),
       .last = m::structured(StructuredStage::Types{.operands = false})},
      {.name = "operand_types",
       .query = base.operand_types(),
       .last = m::structured(StructuredStage::Types{.operands = true})},
      {.name = "head",
       .query = base.head(std::numeric_limits<std::size_t>::max()),
       .last = Stage::Head{std::numeric_limits<std::size_t>::max()}},
      {.name = "tail", .query = base.names().tail(0), .last = Stage::Tail{0}},
      {.name = "unique", .query = base.result_types().unique(), .last = Stage::Unique{}},
      {.name = "reverse", .query = base.attributes("x").reverse(), .last = Stage::Reverse{}},
      {.name = "count", .query = base.count(), .last = Stage::Count{}},
      {.name = "map count", .query = base.names().tally().count(), .last = Stage::Count{}},
      {.name = "sort", .query = base.names().sort(), .last = Stage::Sort{}},
      {.name = "min", .query = base.names().min(), .last = Stage::Min{}},
      {.name = "max", .query = base.names().max(), .last = Stage::Max{}},
      {.name = "min_all", .query = base.names().min_all(), .last = Stage::MinAll{}},
      {.name = "max_all", .query = base.names().max_all(), .last = Stage::MaxAll{}},
      {.name = "one", .query = base.names().one(), .last = m::structured(StructuredStage::One{})},
      {.name = "tally", .query = base.names().tally(), .last = Stage::Tally{}},
      {.name = "type spellings",
       .query = base.result_types().spellings(),
       .last = m::structured(StructuredStage::Spellings{})},
      {.name = "attribute spellings",
       .query = base.attributes("x").spellings(),
       .last = m::structured(StructuredStage::Spellings{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.query.error);
    // Calling front() or back() on an empty vector is undefined, so the test has to stop here
    // instead of going on to the comparisons.
    ASSERT_FALSE(c.query.expression.stages.empty());
    // Checking the first stage as well as the last shows that an operation extends the receiver's
    // pipeline and does not replace it.
    EXPECT_EQ(c.query.expression.stages.front(), Stage(Stage::Ops{}));
    EXPECT_EQ(c.query.expression.stages.back(), c.last);
    // None of these operations is a set operator, so none may leave an entry in the set tail.
    EXPECT_TRUE(c.query.expression.set_tail.empty());
  }
  EXPECT_EQ(base.expression, m::pipeline(Stage::Ops{}));
}

TEST(QueryExprTest, SetOperatorsShareOneGroupUntilAnotherStageFollows) {
  const Expression ops_alone = m::pipeline(Stage::Ops{});
  // Each operand of a set operator is wrapped in a group of its own, even when it is a single
  // stage. The lambda builds a new list each time because the list becomes part of the expected
  // expression.
  const auto side = [&ops_alone] { return m::stages(m::group(ops_alone)); };

  // The result is one outer group whose expression starts with the left side and carries the right
  // side as a tail entry. These three groups account for the 3 that the first set operator adds to
  // the size.
  const OpQuery united = ops().union_with(ops());
  EXPECT_EQ(united.expression,
            m::pipeline(m::group(m::with_tail(Expression(side()), SetOperator::Union, side()))));

  // When the query already ends in a set group, the next operator adds a tail entry to that group
  // instead of wrapping it again. The entries keep the order of the calls: union, intersect,
  // difference.
  const OpQuery extended = united.intersect(ops()).difference(ops());
  EXPECT_EQ(extended.expression,
            m::pipeline(m::group(m::with_tail(
                m::with_tail(m::with_tail(Expression(side()), SetOperator::Union, side()),
                             SetOperator::Intersect, side()),
                SetOperator::Difference, side()))));
  // The shared group keeps the depth at 3 however long the chain grows, while the size rises by 4
  // for each further ops(): 5, 9, 13.
  EXPECT_EQ(extended.depth, 3U);
  EXPECT_EQ(extended.size, 13U);

  // parent() puts a stage after the group, so the following union can no longer extend it. The old
  // group and the Parent stage together become the left side of a new outer group.
  const OpQuery regrouped = united.parent().union_with(ops());
  // The expected left side is built from a copy of the united expression with Parent pushed at its
  // end, which is just what the call to parent() should have produced.
  Expression left = united.expression;
  left.stages.push_back(Stage::Parent{});
  EXPECT_EQ(regrouped.expression,
            m::pipeline(m::group(
                m::with_tail(m::pipeline(m::group(std::move(left))), SetOperator::Union, side()))));
}

TEST(QueryExprTest, TheNestingLimitEmptiesTheExpression) {
  const OpQuery at_limit = ops().where_exists(nested(63));
  EXPECT_FALSE(at_limit.error);
  EXPECT_EQ(at_limit.depth, 64U);

  // The argument is valid at its own depth of 64; it is the where_exists around it that reaches
  // 65. The query then drops its stages but keeps the depth and size it would have had.
  const OpQuery past = ops().where_exists(nested(64));
  EXPECT_EQ(past.error, QUERY_NESTING_LIMIT_EXCEEDED);
  EXPECT_EQ(past.depth, 65U);
  EXPECT_EQ(past.size, 1U + 63U + 1U);
  EXPECT_TRUE(past.expression.empty());

  // Each of these crosses a limit by a different route. A set operator adds 2 to the deeper side,
  // so an operand of depth 63 already gives 65, on the left as well as on the right. nested(65)
  // fails in its last where_exists, with no further call.
  const UntypedQuery past_cases[] = {
      ops().filter(negations(63)),
      ops().union_with(nested(63)),
      nested(63).union_with(ops()),
      ops().map_by(input().names().one(), nested(64)),
      ops().sort_by(nested(64).names().one()),
      nested(65),
  };
  for (const UntypedQuery& query : past_cases) {
    EXPECT_TRUE(query.error);
    EXPECT_TRUE(query.expression.empty());
  }
  // The loop accepts either error, so this check settles which one it is: negations(63) fails
  // while the predicate is being built, and filter only carries that error on.
  EXPECT_EQ(ops().filter(negations(63)).error, PREDICATE_NESTING_LIMIT_EXCEEDED);
}

TEST(QueryExprTest, AnErrorStaysAValueAndTheFirstOneWins) {
  // The tests below need two different errors, one from a query and one from a predicate. Where
  // both meet in a case, the error that survives shows which side was looked at first.
  const OpQuery too_deep = ops().where_exists(nested(64));
  ASSERT_EQ(too_deep.error, QUERY_NESTING_LIMIT_EXCEEDED);
  const Predicate bad = negations(63);
  ASSERT_EQ(bad.error, PREDICATE_NESTING_LIMIT_EXCEEDED);

  // Extending, combining and passing an errored value keeps its error.
  const CountQuery extended = too_deep.names().unique().count();
  EXPECT_EQ(extended.error, QUERY_NESTING_LIMIT_EXCEEDED);
  EXPECT_TRUE(extended.expression.empty());
  // The size goes on counting after an error: names, unique and count add 3 although no stage is
  // stored any more.
  EXPECT_EQ(extended.size, too_deep.size + 3);

  struct Case {
    const char* name;
    UntypedQuery query;
    DeferredError error;
  };
  // The receiver is looked at first and the arguments follow from left to right, so map_by takes
  // the receiver's error before the key's and the key's before the value's. Cases with a single
  // error show that it reaches the result from each position.
  const Case cases[] = {
      {.name = "predicate error reaches the query",
       .query = ops().filter(bad),
       .error = PREDICATE_NESTING_LIMIT_EXCEEDED},
      {.name = "the query's earlier error wins over the predicate's",
       .query = too_deep.filter(bad),
       .error = QUERY_NESTING_LIMIT_EXCEEDED},
      {.name = "root keeps the predicate's error",
       .query = ops().root(bad),
       .error = PREDICATE_NESTING_LIMIT_EXCEEDED},
      {.name = "argument error",
       .query = ops().fixpoint(ops().filter(bad)),
       .error = PREDICATE_NESTING_LIMIT_EXCEEDED},
      {.name = "receiver before argument",
       .query = too_deep.where_exists(ops().filter(bad)),
       .error = QUERY_NESTING_LIMIT_EXCEEDED},
      {.name = "left before right",
       .query = too_deep.union_with(ops().filter(bad)),
       .error = QUERY_NESTING_LIMIT_EXCEEDED},
      {.name = "right when left is clean",
       .query = ops().intersect(ops().filter(bad)),
       .error = PREDICATE_NESTING_LIMIT_EXCEEDED},
      {.name = "map key before value",
       .query = ops().map_by(ops().filter(bad).names().one(), too_deep),
       .error = PREDICATE_NESTING_LIMIT_EXCEEDED},
      {.name = "map value",
       .query = ops().map_by(input().names().one(), too_deep),
       .error = QUERY_NESTING_LIMIT_EXCEEDED},
      {.name = "map receiver first",
       .query = ops().filter(bad).map_by(input().names().one(), too_deep),
       .error = PREDICATE_NESTING_LIMIT_EXCEEDED},
      {.name = "sort key",
       .query = ops().min_by(too_deep.count()),
       .error = QUERY_NESTING_LIMIT_EXCEEDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.query.error, c.error);
    // Whichever side the error came from, the result holds no stages, so no half-built expression
    // is left beside an error.
    EXPECT_TRUE(c.query.expression.empty());
  }
}

TEST(QueryExprTest, OperationsLeaveReceiverAndArgumentsUnchanged) {
  // The receiver ends in a set group on purpose: intersect extends such a group, so this is where
  // a builder that worked in place would alter its receiver.
  const OpQuery receiver = ops().filter(op("a")).union_with(ops());
  const OpQuery receiver_copy = receiver;
  const OpQuery argument = input().children().union_with(input());
  const OpQuery argument_copy = argument;

  const OpQuery grown = receiver.intersect(argument);
  // The argument is used twice in one chain and once in the line before, so an operation that
  // moved out of it would show up in the comparison with its copy.
  const OpQuery chained = receiver.where_exists(argument).fixpoint(argument);
  EXPECT_EQ(receiver.expression, receiver_copy.expression);
  EXPECT_EQ(receiver.depth, receiver_copy.depth);
  EXPECT_EQ(receiver.size, receiver_copy.size);
  EXPECT_EQ(argument.expression, argument_copy.expression);
  // The last two checks make sure that the calls did produce something new; otherwise unchanged
  // operands would prove nothing.
  EXPECT_NE(grown.expression, receiver.expression);
  EXPECT_NE(chained.expression, receiver.expression);
}

TEST(QueryExprTest, SizesSaturate) {
  UntypedQuery huge = ops();
  // No real query could be built to this size, so the field is set by hand on an untyped query,
  // which is then converted back to a typed one.
  huge.size = std::numeric_limits<std::size_t>::max() - 1;
  const OpQuery receiver(huge);
  // Adding names reaches the maximum exactly, with nothing lost. The checks after it go beyond:
  // for fixpoint the sum is 1 + (max - 1) + 1, which would wrap to 0 in plain size_t arithmetic,
  // so the size must stop at the maximum.
  EXPECT_EQ(receiver.names().size, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(ops().fixpoint(receiver).size, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(ops().union_with(receiver).size, std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(ops().map_by(input().names().one(), receiver).size,
            std::numeric_limits<std::size_t>::max());
}

TEST(QueryExprTest, AnyOutputCopiesAllFourFields) {
  // The failed filter gives a query with its error set and with a depth and size unlike those of a
  // fresh query, so a conversion that dropped one of these fields would be noticed. Its expression
  // is empty, which is why a query with stages is converted next.
  const StringQuery typed = ops().filter(negations(63)).names();
  const QueryExpr<output::Any> any(typed);
  EXPECT_EQ(any.expression, typed.expression);
  EXPECT_EQ(any.depth, typed.depth);
  EXPECT_EQ(any.size, typed.size);
  EXPECT_EQ(any.error, typed.error);

  const QueryExpr<output::Any> counted(ops().count());
  EXPECT_EQ(counted.expression, m::pipeline(Stage::Ops{}, Stage::Count{}));
  // append takes the new stage, a depth, an amount of size to add and an error. The query before
  // it has depth 1 and size 2, so the result has the given depth of 4 and a size of 2 + 2 = 4.
  const QueryExpr<output::Any> appended =
      counted.append<output::Any>(Stage::Names{}, 4, 2, std::nullopt);
  EXPECT_EQ(appended.depth, 4U);
  EXPECT_EQ(appended.size, 4U);
}

}  // namespace
}  // namespace kavrel::query::builder
