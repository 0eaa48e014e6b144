// Predicate trees are values: copies are equal and independent, equality
// sees every payload and member, and chains far deeper than any call stack
// copy, compare and release without recursion.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "query/model/predicate.hpp"
#include "query/model_fixtures.hpp"
#include "query/small_stack.hpp"

namespace kavrel::query::model {
namespace {

using fixtures::members;
using fixtures::negation;
using fixtures::op;

// One small tree with a child held through Not's inner, children held in a member list, and leaves
// with string payloads. Each call builds a new one, so a test can compare against it as an
// untouched reference.
Predicate all_not_string_attr() {
  return Predicate::All{members(negation(Predicate::StringAttrEq{"sym_name", "main"}), op("a.b"))};
}

TEST(PredicateModelTest, CopyIsEqualAndIndependent) {
  const Predicate original = all_not_string_attr();
  Predicate copy = original;
  EXPECT_EQ(copy, original);

  // The path runs from All through its first member to Not, and std::get throws if the copy had
  // another shape. The edit lands below the inner child, so a copy that shared that node with the
  // original would change both.
  auto& copied_not =
      std::get<Predicate::Not>(std::get<Predicate::All>(copy.value).members[0].value);
  std::get<Predicate::StringAttrEq>(copied_not.inner->value).value = "other";
  EXPECT_NE(copy, original);
  EXPECT_EQ(original, all_not_string_attr());
}

TEST(PredicateModelTest, ReleasingACopyLeavesTheOriginalIntact) {
  const Predicate original = all_not_string_attr();
  {
    // The inner scope destroys the copy before the original is read again. If the two shared a
    // node, the last comparison would read released memory.
    const Predicate copy = original;
    ASSERT_EQ(copy, original);
  }
  EXPECT_EQ(original, all_not_string_attr());
}

TEST(PredicateModelTest, EqualityComparesVariantsPayloadsAndMembers) {
  struct Case {
    const char* name;
    Predicate left;
    Predicate right;
    bool equal;
  };
  // Each case differs in one respect only. The leaf variant case, for example, keeps the same
  // string "a" in an Op and a Dialect, so equality must look at the alternative and not just at
  // the payload.
  const Case cases[] = {
      {.name = "same leaf", .left = op("a"), .right = op("a"), .equal = true},
      {.name = "leaf payload", .left = op("a"), .right = op("b"), .equal = false},
      {.name = "leaf variant", .left = op("a"), .right = Predicate::Dialect{"a"}, .equal = false},
      {.name = "always",
       .left = Predicate::Always{true},
       .right = Predicate::Always{false},
       .equal = false},
      {.name = "string attr value",
       .left = Predicate::StringAttrEq{"n", "x"},
       .right = Predicate::StringAttrEq{"n", "y"},
       .equal = false},
      {.name = "all vs any",
       .left = Predicate::All{members(op("a"))},
       .right = Predicate::Any{members(op("a"))},
       .equal = false},
      {.name = "member order",
       .left = Predicate::All{members(op("a"), op("b"))},
       .right = Predicate::All{members(op("b"), op("a"))},
       .equal = false},
      {.name = "member count",
       .left = Predicate::Any{members(op("a"), op("b"))},
       .right = Predicate::Any{members(op("a"))},
       .equal = false},
      {.name = "empty lists", .left = Predicate::All{}, .right = Predicate::All{}, .equal = true},
      {.name = "deep leaf differs",
       .left = negation(negation(Predicate::Any{members(op("a"), Predicate::HasAttr{"x"})})),
       .right = negation(negation(Predicate::Any{members(op("a"), Predicate::HasAttr{"y"})})),
       .equal = false},
      {.name = "double negation",
       .left = negation(negation(op("a"))),
       .right = negation(op("a")),
       .equal = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left == c.right, c.equal);
    // Both directions are tested because a comparison that walked only the left side's members
    // would take [a] as equal to [a, b] but not the reverse.
    EXPECT_EQ(c.right == c.left, c.equal);
  }
}

TEST(PredicateModelTest, MoveLeavesAlwaysFalseBehind) {
  Predicate source = negation(op("a"));
  // The moved-from state is a fixed value here, Always{false}, and not merely some valid one. The
  // source therefore stays a complete tree that can be compared, assigned or destroyed.
  Predicate target = std::move(source);
  EXPECT_EQ(target, negation(op("a")));
  EXPECT_EQ(source, Predicate(Predicate::Always{false}));  // NOLINT(bugprone-use-after-move)

  Predicate assigned = op("b");
  // Move assignment follows the same rule: the old leaf "b" is replaced, and the source is left as
  // Always{false}.
  assigned = std::move(target);
  EXPECT_EQ(assigned, negation(op("a")));
  EXPECT_EQ(target, Predicate(Predicate::Always{false}));  // NOLINT(bugprone-use-after-move)
}

TEST(PredicateModelTest, CopyAssignmentReplacesTheWholeTree) {
  Predicate target = Predicate::Any{members(negation(op("x")), op("y"))};
  const Predicate source = all_not_string_attr();
  target = source;
  EXPECT_EQ(target, source);
  // Assigning a tree to itself must keep it whole; an assignment that cleared the target before
  // reading the source would lose it.
  const Predicate& self = target;
  target = self;
  EXPECT_EQ(target, source);
}

// Far deeper than a recursive copy or destructor could go on a small stack.
constexpr std::size_t DEEP = 20'000;

TEST(PredicateModelTest, DeepNegationChainCopiesComparesAndReleases) {
  // Everything is declared inside the lambda, so the destructors of both chains also run on the
  // small stack, not only the copy and the comparison.
  testing::on_small_stack([] {
    Predicate chain = op("leaf");
    for (std::size_t i = 0; i < DEEP; ++i) {
      chain = negation(std::move(chain));
    }
    Predicate copy = chain;
    EXPECT_EQ(copy, chain);

    // The walk is a loop because the leaf lies 20,000 levels down. get_if gives null at the first
    // node that is not a Not, which ends it, and the one difference between the trees then sits at
    // the very bottom.
    Predicate* innermost = &copy;
    while (auto* n = std::get_if<Predicate::Not>(&innermost->value)) {
      innermost = &*n->inner;
    }
    std::get<Predicate::Op>(innermost->value).name = "changed";
    EXPECT_NE(copy, chain);
  });
}

TEST(PredicateModelTest, DeepConjunctionChainCopiesComparesAndReleases) {
  testing::on_small_stack([] {
    Predicate chain = op("leaf");
    for (std::size_t i = 0; i < DEEP; ++i) {
      // The list is filled with push_back so that the chain can be moved in. A braced initializer
      // list would copy the whole chain at every level, at a cost growing with its depth.
      std::vector<Predicate> list;
      list.push_back(std::move(chain));
      list.push_back(Predicate::HasAttr{std::to_string(i % 7)});
      // All and Any alternate, so neighbouring levels differ in type. The chain is the first
      // member each time, which makes the tree deep, while the HasAttr beside it gives each level
      // a second member to compare.
      chain = (i % 2 == 0) ? Predicate(Predicate::All{std::move(list)})
                           : Predicate(Predicate::Any{std::move(list)});
    }
    const Predicate copy = chain;
    EXPECT_EQ(copy, chain);
    Predicate moved = std::move(chain);
    EXPECT_EQ(moved, copy);
  });
}

}  // namespace
}  // namespace kavrel::query::model
