// Building the dominance index: per region, branch edges between its
// blocks, a depth-first search from the entry block for reachability and
// reverse postorder, immediate dominators by the iterative algorithm of
// Cooper, Harvey and Kennedy, and entry/exit intervals from a walk of the
// dominator tree. Edge and tree lists are flat arrays (offsets into one
// array of targets), so a region of a million blocks costs a handful of
// allocations; every walk uses an explicit stack.

#include "semantic/analysis/dominance_index.hpp"

#include <algorithm>
#include <utility>

#include "dialect/internal_error.hpp"
#include "dialect/registry.hpp"
#include "semantic/analysis/document_walk.hpp"
#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

constexpr std::uint32_t UNSET = ~std::uint32_t{0};

// Lists of block numbers, one per block: list b is
// targets[offsets[b] .. offsets[b + 1]).
struct AdjacencyLists {
  // Word-sized: a broken document may list one operation in many blocks,
  // repeating its edges beyond any 32-bit count.
  std::vector<std::size_t> offsets;
  std::vector<std::uint32_t> targets;

  std::span<const std::uint32_t> of(std::uint32_t block) const {
    return std::span(targets).subspan(offsets[block], offsets[block + 1] - offsets[block]);
  }

  // Groups (from, to) pairs by `from`, keeping their order within a group.
  static AdjacencyLists group(std::size_t blocks,
                              const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    AdjacencyLists lists;
    lists.offsets.assign(blocks + 1, 0);
    for (const auto& [from, to] : pairs) {
      ++lists.offsets[from + 1];
    }
    for (std::size_t b = 0; b < blocks; ++b) {
      lists.offsets[b + 1] += lists.offsets[b];
    }
    lists.targets.resize(pairs.size());
    std::vector<std::size_t> next(lists.offsets.begin(), lists.offsets.end() - 1);
    for (const auto& [from, to] : pairs) {
      lists.targets[next[from]++] = to;
    }
    return lists;
  }
};

// Reachability from block 0 and the postorder of a depth-first search
// that takes successors in list order.
std::vector<std::uint32_t> depth_first_postorder(const AdjacencyLists& successors,
                                                 std::vector<std::uint8_t>& reachable) {
  std::vector<std::uint32_t> postorder;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0, 0}};
  reachable[0] = 1;
  while (!stack.empty()) {
    auto& [block, next] = stack.back();
    const auto targets = successors.of(block);
    if (next < targets.size()) {
      const std::uint32_t target = targets[next++];
      if (reachable[target] == 0) {
        reachable[target] = 1;
        stack.emplace_back(target, 0);
      }
    } else {
      postorder.push_back(block);
      stack.pop_back();
    }
  }
  return postorder;
}

// Immediate dominators of the reached blocks (UNSET for the others).
std::vector<std::uint32_t> immediate_dominators(const AdjacencyLists& predecessors,
                                                const std::vector<std::uint32_t>& postorder,
                                                std::size_t blocks) {
  std::vector<std::uint32_t> order(blocks, UNSET);
  for (std::size_t i = 0; i < postorder.size(); ++i) {
    order[postorder[i]] = static_cast<std::uint32_t>(postorder.size() - 1 - i);
  }
  std::vector<std::uint32_t> idom(blocks, UNSET);
  idom[0] = 0;
  const auto climb = [&](std::uint32_t block) {
    if (idom[block] == UNSET) {
      dialect::fatal_internal_error("reachable block has idom");
    }
    return idom[block];
  };
  const auto intersect = [&](std::uint32_t x, std::uint32_t y) {
    while (x != y) {
      while (order[x] > order[y]) {
        x = climb(x);
      }
      while (order[y] > order[x]) {
        y = climb(y);
      }
    }
    return x;
  };
  for (bool changed = true; changed;) {
    changed = false;
    // Reverse postorder, from its second block on.
    for (std::size_t i = postorder.size() - 1; i-- > 0;) {
      const std::uint32_t block = postorder[i];
      std::uint32_t chosen = UNSET;
      for (const std::uint32_t p : predecessors.of(block)) {
        if (idom[p] == UNSET || p == chosen) {
          continue;
        }
        chosen = chosen == UNSET ? p : intersect(p, chosen);
      }
      if (chosen != UNSET && idom[block] != chosen) {
        idom[block] = chosen;
        changed = true;
      }
    }
  }
  return idom;
}

// Entry and exit counters of a depth-first walk of the dominator tree,
// children entered in increasing number order.
std::vector<std::optional<DominatorInterval>> tree_intervals(
    const std::vector<std::uint32_t>& idom) {
  const std::size_t blocks = idom.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> parent_child;
  for (std::uint32_t r = 1; r < blocks; ++r) {
    if (idom[r] != UNSET) {
      parent_child.emplace_back(idom[r], r);
    }
  }
  const AdjacencyLists children = AdjacencyLists::group(blocks, parent_child);
  std::vector<std::optional<DominatorInterval>> intervals(blocks);
  std::vector<std::pair<std::uint32_t, bool>> stack{{0, true}};
  std::uint64_t counter = 0;
  while (!stack.empty()) {
    const auto [block, entering] = stack.back();
    stack.pop_back();
    if (entering) {
      intervals[block] = DominatorInterval{counter, counter};
      stack.emplace_back(block, false);
      const auto kids = children.of(block);
      for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) {
        stack.emplace_back(*kid, true);
      }
    } else {
      if (!intervals[block]) {
        dialect::fatal_internal_error("tree entry interval exists");
      }
      intervals[block]->exit = counter;
    }
    ++counter;
  }
  return intervals;
}

}  // namespace

// Fills a DominanceIndex region by region.
class DominanceBuilder {
 public:
  DominanceBuilder(const Document& document, DominanceIndex& index)
      : document_(document), index_(index) {}

  void run() {
    index_.owner_ = document_.identity_value;
    index_.position_slots_.resize(document_.operations.size());
    // The operations at the top level of a file that MLIR reads as the
    // body of a module are the operations of that body's one block.
    if (top_level_is_module_body(document_)) {
      const auto roots = document_.root_operations();
      for (std::uint32_t i = 0; i < roots.size(); ++i) {
        index_.set_position(roots[i], i);
      }
    }
    for (const Block& block : document_.blocks) {
      const auto listed = document_.operation_id_pool.list(block.operations);
      for (std::uint32_t i = 0; listed && i < listed->size(); ++i) {
        index_.set_position((*listed)[i], i);
      }
    }
    index_.block_slots_.resize(document_.blocks.size());
    index_.region_slots_.assign(document_.regions.size(), DominanceIndex::NONE);
    for (std::size_t r = 0; r < document_.regions.size(); ++r) {
      const auto listed = document_.regions[r].blocks(document_);
      if (listed && !listed->empty()) {
        add_region(static_cast<std::uint32_t>(r), *listed);
      }
    }
  }

 private:
  void add_region(std::uint32_t r, std::span<const BlockId> blocks) {
    RegionDominance entry;
    for (std::uint32_t i = 0; i < blocks.size(); ++i) {
      entry.numbered += index_.set_number(r, entry, blocks[i], i) ? 1 : 0;
    }
    // A region of one block needs no edges: its block is the entry, which
    // reaches and dominates itself whatever its operations branch to, and
    // finding that out would read every operation of the region.
    const auto edges = blocks.size() > 1 ? branch_edges(r, entry, blocks)
                                         : std::vector<std::pair<std::uint32_t, std::uint32_t>>{};
    const AdjacencyLists successors = AdjacencyLists::group(blocks.size(), edges);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reversed;
    reversed.reserve(edges.size());
    for (const auto& [from, to] : edges) {
      reversed.emplace_back(to, from);
    }
    const AdjacencyLists predecessors = AdjacencyLists::group(blocks.size(), reversed);
    entry.reachable.assign(blocks.size(), 0);
    const std::vector<std::uint32_t> postorder = depth_first_postorder(successors, entry.reachable);
    entry.intervals = tree_intervals(immediate_dominators(predecessors, postorder, blocks.size()));
    index_.region_slots_[r] = static_cast<std::uint32_t>(index_.region_entries_.size());
    index_.region_entries_.push_back(std::move(entry));
  }

  // The branch edges (from, to) between the blocks of one region, in the
  // order of the blocks, their current operations and their successors;
  // targets outside the region add nothing, repeated edges count again.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> branch_edges(
      std::uint32_t r, const RegionDominance& entry, std::span<const BlockId> blocks) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t from = 0; from < blocks.size(); ++from) {
      const auto operations = document_.block_operations(blocks[from]);
      for (std::size_t o = 0; operations && o < operations->size(); ++o) {
        const auto successors = document_.successors((*operations)[o]);
        for (std::size_t s = 0; successors && s < successors->size(); ++s) {
          if (const auto to = index_.number_in(r, entry, (*successors)[s].target)) {
            edges.emplace_back(from, *to);
          }
        }
      }
    }
    return edges;
  }

  const Document& document_;
  DominanceIndex& index_;
};

void DominanceIndex::set_position(const OperationId& id, std::uint32_t position) {
  const std::size_t slot = id.index.index();
  if (id.owner == owner_ && slot < position_slots_.size()) {
    PositionSlot& entry = position_slots_[slot];
    if (entry.position == NONE) {
      entry = {id.generation, position};
      ++positions_;
      return;
    }
    if (entry.generation == id.generation) {
      entry.position = position;
      return;
    }
  }
  const std::size_t before = other_positions_.size();
  other_positions_.insert_or_assign(id, position);
  positions_ += other_positions_.size() - before;
}

bool DominanceIndex::set_number(std::uint32_t region, RegionDominance& entry, const BlockId& block,
                                std::uint32_t number) {
  const std::size_t index = block.index.index();
  if (block.owner == owner_ && index < block_slots_.size()) {
    BlockSlot& slot = block_slots_[index];
    if (slot.region == NONE || slot.region == region) {
      const bool added = slot.region == NONE;
      slot = {region, number};
      return added;
    }
  }
  const std::size_t before = entry.other_numbers.size();
  entry.other_numbers.insert_or_assign(block, number);
  return entry.other_numbers.size() != before;
}

std::optional<std::uint32_t> DominanceIndex::number_in(std::uint32_t region,
                                                       const RegionDominance& entry,
                                                       const BlockId& block) const {
  const std::size_t index = block.index.index();
  if (block.owner == owner_ && index < block_slots_.size() &&
      block_slots_[index].region == region) {
    return block_slots_[index].number;
  }
  const std::uint32_t* other = entry.other_numbers.find(block);
  return other == nullptr ? std::nullopt : std::optional<std::uint32_t>(*other);
}

const RegionDominance* DominanceIndex::region(const RegionId& id) const {
  const std::size_t index = id.index.index();
  if (id.owner != owner_ || index >= region_slots_.size() || region_slots_[index] == NONE) {
    return nullptr;
  }
  return &region_entries_[region_slots_[index]];
}

std::optional<std::uint32_t> DominanceIndex::block_number(const RegionId& region_id,
                                                          const BlockId& block) const {
  const RegionDominance* entry = region(region_id);
  return entry == nullptr ? std::nullopt : number_in(region_id.index.value(), *entry, block);
}

std::optional<std::uint32_t> DominanceIndex::operation_position(const OperationId& id) const {
  const std::size_t slot = id.index.index();
  if (id.owner == owner_ && slot < position_slots_.size() &&
      position_slots_[slot].position != NONE && position_slots_[slot].generation == id.generation) {
    return position_slots_[slot].position;
  }
  const std::uint32_t* other = other_positions_.find(id);
  return other == nullptr ? std::nullopt : std::optional<std::uint32_t>(*other);
}

bool DominanceIndex::block_dominates(const RegionId& region_id, const BlockId& a,
                                     const BlockId& b) const {
  const RegionDominance* entry = region(region_id);
  if (entry == nullptr || entry->numbered == 0) {
    return false;
  }
  const auto number_a = number_in(region_id.index.value(), *entry, a);
  const auto number_b = number_in(region_id.index.value(), *entry, b);
  if (!number_a || !number_b) {
    return false;
  }
  if (entry->reachable[*number_b] == 0) {
    return true;
  }
  const std::optional<DominatorInterval>& outer = entry->intervals[*number_a];
  const std::optional<DominatorInterval>& inner = entry->intervals[*number_b];
  if (!outer || !inner) {
    return false;
  }
  return outer->entry <= inner->entry && inner->exit <= outer->exit;
}

std::size_t DominanceIndex::entry_count() const {
  std::size_t count = positions_;
  for (const RegionDominance& entry : region_entries_) {
    count += static_cast<std::size_t>(std::ranges::count_if(
        entry.intervals, [](const auto& interval) { return interval.has_value(); }));
    count += entry.reachable.size() + entry.numbered;
  }
  return count;
}

DominanceIndex Document::build_dominance_index(const dialect::DialectRegistry& registry) const {
  DominanceIndex index;
  index.revision = revision;
  index.registry = registry.content_identity();
  DominanceBuilder(*this, index).run();
  return index;
}

}  // namespace kavrel::semantic
