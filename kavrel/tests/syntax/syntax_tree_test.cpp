/*
 * Builds syntax trees in two ways and checks the results. Packed event words and a token table go
 * through from_packed_events, which returns either a flat preorder node array or a CompactError.
 * Ready-made arrays go through from_parts, which takes damaged data as well, so that verify and
 * text_range can be tried on it. Further tests cover the operation ids cached in a tree, which
 * must survive a move, be replaced on assignment and be computed once across threads. The last
 * ones pin down error texts and kind names.
 */
#include "representation/syntax_tree.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "representation/event_words.hpp"
#include "support/token_fixtures.hpp"

namespace kavrel::representation {
namespace {

using lexer::Token;
using lexer::TokenKind;

using testing::table_for;
using testing::tokens_for;

// Packs one start event: the flag, the forward-parent distance above PARENT_SHIFT and the kind
// below it. The distance counts words from this start, so 3 at index 1 refers to index 4; 0 means
// no link.
std::uint32_t start(SyntaxKind kind, std::uint32_t forward_parent = 0) {
  return events::COMPLETED_START | (forward_parent << events::PARENT_SHIFT) |
         static_cast<std::uint32_t>(kind);
}
// A token event carries the index of the token in the table.
std::uint32_t token(std::uint32_t index) { return events::TOKEN | index; }
constexpr std::uint32_t FINISH = events::FINISH;

TEST(SyntaxTree, BuildingFaultsOfRawStreams) {
  struct Case {
    std::string name;
    std::vector<std::uint32_t> events;
    // Number of tokens ahead of Eof. With 0 the table still holds Eof at index 0, so token(0) is
    // valid and token(1) is past the end.
    std::uint32_t tokens;
    CompactError error;
  };
  // Token events must name indices in order from 0, so a first token(1) is refused even though the
  // table has it. The forward parent of 5 points past a stream of three words. The last three
  // cases repeat index and kind faults inside a start, token, finish triple, the shape of a
  // one-token node.
  const std::vector<Case> cases = {
      {"empty stream", {}, 0, CompactError::EmptyEventStream},
      {"finish without start", {FINISH}, 0, CompactError::UnmatchedFinish},
      {"node left open", {start(SyntaxKind::File), token(0)}, 0, CompactError::UnclosedNode},
      {"forward parent past the end", {start(SyntaxKind::Operand, 5), token(0), FINISH}, 0,
       CompactError::InvalidForwardParent},
      {"kind outside the enumeration", {start(static_cast<SyntaxKind>(100)), token(0), FINISH},
       0, CompactError::RepresentationLimit},
      {"second root after a closed one",
       {start(SyntaxKind::File), token(0), FINISH, start(SyntaxKind::File), FINISH}, 0,
       CompactError::MultipleRoots},
      {"token after the root closed", {start(SyntaxKind::File), FINISH, token(0)}, 0,
       CompactError::TokenOutsideNode},
      // Streams shaped like one-token nodes inside a parent, but faulty.
      {"single-token node skips a token",
       {start(SyntaxKind::File), start(SyntaxKind::Operand), token(1), FINISH, FINISH}, 1,
       CompactError::InvalidTokenIndex},
      {"single-token node past the token array",
       {start(SyntaxKind::File), start(SyntaxKind::Operand), token(0), FINISH,
        start(SyntaxKind::Operand), token(1), FINISH, FINISH},
       0, CompactError::InvalidTokenIndex},
      {"single-token node of an unknown kind",
       {start(SyntaxKind::File), start(static_cast<SyntaxKind>(100)), token(0), FINISH, FINISH},
       1, CompactError::RepresentationLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = SyntaxTree::from_packed_events(std::span<const std::uint32_t>(c.events),
                                               table_for(c.tokens));
    ASSERT_FALSE(tree.has_value());
    // Comparing the texts makes a mismatch print readable messages.
    EXPECT_EQ(to_string(tree.error()), to_string(c.error));
  }
}

TEST(SyntaxTree, ForwardParentToAConsumedOrOpenStartIsIgnored) {
  // The second start's link points at an open start (an abandoned precede).
  const std::vector<std::uint32_t> stream = {
      start(SyntaxKind::File), start(SyntaxKind::Operand, 3), token(0), FINISH,
      events::OPEN_START, token(1), FINISH};
  auto tree = SyntaxTree::from_packed_events(std::span<const std::uint32_t>(stream),
                                             table_for(1));
  ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
  // The link leads from index 1 to index 4, an OPEN_START word. It adds neither a parent nor a
  // node of its own, so File and Operand are the two nodes left. Token 1, the Eof, belongs
  // directly to File.
  ASSERT_EQ(tree->node_count(), 2u);
  EXPECT_EQ(tree->nodes()[1].kind, SyntaxKind::Operand);
  EXPECT_TRUE(tree->verify());
}

TEST(SyntaxTree, SingleTokenNodesMatchTheGeneralSteps) {
  // File{Operand{t0}, Error{t1}!, Block{t2, t3}, t4}: the first two are
  // single-token nodes, one flagged; the third holds two tokens.
  const std::vector<std::uint32_t> stream = {
      start(SyntaxKind::File),  start(SyntaxKind::Operand), token(0), FINISH,
      start(SyntaxKind::Error), token(1), FINISH | events::ERROR_BIT,
      start(SyntaxKind::Block), token(2), token(3), FINISH, token(4), FINISH};
  auto tree = SyntaxTree::from_packed_events(std::span<const std::uint32_t>(stream),
                                             table_for(4));
  ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
  // File counts its descendants' tokens and its own t4, which is Eof: five in total. Ends follow
  // preorder ids, so the one-token nodes at ids 1 and 2 end at 2 and 3. A node's error flag is its
  // own, while subtree_error also reports a flagged descendant; File therefore has 0 and 1. Flags
  // not listed are zero.
  const std::vector<FlatNode> expected = {
      {.first_token = 0, .token_count = 5, .subtree_end = 4, .kind = SyntaxKind::File,
       .error = 0, .subtree_error = 1},
      {.first_token = 0, .token_count = 1, .subtree_end = 2, .kind = SyntaxKind::Operand},
      {.first_token = 1, .token_count = 1, .subtree_end = 3, .kind = SyntaxKind::Error,
       .error = 1, .subtree_error = 1},
      {.first_token = 2, .token_count = 2, .subtree_end = 4, .kind = SyntaxKind::Block},
  };
  ASSERT_EQ(tree->node_count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const FlatNode& node = tree->nodes()[i];
    EXPECT_EQ(node.first_token, expected[i].first_token);
    EXPECT_EQ(node.token_count, expected[i].token_count);
    EXPECT_EQ(node.subtree_end, expected[i].subtree_end);
    EXPECT_EQ(node.kind, expected[i].kind);
    EXPECT_EQ(node.error, expected[i].error);
    EXPECT_EQ(node.subtree_error, expected[i].subtree_error);
  }
  // The fields matched the list above; verify checks the same tree by its general rules.
  EXPECT_TRUE(tree->verify());
}

TEST(SyntaxTree, FlaggedTokenOnlyNodeMarksEveryAncestor) {
  // File{Region{Block{Error{t0, t1}!}, t2}}: the flagged node is made whole
  // at once, two levels below nodes that are still open.
  const std::vector<std::uint32_t> stream = {
      start(SyntaxKind::File), start(SyntaxKind::Region), start(SyntaxKind::Block),
      start(SyntaxKind::Error), token(0), token(1), FINISH | events::ERROR_BIT, FINISH,
      token(2), FINISH, token(3), FINISH};
  auto tree = SyntaxTree::from_packed_events(std::span<const std::uint32_t>(stream),
                                             table_for(3));
  ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
  ASSERT_EQ(tree->node_count(), 4u);
  // In preorder: File, Region, Block, Error. Only the flagged node has its own error bit.
  const std::uint8_t own[] = {0, 0, 0, 1};
  // Error's two tokens count for each ancestor. Block adds none, Region adds t2 for 3, and File
  // adds the Eof for 4.
  const std::uint32_t token_counts[] = {4, 3, 2, 2};
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tree->nodes()[i].error, own[i]);
    EXPECT_EQ(tree->nodes()[i].subtree_error, 1);
    EXPECT_EQ(tree->nodes()[i].token_count, token_counts[i]);
  }
  EXPECT_TRUE(tree->verify());
}

TEST(SyntaxTree, NodeBoundBelowTheNodeCountIsRefused) {
  // File{Operand{t0}, Operand{t1}}: three nodes. A bound is only a size for
  // the node array; a stream with more nodes must not write past it.
  const std::vector<std::uint32_t> stream = {
      start(SyntaxKind::File), start(SyntaxKind::Operand), token(0), FINISH,
      start(SyntaxKind::Operand), token(1), FINISH, token(2), FINISH};
  // Bounds 0 to 2 are too small for the three nodes; 3 is an exact fit and must succeed.
  for (std::size_t bound = 0; bound <= 3; ++bound) {
    SCOPED_TRACE(bound);
    // Each round hands over its own copy of the stream, so all bounds are tried on the same words.
    auto tree = SyntaxTree::from_packed_events(std::vector<std::uint32_t>(stream),
                                               table_for(2), bound);
    if (bound < 3) {
      ASSERT_FALSE(tree.has_value());
      EXPECT_EQ(tree.error(), CompactError::RepresentationLimit);
    } else {
      ASSERT_TRUE(tree.has_value()) << to_string(tree.error());
      EXPECT_EQ(tree->node_count(), 3u);
      EXPECT_TRUE(tree->verify());
    }
  }
}

TEST(SyntaxTree, SpanInputIsLeftUnchanged) {
  const std::vector<std::uint32_t> stream = {start(SyntaxKind::File), token(0), FINISH};
  // Building in place on the caller's words would show up as a difference from this copy.
  const std::vector<std::uint32_t> before = stream;
  auto tree = SyntaxTree::from_packed_events(std::span<const std::uint32_t>(stream),
                                             table_for(0));
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(stream, before);
}

// A valid three-node tree over two tokens and Eof: File{Operation{t0}, Block{}, t1, Eof}.
struct Parts {
  // The root covers all three tokens and all three nodes. Block has no tokens but still needs a
  // position: its first_token of 1 is where Operation's tokens end, and a smaller value would
  // count as an overlap.
  std::vector<FlatNode> nodes = {
      {.first_token = 0, .token_count = 3, .subtree_end = 3, .kind = SyntaxKind::File},
      {.first_token = 0, .token_count = 1, .subtree_end = 2, .kind = SyntaxKind::Operation},
      {.first_token = 1, .token_count = 0, .subtree_end = 3, .kind = SyntaxKind::Block},
  };
  std::vector<Token> tokens = tokens_for(2);
};

TEST(SyntaxTree, VerifyAcceptsAConsistentTree) {
  Parts parts;
  EXPECT_TRUE(SyntaxTree::from_parts(parts.nodes, parts.tokens).verify());
}

TEST(SyntaxTree, VerifyFaults) {
  struct Case {
    std::string name;
    // Turns the valid parts into faulty ones; error is what verify must then report.
    std::function<void(Parts&)> damage;
    CompactError error;
  };
  // The root must start at token 0 and cover all three nodes and all three tokens. A node's tokens
  // must lie in the array, so Block starting at 1 with 3 tokens reaches 4 and fails. A subtree end
  // must be past the node's own id and within its parent: for node 1, an end of 1 is too small and
  // 4 is too large. A set subtree_error needs a flagged node at or below it, and a flagged child
  // needs a flagged parent.
  const std::vector<Case> cases = {
      {"no nodes", [](Parts& p) { p.nodes.clear(); }, CompactError::EmptyEventStream},
      {"root starts late", [](Parts& p) { p.nodes[0].first_token = 1; },
       CompactError::IncompleteRoot},
      {"root misses nodes", [](Parts& p) { p.nodes[0].subtree_end = 2; },
       CompactError::IncompleteRoot},
      {"root misses tokens", [](Parts& p) { p.nodes[0].token_count = 2; },
       CompactError::IncompleteRoot},
      {"token starting after the next one", [](Parts& p) { p.tokens[1].start = 5; },
       CompactError::TokensOutOfOrder},
      {"node tokens past the array", [](Parts& p) { p.nodes[2].token_count = 3; },
       CompactError::InvalidTokenRange},
      {"subtree end before the node", [](Parts& p) { p.nodes[1].subtree_end = 1; },
       CompactError::InvalidSubtreeRange},
      {"subtree end past the parent", [](Parts& p) { p.nodes[1].subtree_end = 4; },
       CompactError::InvalidSubtreeRange},
      {"child before the parent's tokens",
       [](Parts& p) {
         // Operation now covers token 1 and Block sits at token 0, so the second child starts
         // before the first one ends.
         p.nodes[1].first_token = 1;
         p.nodes[2].first_token = 0;
       },
       CompactError::InvalidSubtreeRange},
      {"sibling overlapping the previous one", [](Parts& p) { p.nodes[2].first_token = 0; },
       CompactError::InvalidSubtreeRange},
      {"child tokens past the parent's",
       [](Parts& p) {
         p.nodes[0].token_count = 3;
         // Operation grows to tokens 0 and 1, while the Operand inserted below takes tokens 1 and
         // 2. Both are children of File, so token 1 would belong to two siblings.
         p.nodes[1].token_count = 2;
         p.nodes[2] = {.first_token = 2, .token_count = 0, .subtree_end = 3,
                       .kind = SyntaxKind::Block};
         p.nodes.insert(p.nodes.begin() + 2, FlatNode{.first_token = 1, .token_count = 2,
                                                      .subtree_end = 3,
                                                      .kind = SyntaxKind::Operand});
         // The insert makes four nodes and moves Block to id 3, so both ends go up to 4. A root
         // end left at 3 would miss a node, which is the IncompleteRoot fault instead.
         p.nodes[0].subtree_end = 4;
         p.nodes[3].subtree_end = 4;
       },
       CompactError::InvalidSubtreeRange},
      {"root not flagged over a flagged child",
       [](Parts& p) { p.nodes[1].error = p.nodes[1].subtree_error = 1; },
       CompactError::InconsistentErrorFlags},
      {"subtree flag without cause", [](Parts& p) { p.nodes[2].subtree_error = 1; },
       CompactError::InconsistentErrorFlags},
      {"flag that is not 0 or 1",
       [](Parts& p) {
         // The value 2 is set on the node and carried to the root, so the flags agree with each
         // other and only their value is at fault.
         p.nodes[2].error = 2;
         p.nodes[2].subtree_error = 2;
         p.nodes[0].subtree_error = 2;
       },
       CompactError::InconsistentErrorFlags},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh parts for each case, so that damage does not carry over to the next.
    Parts parts;
    c.damage(parts);
    auto verified = SyntaxTree::from_parts(parts.nodes, parts.tokens).verify();
    ASSERT_FALSE(verified.has_value());
    EXPECT_EQ(to_string(verified.error()), to_string(c.error));
  }
}

TEST(SyntaxTree, TextRange) {
  const std::vector<Token> tokens = {{0, 2, TokenKind::PercentIdentifier},
                                     {2, 3, TokenKind::Whitespace},
                                     {3, 4, TokenKind::Equal},
                                     {4, 4, TokenKind::Eof}};
  // text_range looks at the node's token range, so these nodes need not form a valid tree. Node 3
  // starts at token 3 with two tokens and reaches 5 in an array of four, which leaves it without a
  // range. Node 4 covers just the Eof and gets the empty range at 4.
  const std::vector<FlatNode> nodes = {
      {.first_token = 0, .token_count = 4, .subtree_end = 5, .kind = SyntaxKind::File},
      {.first_token = 0, .token_count = 3, .subtree_end = 3, .kind = SyntaxKind::Operation},
      {.first_token = 2, .token_count = 0, .subtree_end = 3, .kind = SyntaxKind::Block},
      {.first_token = 3, .token_count = 2, .subtree_end = 4, .kind = SyntaxKind::Error},
      {.first_token = 3, .token_count = 1, .subtree_end = 5, .kind = SyntaxKind::Error},
  };
  const SyntaxTree tree = SyntaxTree::from_parts(nodes, tokens);
  struct Case {
    std::string name;
    NodeId node;
    std::optional<source::TextRange> range;
  };
  const Case cases[] = {
      {"root covers all input", NodeId{0}, source::TextRange{0, 4}},
      {"trivia inside is included", NodeId{1}, source::TextRange{0, 4}},
      {"no tokens", NodeId{2}, std::nullopt},
      {"tokens past the array", NodeId{3}, std::nullopt},
      {"empty Eof token", NodeId{4}, source::TextRange{4, 4}},
      {"id past the nodes", NodeId{5}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The range runs from the start of the node's first token to the end of its last. Node 1 holds
    // tokens 0 to 2, hence 0 to 4 with the whitespace between them.
    EXPECT_EQ(tree.text_range(c.node), c.range);
  }
  // The first token starts at 5 and the last one ends at 2. Such a range would run backwards, so
  // there is none.
  const SyntaxTree reversed = SyntaxTree::from_parts(
      {{.first_token = 0, .token_count = 2, .subtree_end = 1, .kind = SyntaxKind::File}},
      {{5, 6, TokenKind::Integer}, {1, 2, TokenKind::Integer}});
  EXPECT_EQ(reversed.text_range(NodeId{0}), std::nullopt);
}

TEST(SyntaxTree, OperationIdsAreComputedOnceAndMoveWithTheTree) {
  Parts parts;
  SyntaxTree tree = SyntaxTree::from_parts(parts.nodes, parts.tokens);
  int calls = 0;
  // Counts its own calls, which shows whether operation_ids used the stored ids or computed them
  // again.
  auto compute = [&calls](const SyntaxTree&) {
    ++calls;
    return std::vector<NodeId>{NodeId{1}};
  };
  EXPECT_EQ(tree.operation_ids(compute), std::vector<NodeId>{NodeId{1}});
  EXPECT_EQ(tree.operation_ids(compute), std::vector<NodeId>{NodeId{1}});
  EXPECT_EQ(calls, 1);

  // The stored ids travel with the tree: the count stays at 1 after the move.
  SyntaxTree moved = std::move(tree);
  EXPECT_EQ(moved.operation_ids(compute), std::vector<NodeId>{NodeId{1}});
  EXPECT_EQ(calls, 1);

  // Assigning a fresh tree must not keep the ids of the old one.
  moved = SyntaxTree::from_parts(parts.nodes, parts.tokens);
  // Returns a different id than compute does, so a leftover result from the old tree would be
  // noticed.
  auto other = [](const SyntaxTree&) { return std::vector<NodeId>{NodeId{2}}; };
  EXPECT_EQ(moved.operation_ids(other), std::vector<NodeId>{NodeId{2}});
}

// The Python File's tables ask for the operation ids from several threads
// at once: one computation, one vector, seen by all.
TEST(SyntaxTreeConcurrency, OperationIdsAreComputedOnceAcrossThreads) {
  Parts parts;
  const SyntaxTree tree = SyntaxTree::from_parts(parts.nodes, parts.tokens);
  // Atomic because compute runs on whichever thread gets there first.
  std::atomic<int> calls = 0;
  auto compute = [&calls](const SyntaxTree&) {
    calls.fetch_add(1);
    return std::vector<NodeId>{NodeId{1}, NodeId{2}};
  };
  std::vector<const std::vector<NodeId>*> seen(8);
  {
    // Leaving this scope joins the threads, so seen is complete before the checks below read it.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // operation_ids returns a reference, and storing its address lets the test tell one shared
      // vector from equal copies.
      threads.emplace_back([&, i] { seen[i] = &tree.operation_ids(compute); });
    }
  }
  EXPECT_EQ(calls.load(), 1);
  for (const auto* ids : seen) {
    EXPECT_EQ(ids, seen.front());
  }
  EXPECT_EQ(*seen.front(), (std::vector<NodeId>{NodeId{1}, NodeId{2}}));
}

TEST(CompactError, Texts) {
  const std::pair<CompactError, std::string_view> cases[] = {
      {CompactError::EmptyEventStream, "event stream is empty"},
      {CompactError::MultipleRoots, "event stream has multiple roots"},
      {CompactError::TokenOutsideNode, "token appears outside a node"},
      {CompactError::UnmatchedFinish, "node finish has no matching start"},
      {CompactError::UnclosedNode, "node is not closed"},
      {CompactError::InvalidMarker, "marker is invalid"},
      {CompactError::InvalidForwardParent, "forward-parent link is invalid"},
      {CompactError::InvalidTokenIndex, "token index is invalid"},
      {CompactError::DuplicateToken, "token is referenced more than once"},
      {CompactError::InvalidTokenRange, "token range is invalid"},
      {CompactError::TokensOutOfOrder, "tokens are out of source order"},
      {CompactError::InvalidSubtreeRange, "subtree range is invalid"},
      {CompactError::IncompleteRoot, "root does not cover the complete tree"},
      {CompactError::InconsistentErrorFlags, "syntax error flags are inconsistent"},
      {CompactError::RepresentationLimit, "tree exceeds representation limits"},
  };
  for (const auto& [error, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compact_error_text(error), text);
    // The bare text and the prefixed message are checked from the same table, so the two cannot
    // drift apart.
    EXPECT_EQ(to_string(error), "invalid syntax tree: " + std::string(text));
  }
  EXPECT_EQ(to_string(CompactError::InvalidMarker), "invalid syntax tree: marker is invalid");
}

TEST(SyntaxKind, Names) {
  const std::pair<SyntaxKind, std::string_view> cases[] = {
      {SyntaxKind::File, "File"},
      {SyntaxKind::UnparsedCustomOperation, "UnparsedCustomOperation"},
      {SyntaxKind::DenseResourceElementsAttribute, "DenseResourceElementsAttribute"},
      {SyntaxKind::Error, "Error"},
      {SyntaxKind::FormatAlternative, "FormatAlternative"},
  };
  for (const auto& [kind, name] : cases) {
    EXPECT_EQ(syntax_kind_name(kind), name);
  }
  // Pins the numbers as well as the names. Moving either kind within the enumeration changes its
  // number and fails here; start() packs that number into its event word.
  EXPECT_EQ(static_cast<int>(SyntaxKind::Error), 66);
  EXPECT_EQ(static_cast<int>(SyntaxKind::FormatAlternative), 68);
}

}  // namespace
}  // namespace kavrel::representation
