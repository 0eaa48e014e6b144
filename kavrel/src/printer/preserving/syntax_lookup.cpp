/*
 * Answers queries about a syntax tree's operations by binary search on where their text starts,
 * and finds an enclosing block by scanning the flat node array backwards. The searches share the
 * list that operation_nodes obtains from the tree, and are right only while that list ascends by
 * start.
 */
#include "printer/preserving/syntax_lookup.hpp"

#include <algorithm>
#include <cstdint>

#include "representation/syntax_views.hpp"

namespace kavrel::printer {

namespace {

using representation::NodeId;
using representation::SyntaxTree;

// Where the node's text starts: its first token's start, or the end of the
// source for a node past the token array.
std::uint32_t node_start(const SyntaxTree& tree, NodeId node) {
  const std::span<const std::uint32_t> starts = tree.tokens().starts();
  // An empty table would make `starts.size() - 1` below wrap.
  if (starts.empty()) {
    return 0;
  }
  // With 10 starts, a first token of 12 reads entry 9.
  const std::size_t token = std::min<std::size_t>(tree.node(node).first_token, starts.size() - 1);
  return starts[token];
}

// The operation nodes from the first whose text starts at or after
// `offset`.
std::vector<NodeId>::const_iterator first_starting_at(const SyntaxTree& tree,
                                                      const std::vector<NodeId>& nodes,
                                                      std::uint32_t offset) {
  return std::ranges::lower_bound(nodes, offset, {},
                                  [&](NodeId node) { return node_start(tree, node); });
}

}  // namespace

const std::vector<NodeId>& operation_nodes(const SyntaxTree& tree) {
  return tree.operation_ids([](const SyntaxTree& of) {
    std::vector<NodeId> ids;
    for (const auto& operation : parser::syntax::FileSyntax(of).operations()) {
      ids.push_back(operation.node());
    }
    return ids;
  });
}

std::optional<NodeId> find_operation_node(const SyntaxTree& tree, source::TextRange range) {
  const std::vector<NodeId>& nodes = operation_nodes(tree);
  // Operations can share a start, as one nested at the very beginning of another does, so the
  // whole run of equal starts is tried until the end matches too.
  for (auto at = first_starting_at(tree, nodes, range.start);
       at != nodes.end() && node_start(tree, *at) == range.start; ++at) {
    if (tree.text_range(*at) == range) {
      return *at;
    }
  }
  return std::nullopt;
}

std::span<const NodeId> operation_nodes_starting_in(const SyntaxTree& tree,
                                                    source::TextRange range) {
  const std::vector<NodeId>& nodes = operation_nodes(tree);
  if (range.end <= range.start) {
    return {};
  }
  const auto first = first_starting_at(tree, nodes, range.start);
  // Both bounds are lower bounds, which leaves the end out: for starts 0, 10 and 20, the range 10
  // to 20 gives the node at 10 alone.
  const auto last = first_starting_at(tree, nodes, range.end);
  return first < last ? std::span<const NodeId>(first, last) : std::span<const NodeId>();
}

std::optional<NodeId> enclosing_block_node(const SyntaxTree& tree, NodeId inner,
                                           source::TextRange span) {
  const std::span<const representation::FlatNode> nodes = tree.nodes();
  // Ancestors precede their descendants in preorder, so the first match going back is the
  // innermost. For `inner` 7 the scan starts at node 6; a Block at 3 whose subtree_end is 7 stops
  // short of it, one with 9 holds it.
  for (std::uint32_t k = std::min(inner.value(), tree.node_count()); k-- > 0;) {
    const representation::FlatNode& node = nodes[k];
    // Only an ancestor of `inner` holds it: its subtree reaches past it.
    if (node.kind != representation::SyntaxKind::Block || node.subtree_end <= inner.value()) {
      continue;
    }
    const auto range = tree.text_range(NodeId(k));
    if (range && range->start <= span.start && range->end >= span.end) {
      return NodeId(k);
    }
  }
  return std::nullopt;
}

}  // namespace kavrel::printer
