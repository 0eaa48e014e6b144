// Lazy node-id sequences over the flat preorder node array.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "representation/syntax_tree.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::representation {
namespace {

using Ids = std::vector<std::uint32_t>;

// Draining the lazy range into a vector lets the tests compare it with a plain list. A walk that
// failed to end would hang here.
template <typename Range>
Ids ids(const Range& range) {
  Ids out;
  for (auto id : range) out.push_back(id.value());
  return out;
}

// The token fields are equal for all nodes built here, so the expected ids follow from subtree_end
// and kind.
FlatNode node(std::uint32_t subtree_end, SyntaxKind kind) {
  return {.first_token = 0, .token_count = 1, .subtree_end = subtree_end, .kind = kind};
}

// File(Operation(Result(ResultGroup ResultGroup) Region) Operation)
SyntaxTree sample_tree() {
  // A node's id is its index, and subtree_end is one past its last descendant, which is also where
  // a next sibling would stand. From File the children are found by jumping: id 1 ends at 6, id 6
  // ends at 7, and 7 is File's own end.
  return SyntaxTree::from_parts(
      {node(7, SyntaxKind::File), node(6, SyntaxKind::Operation), node(5, SyntaxKind::Result),
       node(4, SyntaxKind::ResultGroup), node(5, SyntaxKind::ResultGroup),
       node(6, SyntaxKind::Region), node(7, SyntaxKind::Operation)},
      {lexer::Token{0, 0, lexer::TokenKind::Eof}});
}

TEST(NodeRanges, ChildrenAndSubtrees) {
  const auto tree = sample_tree();
  EXPECT_EQ(ids(tree.children(NodeId{0})), (Ids{1, 6}));
  EXPECT_EQ(ids(tree.children(NodeId{1})), (Ids{2, 5}));
  EXPECT_EQ(ids(tree.children(NodeId{3})), Ids{});
  // Id 7 is one past the last node and gives an empty sequence, just like the leaf above.
  EXPECT_EQ(ids(tree.children(NodeId{7})), Ids{});
  // A subtree includes its own root: node 2 ends at 5, giving 2, 3 and 4.
  EXPECT_EQ(ids(tree.subtree(NodeId{2})), (Ids{2, 3, 4}));
  EXPECT_EQ(ids(tree.subtree(NodeId{6})), Ids{6});
  EXPECT_EQ(ids(tree.subtree(NodeId{99})), Ids{});
  EXPECT_EQ(ids(SubtreeIds(tree.nodes(), NodeId{0}, KindSet{SyntaxKind::Operation})), (Ids{1, 6}));
}

TEST(NodeRanges, KindPaths) {
  const auto tree = sample_tree();
  const struct {
    std::string name;
    std::uint32_t from;
    // Each step selects children of the nodes matched by the step before. The start node itself is
    // not compared with the path, so from 0 the first step tests ids 1 and 6.
    std::initializer_list<SyntaxKind> path;
    Ids expected;
  } cases[] = {
      {"one step", 0, {SyntaxKind::Operation}, {1, 6}},
      {"two steps", 1, {SyntaxKind::Result, SyntaxKind::ResultGroup}, {3, 4}},
      {"three steps",
       0,
       {SyntaxKind::Operation, SyntaxKind::Result, SyntaxKind::ResultGroup},
       {3, 4}},
      {"a later sibling after a deep walk", 0, {SyntaxKind::Operation, SyntaxKind::Region}, {5}},
      {"no match", 1, {SyntaxKind::Successor}, {}},
      {"outside the tree", 40, {SyntaxKind::Operation}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(KindPathIds(tree.nodes(), NodeId{c.from}, c.path)), c.expected);
  }
  EXPECT_EQ(ids(parser::syntax::children_of_kind(tree, NodeId{1}, SyntaxKind::Region)), Ids{5});
  EXPECT_EQ(ids(parser::syntax::typed(tree, SyntaxKind::ResultGroup)), (Ids{3, 4}));
}

// Subtree ends that point backwards or past the array end the walks instead
// of looping or reading out of bounds.
TEST(NodeRanges, MalformedSubtreeEndsEndTheWalk) {
  // File claims an end of 9 with three nodes present, and nodes 1 and 2 each end at their own id.
  const auto tree = SyntaxTree::from_parts(
      {node(9, SyntaxKind::File), node(1, SyntaxKind::Operation), node(2, SyntaxKind::Region)},
      {lexer::Token{0, 0, lexer::TokenKind::Eof}});
  // The sibling after node 1 would be at its end, which is 1 again. No progress means the walk
  // stops after one id.
  EXPECT_EQ(ids(tree.children(NodeId{0})), Ids{1});
  // The end of 9 is cut to the array size of 3.
  EXPECT_EQ(ids(tree.subtree(NodeId{0})), (Ids{0, 1, 2}));
  EXPECT_EQ(ids(tree.children(NodeId{1})), Ids{});
  EXPECT_EQ(ids(KindPathIds(tree.nodes(), NodeId{0}, {SyntaxKind::Operation, SyntaxKind::Region})), Ids{});
  std::size_t operations = 0;
  for (auto op : parser::syntax::FileSyntax(tree).operations()) {
    EXPECT_FALSE(op.mnemonic_range().has_value());
    ++operations;
  }
  EXPECT_EQ(operations, 1u);
}

}  // namespace
}  // namespace kavrel::representation
