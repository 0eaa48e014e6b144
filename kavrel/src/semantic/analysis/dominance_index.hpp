#pragma once
// The dominance index of a whole document: per region, the blocks'
// numbers, which blocks the entry block reaches, and each reachable block's
// interval in a walk of the dominator tree, so that "a dominates b" is two
// lookups and two comparisons; and each operation's position in its block.

#include <cstdint>
#include <optional>
#include <vector>

#include "semantic/analysis/flat_hash_map.hpp"
#include "semantic/document_reference.hpp"

namespace kavrel::semantic {

// A point in a block: the operation there, its block and its position in
// the block's operation list. A value is visible at a position when the
// operation there may use it.
struct OperationPosition {
  OperationId operation;
  BlockId block;
  std::uint32_t position = 0;
};

// The entry and exit counters of a block in a depth-first walk of the
// dominator tree: a dominates b exactly when a's interval encloses b's.
struct DominatorInterval {
  std::uint64_t entry = 0;
  std::uint64_t exit = 0;
};

// One region whose blocks are numbered 0 .. n-1 in the order of its block
// list; block 0 is the entry block.
struct RegionDominance {
  FlatHashMap<BlockId, std::uint32_t> numbers;
  // By block number: whether branches from the entry block reach it.
  std::vector<std::uint8_t> reachable;
  // By block number: present exactly for the reachable blocks.
  std::vector<std::optional<DominatorInterval>> intervals;
};

struct DominanceIndex {
  // Every region with at least one block.
  FlatHashMap<RegionId, RegionDominance> regions;
  // Every operation listed in a block, with its position there.
  FlatHashMap<OperationId, std::uint32_t> operation_positions;
  std::uint64_t revision = 0;
  std::uint64_t registry = 0;

  // Whether block `a` dominates block `b` in `region`. A block that the
  // entry block does not reach is dominated by every block of its region;
  // an unreachable block dominates nothing else; every reachable block
  // dominates itself. False when either block is not in the region.
  bool block_dominates(const RegionId& region, const BlockId& a, const BlockId& b) const;

  // Operation positions, plus per region the intervals, reachable flags
  // and numbers held.
  std::size_t entry_count() const;
};

}  // namespace kavrel::semantic
