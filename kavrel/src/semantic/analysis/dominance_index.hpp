#pragma once
// The dominance index of a whole document: per region, the blocks'
// numbers, which blocks the entry block reaches, and each reachable block's
// interval in a walk of the dominator tree, so that "a dominates b" is two
// lookups and two comparisons; and each operation's position in its block.
//
// Lookups by handle go through arrays indexed by slot, block and region
// index for the document's own handles, which every structurally valid
// document uses throughout; anything else (another document's handle, an
// index past an arena, a stale generation sharing a slot, a block listed by
// two regions) is kept in small hash maps beside them and found the same.

#include <cstdint>
#include <optional>
#include <vector>

#include "semantic/analysis/flat_hash_map.hpp"
#include "semantic/document_reference.hpp"

namespace kavrel::semantic {

class Document;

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
  // By block number: whether branches from the entry block reach it.
  std::vector<std::uint8_t> reachable;
  // By block number: present exactly for the reachable blocks.
  std::vector<std::optional<DominatorInterval>> intervals;
  // The distinct blocks numbered (a block listed twice keeps its last
  // position).
  std::size_t numbered = 0;
  // Numbers of blocks that the index's block array does not hold for this
  // region.
  FlatHashMap<BlockId, std::uint32_t> other_numbers;
};

class DominanceIndex {
 public:
  // The region's entry; null for a region without blocks.
  const RegionDominance* region(const RegionId& id) const;
  // The block's number in the region; none when the region does not list it.
  std::optional<std::uint32_t> block_number(const RegionId& region, const BlockId& block) const;
  // The operation's position in the block that lists it (the last listing
  // when listed twice), or among the root operations when the file is read
  // as the body of a module; none for an operation no block lists.
  std::optional<std::uint32_t> operation_position(const OperationId& id) const;
  std::size_t region_count() const { return region_entries_.size(); }

  // Whether block `a` dominates block `b` in `region`. A block that the
  // entry block does not reach is dominated by every block of its region;
  // an unreachable block dominates nothing else; every reachable block
  // dominates itself. False when either block is not in the region.
  bool block_dominates(const RegionId& region, const BlockId& a, const BlockId& b) const;

  // Operation positions, plus per region the intervals, reachable flags
  // and numbers held.
  std::size_t entry_count() const;

  std::uint64_t revision = 0;
  std::uint64_t registry = 0;

 private:
  friend class DominanceBuilder;
  static constexpr std::uint32_t NONE = ~std::uint32_t{0};

  // Another listing of a slot's operation, or a block's region and number.
  struct PositionSlot {
    std::uint32_t generation = 0;
    std::uint32_t position = NONE;
  };
  struct BlockSlot {
    std::uint32_t region = NONE;
    std::uint32_t number = 0;
  };

  void set_position(const OperationId& id, std::uint32_t position);
  std::optional<std::uint32_t> number_in(std::uint32_t region, const RegionDominance& entry,
                                         const BlockId& block) const;
  // Numbers `block` in the region of index `region`; whether it was new
  // there.
  bool set_number(std::uint32_t region, RegionDominance& entry, const BlockId& block,
                  std::uint32_t number);

  U128 owner_;
  // By region index: the position in region_entries_, or NONE.
  std::vector<std::uint32_t> region_slots_;
  std::vector<RegionDominance> region_entries_;
  // By block index: the first region (by index) that lists the block.
  std::vector<BlockSlot> block_slots_;
  // By operation slot.
  std::vector<PositionSlot> position_slots_;
  std::size_t positions_ = 0;
  FlatHashMap<OperationId, std::uint32_t> other_positions_;
};

}  // namespace kavrel::semantic
