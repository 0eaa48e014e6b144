#include "semantic/lowering/syntax_collection.hpp"

#include <algorithm>

#include "representation/node_ranges.hpp"
#include "support/checked.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::FlatNode;
using representation::KindSet;
using representation::SyntaxKind;

constexpr KindSet OPERATION_KINDS{SyntaxKind::Operation, SyntaxKind::DialectOperation,
                                  SyntaxKind::UnparsedCustomOperation};
constexpr KindSet PAYLOAD_KINDS{SyntaxKind::DenseElementsAttribute,
                                SyntaxKind::SparseElementsAttribute,
                                SyntaxKind::DenseResourceElementsAttribute,
                                SyntaxKind::WideNumber,
                                SyntaxKind::OpaqueAttribute,
                                SyntaxKind::OpaqueType};

// A node whose subtree is still being walked: where it ends, its kind, and
// its number among the operations or regions, or its visit number among
// the blocks (NO_INDEX for a block outside a region).
struct OpenNode {
  std::uint32_t end;
  SyntaxKind kind;
  std::uint32_t number;
  // For a node whose range is kept: where its tokens start, and the token
  // after its last one (0 without tokens).
  std::uint32_t start = 0;
  std::uint32_t token_end = 0;
};

// Where the range of each operation, region and block goes, and its ends
// read from the tokens: the start when the walk meets the node, the end
// when the walk leaves its subtree, so that both reads go through the
// token array in order.
class RangeReader {
 public:
  explicit RangeReader(lexer::TokenSpan tokens) : tokens_(tokens) {}

  // Fills the start and token end of a node whose range is kept.
  void open(const FlatNode& node, OpenNode& open) const {
    if (node.token_count == 0 || node.first_token > tokens_.size() ||
        node.token_count > tokens_.size() - node.first_token) {
      return;
    }
    open.start = tokens_.start(node.first_token);
    open.token_end = node.first_token + node.token_count;
  }
  // The range of an opened node.
  std::optional<source::TextRange> close(const OpenNode& open) const {
    if (open.token_end == 0) {
      return std::nullopt;
    }
    const std::uint32_t end = tokens_.end(open.token_end - 1);
    if (end < open.start) {
      return std::nullopt;
    }
    return source::TextRange{open.start, end};
  }

 private:
  lexer::TokenSpan tokens_;
};

// A block as met in preorder: its region and its position there.
struct BlockVisit {
  NodeId node;
  std::uint32_t region;
  std::uint32_t ordinal;
};

// Groups `count` items by their owner (NO_INDEX owners left out), keeping
// item order within an owner.
GroupedIndices group_by_owner(std::span<const std::uint32_t> owner_of_item, std::size_t owners) {
  GroupedIndices grouped;
  grouped.starts.assign(owners + 1, 0);
  for (const std::uint32_t owner : owner_of_item) {
    if (owner != NO_INDEX) {
      ++grouped.starts[owner + 1];
    }
  }
  for (std::size_t owner = 0; owner < owners; ++owner) {
    grouped.starts[owner + 1] += grouped.starts[owner];
  }
  grouped.members.resize(grouped.starts[owners]);
  std::vector<std::uint32_t> next(grouped.starts.begin(), grouped.starts.end() - 1);
  for (std::size_t item = 0; item < owner_of_item.size(); ++item) {
    if (const std::uint32_t owner = owner_of_item[item]; owner != NO_INDEX) {
      grouped.members[next[owner]++] = support::checked_u32(item);
    }
  }
  return grouped;
}

std::optional<source::TextRange> range_of(const FlatNode& node, lexer::TokenSpan tokens) {
  if (node.token_count == 0 || node.first_token > tokens.size() ||
      node.token_count > tokens.size() - node.first_token) {
    return std::nullopt;
  }
  const std::uint32_t start = tokens.start(node.first_token);
  const std::uint32_t end = tokens.end(node.first_token + node.token_count - 1);
  if (end < start) {
    return std::nullopt;
  }
  return source::TextRange{start, end};
}

// Numbers the blocks region by region and links operations to them.
void number_blocks(SyntaxCollection& out, std::span<const BlockVisit> visits,
                   std::span<const std::uint32_t> operation_visit,
                   std::span<const std::optional<source::TextRange>> visit_ranges) {
  const std::size_t regions = out.regions.size();
  std::vector<std::uint32_t>& first = out.region_first_block;
  first.assign(regions + 1, 0);
  for (const BlockVisit& visit : visits) {
    ++first[visit.region + 1];
  }
  for (std::size_t region = 0; region < regions; ++region) {
    first[region + 1] += first[region];
  }
  out.blocks.resize(visits.size());
  out.block_region.resize(visits.size());
  out.block_ranges.resize(visits.size());
  std::vector<std::uint32_t> block_of_visit(visits.size());
  for (std::size_t visit = 0; visit < visits.size(); ++visit) {
    const std::uint32_t block = first[visits[visit].region] + visits[visit].ordinal;
    out.blocks[block] = visits[visit].node;
    out.block_region[block] = visits[visit].region;
    out.block_ranges[block] = visit_ranges[visit];
    block_of_visit[visit] = block;
  }
  out.operation_block.resize(operation_visit.size());
  for (std::size_t operation = 0; operation < operation_visit.size(); ++operation) {
    const std::uint32_t visit = operation_visit[operation];
    out.operation_block[operation] = visit == NO_INDEX ? NO_INDEX : block_of_visit[visit];
  }
}

}  // namespace

std::uint32_t SyntaxCollection::region_parent(std::uint32_t region) const {
  const std::uint32_t block = region_parent_block(region);
  return block == NO_INDEX ? NO_INDEX : block_region[block];
}

std::uint32_t SyntaxCollection::region_parent_block(std::uint32_t region) const {
  const std::uint32_t owner = region_owner[region];
  return owner == NO_INDEX ? NO_INDEX : operation_block[owner];
}

SyntaxCollection collect_syntax(const representation::SyntaxTree& tree, bool payload_ranges,
                                const HoldsEntryBlock& holds_entry_block) {
  SyntaxCollection out;
  const std::span<const FlatNode> nodes = tree.nodes();
  const lexer::TokenSpan tokens = tree.tokens();
  const auto count = support::checked_u32(nodes.size());

  std::vector<OpenNode> open;
  std::vector<BlockVisit> visits;
  std::vector<std::optional<source::TextRange>> visit_ranges;
  const RangeReader ranges(tokens);
  // Keeps the range of a node left behind, when it is one whose range is kept.
  const auto close = [&](const OpenNode& node) {
    if (node.number == NO_INDEX) {
      return;
    }
    if (OPERATION_KINDS.contains(node.kind)) {
      out.operation_ranges[node.number] = ranges.close(node);
    } else if (node.kind == SyntaxKind::Region) {
      out.region_ranges[node.number] = ranges.close(node);
    } else if (node.kind == SyntaxKind::Block) {
      visit_ranges[node.number] = ranges.close(node);
    }
  };
  std::vector<std::uint32_t> region_block_count;
  // Per region: its number among its operation's regions; per operation:
  // how many of its regions the walk has met.
  std::vector<std::uint32_t> region_ordinal;
  std::vector<std::uint32_t> operation_region_count;
  // Per operation: the visit number of the block that holds it directly.
  std::vector<std::uint32_t> operation_visit;

  for (std::uint32_t at = 0; at < count; ++at) {
    while (!open.empty() && open.back().end <= at) {
      close(open.back());
      open.pop_back();
    }
    const OpenNode* parent = open.empty() ? nullptr : &open.back();
    const FlatNode& node = nodes[at];
    const std::uint32_t limit = parent != nullptr ? parent->end : count;
    const std::uint32_t end = std::clamp(node.subtree_end, at + 1, std::max(limit, at + 1));
    std::uint32_t number = NO_INDEX;
    if (OPERATION_KINDS.contains(node.kind)) {
      number = support::checked_u32(out.operations.size());
      out.operations.push_back(NodeId(at));
      out.operation_ranges.emplace_back();
      operation_visit.push_back(
          parent != nullptr && parent->kind == SyntaxKind::Block ? parent->number : NO_INDEX);
    } else if (node.kind == SyntaxKind::Region) {
      number = support::checked_u32(out.regions.size());
      out.regions.push_back(NodeId(at));
      out.region_ranges.emplace_back();
      out.region_owner.push_back(
          parent != nullptr && OPERATION_KINDS.contains(parent->kind) ? parent->number : NO_INDEX);
      region_block_count.push_back(0);
      region_ordinal.push_back(0);
      if (const std::uint32_t owner = out.region_owner.back(); owner != NO_INDEX) {
        operation_region_count.resize(
            std::max<std::size_t>(operation_region_count.size(), owner + std::size_t{1}));
        region_ordinal.back() = operation_region_count[owner]++;
      }
    } else if (node.kind == SyntaxKind::Block) {
      // An empty region `({ })` still gets a block node from the parser,
      // one without tokens; MLIR reads it as a region without blocks (a
      // function declaration), so no block is made for it, except where the
      // operation's own form makes the block (`module {}`).
      const auto keeps_block = [&] {
        const std::uint32_t owner = out.region_owner[parent->number];
        return owner != NO_INDEX && holds_entry_block &&
               holds_entry_block(out.operations[owner], region_ordinal[parent->number]);
      };
      if (parent != nullptr && parent->kind == SyntaxKind::Region &&
          (node.token_count != 0 || (region_block_count[parent->number] == 0 && keeps_block()))) {
        number = support::checked_u32(visits.size());
        visits.push_back({NodeId(at), parent->number, region_block_count[parent->number]++});
        visit_ranges.emplace_back();
      }
    } else if (node.kind == SyntaxKind::AliasDefinition) {
      out.alias_definitions.push_back(NodeId(at));
    } else if (node.kind == SyntaxKind::FileMetadata) {
      out.file_metadata.push_back(NodeId(at));
    } else if (payload_ranges && PAYLOAD_KINDS.contains(node.kind)) {
      if (const auto range = range_of(node, tokens)) {
        out.payload_ranges.push_back(*range);
      }
    }
    // A bare error node inside a type, attribute or operation is reported by
    // the lowering of what holds it; only one standing where operations stand
    // (stray tokens) has nobody else to report it.
    const bool stray_error = node.kind != SyntaxKind::Error || parent == nullptr ||
                             parent->kind == SyntaxKind::File ||
                             parent->kind == SyntaxKind::Region ||
                             parent->kind == SyntaxKind::Block;
    if (node.error != 0 && stray_error) {
      out.error_nodes.push_back(NodeId(at));
    }
    OpenNode opened{end, node.kind, number};
    if (number != NO_INDEX) {
      ranges.open(node, opened);
    }
    if (end > at + 1) {
      open.push_back(opened);
    } else {
      close(opened);
    }
  }
  while (!open.empty()) {
    close(open.back());
    open.pop_back();
  }

  number_blocks(out, visits, operation_visit, visit_ranges);
  out.block_operations = group_by_owner(out.operation_block, out.blocks.size());
  out.operation_regions = group_by_owner(out.region_owner, out.operations.size());
  for (std::uint32_t operation = 0; operation < out.operations.size(); ++operation) {
    if (out.operation_block[operation] == NO_INDEX) {
      out.roots.push_back(operation);
    }
  }
  return out;
}

}  // namespace kavrel::semantic::lowering
