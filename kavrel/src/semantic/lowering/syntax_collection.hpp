#pragma once
// The skeleton of a parsed file in arena order: its operation, region and
// block nodes, the links between them, and the other nodes lowering reads
// once per file (alias definitions, nodes the parser closed with an error,
// payload nodes, file metadata), gathered in one pass over the node array.
//
// Numbering: operations and regions in preorder; blocks region by region,
// in region order, and within a region in textual order. Links follow
// direct parentage only: an operation belongs to the block whose direct
// child it is, a region to the operation whose direct child it is, a block
// to the region whose direct child it is. An operation with no such block
// is a root.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "representation/syntax_tree.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::lowering {

using representation::NodeId;

// The index of no operation, region or block.
inline constexpr std::uint32_t NO_INDEX = UINT32_MAX;

// Indices grouped by an owner: the members of owner k are
// members[starts[k] .. starts[k + 1]), in order.
struct GroupedIndices {
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> members;

  std::span<const std::uint32_t> of(std::uint32_t owner) const {
    return std::span<const std::uint32_t>(members).subspan(starts[owner],
                                                           starts[owner + 1] - starts[owner]);
  }
};

struct SyntaxCollection {
  std::vector<NodeId> operations;
  std::vector<NodeId> regions;
  std::vector<NodeId> blocks;

  // Per operation: the block that holds it directly, or NO_INDEX.
  std::vector<std::uint32_t> operation_block;
  // Per region: the operation that holds it directly, or NO_INDEX.
  std::vector<std::uint32_t> region_owner;
  // Per block: its region.
  std::vector<std::uint32_t> block_region;
  // Per region: its first block; its blocks are contiguous. One more entry
  // than regions, so that region r has blocks [first[r], first[r + 1]).
  std::vector<std::uint32_t> region_first_block;
  // The operations of each block, and the regions of each operation.
  GroupedIndices block_operations;
  GroupedIndices operation_regions;
  // The operations without a block, in order.
  std::vector<std::uint32_t> roots;
  // The text ranges of the operations, regions and blocks (by their
  // numbers; none for a node without tokens). Read during the walk, where
  // the token array is met in order, instead of one by one later.
  std::vector<std::optional<source::TextRange>> operation_ranges;
  std::vector<std::optional<source::TextRange>> region_ranges;
  std::vector<std::optional<source::TextRange>> block_ranges;

  std::vector<NodeId> alias_definitions;
  // Nodes the parser closed with an error, in preorder.
  std::vector<NodeId> error_nodes;
  // The ranges of the payload nodes that have tokens, in preorder; only
  // collected when asked for.
  std::vector<source::TextRange> payload_ranges;
  std::vector<NodeId> file_metadata;

  // The region of the block that holds the region's owning operation.
  std::uint32_t region_parent(std::uint32_t region) const;
  // The block that holds the region's owning operation.
  std::uint32_t region_parent_block(std::uint32_t region) const;
  // The region that holds the operation's block (its scope).
  std::uint32_t operation_region(std::uint32_t operation) const {
    const std::uint32_t block = operation_block[operation];
    return block == NO_INDEX ? NO_INDEX : block_region[block];
  }
};

// Whether an operation node reads its region number `region` (0 for its
// first), written empty `{}`, as one empty block (MLIR's `module {}`, the
// body of `scf.for`, whose header declares the block's arguments) rather
// than as a region without blocks.
using HoldsEntryBlock = std::function<bool(NodeId operation, std::uint32_t region)>;

// Walks the node array once. Subtree ends that do not move forward or run
// past their parent are clamped, as every walk over the tree does.
SyntaxCollection collect_syntax(const representation::SyntaxTree& tree, bool payload_ranges,
                                const HoldsEntryBlock& holds_entry_block = {});

}  // namespace kavrel::semantic::lowering
