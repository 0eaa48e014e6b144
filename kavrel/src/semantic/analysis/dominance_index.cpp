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
#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

constexpr std::uint32_t UNSET = ~std::uint32_t{0};

// Lists of block numbers, one per block: list b is
// targets[offsets[b] .. offsets[b + 1]).
struct AdjacencyLists {
  std::vector<std::uint32_t> offsets;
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
    std::vector<std::uint32_t> next(lists.offsets.begin(), lists.offsets.end() - 1);
    for (const auto& [from, to] : pairs) {
      lists.targets[next[from]++] = to;
    }
    return lists;
  }
};

// The branch edges (from, to) between the blocks of one region, in the
// order of the blocks, their operations and their successors; targets
// outside the region add nothing.
std::vector<std::pair<std::uint32_t, std::uint32_t>> branch_edges(
    const Document& document, std::span<const BlockId> blocks,
    const FlatHashMap<BlockId, std::uint32_t>& numbers) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t from = 0; from < blocks.size(); ++from) {
    const auto operations = document.block_operations(blocks[from]);
    if (!operations) {
      continue;
    }
    for (const OperationId& id : *operations) {
      const auto successors = document.successors(id);
      if (!successors) {
        continue;
      }
      for (const Successor& successor : *successors) {
        if (const std::uint32_t* to = numbers.find(successor.target)) {
          edges.emplace_back(from, *to);
        }
      }
    }
  }
  return edges;
}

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

RegionDominance region_dominance(const Document& document, std::span<const BlockId> blocks) {
  RegionDominance region;
  region.numbers.reserve(blocks.size());
  for (std::uint32_t i = 0; i < blocks.size(); ++i) {
    // A block listed twice keeps its last position.
    region.numbers.insert_or_assign(blocks[i], i);
  }
  const auto edges = branch_edges(document, blocks, region.numbers);
  const AdjacencyLists successors = AdjacencyLists::group(blocks.size(), edges);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reversed;
  reversed.reserve(edges.size());
  for (const auto& [from, to] : edges) {
    reversed.emplace_back(to, from);
  }
  const AdjacencyLists predecessors = AdjacencyLists::group(blocks.size(), reversed);
  region.reachable.assign(blocks.size(), 0);
  const std::vector<std::uint32_t> postorder = depth_first_postorder(successors, region.reachable);
  region.intervals =
      tree_intervals(immediate_dominators(predecessors, postorder, blocks.size()));
  return region;
}

}  // namespace

bool DominanceIndex::block_dominates(const RegionId& region, const BlockId& a,
                                     const BlockId& b) const {
  const RegionDominance* entry = regions.find(region);
  if (entry == nullptr || entry->numbers.empty()) {
    return false;
  }
  const std::uint32_t* number_a = entry->numbers.find(a);
  const std::uint32_t* number_b = entry->numbers.find(b);
  if (number_a == nullptr || number_b == nullptr) {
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
  std::size_t count = operation_positions.size();
  regions.for_each([&](const RegionId&, const RegionDominance& region) {
    count += static_cast<std::size_t>(std::ranges::count_if(
        region.intervals, [](const auto& interval) { return interval.has_value(); }));
    count += region.reachable.size() + region.numbers.size();
  });
  return count;
}

DominanceIndex Document::build_dominance_index(const dialect::DialectRegistry& registry) const {
  DominanceIndex index;
  index.revision = revision;
  index.registry = registry.content_identity();
  index.operation_positions.reserve(operations.size());
  for (const Block& block : blocks) {
    const auto listed = operation_id_pool.list(block.operations);
    for (std::uint32_t i = 0; listed && i < listed->size(); ++i) {
      index.operation_positions.insert_or_assign((*listed)[i], i);
    }
  }
  for (std::size_t r = 0; r < regions.size(); ++r) {
    const auto listed = regions[r].blocks(*this);
    if (!listed || listed->empty()) {
      continue;
    }
    index.regions.insert_or_assign(
        RegionId{identity_value, RegionIndex(static_cast<std::uint32_t>(r))},
        region_dominance(*this, *listed));
  }
  return index;
}

}  // namespace kavrel::semantic
