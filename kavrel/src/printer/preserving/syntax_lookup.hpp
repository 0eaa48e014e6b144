#pragma once
// Finding the syntax nodes of a retained tree that source-preserving output
// needs, without walking the whole tree for each: the operation nodes are
// listed once per tree in preorder, which orders them by the start of their
// text, so a node is found from its range by binary search.

#include <optional>
#include <span>
#include <vector>

#include "representation/syntax_tree.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// The operation nodes of the tree (generic, registered custom and unparsed
// custom operations) in preorder; computed on the first call for a tree and
// kept with it.
const std::vector<representation::NodeId>& operation_nodes(const representation::SyntaxTree& tree);

// The operation node whose text is `range`, the outermost when several
// are; none when no operation node has that text.
std::optional<representation::NodeId> find_operation_node(const representation::SyntaxTree& tree,
                                                          source::TextRange range);

// The operation nodes whose text starts inside `range` (at or after its
// start, before its end), in preorder.
std::span<const representation::NodeId> operation_nodes_starting_in(
    const representation::SyntaxTree& tree, source::TextRange range);

// The innermost Block node that holds node `inner` and whose text contains
// `span`; none when there is none. Found by stepping back from `inner`:
// a block's label comes before its first operation, so for the first
// operation of a block the step back is short.
std::optional<representation::NodeId> enclosing_block_node(const representation::SyntaxTree& tree,
                                                           representation::NodeId inner,
                                                           source::TextRange span);

}  // namespace kavrel::printer
