#pragma once
// Steps through a document's nesting shared by the analyses: from a block
// to the operation that owns its region, and from an operation to the
// operations directly inside it. Every link is checked; a broken one ends
// the step.

#include <optional>
#include <span>

#include "semantic/document.hpp"

namespace kavrel::semantic {

// The operation whose region holds `block`, as the region stores it
// (unchecked); none when the block or its region does not check out.
inline std::optional<OperationId> region_owner_of_block(const Document& document,
                                                        const BlockId& block) {
  const Block* record = document.block(block);
  const Region* region = record == nullptr ? nullptr : document.region(record->parent);
  return region == nullptr ? std::nullopt : std::optional<OperationId>(region->parent);
}

// Whether the root operations are what MLIR reads as the body of a
// `builtin.module` it wraps around a file: every file but one that is a
// single `builtin.module` of its own, which is then the outermost module.
inline bool top_level_is_module_body(const Document& document) {
  const std::span<const OperationId> roots = document.root_operations();
  return roots.size() != 1 || document.operation_name(roots.front()) != "builtin.module";
}

// Calls visit(OperationId) for each operation listed by the blocks of the
// operation's regions, one level deep, in region, block and list order.
// Regions and blocks that do not check out, and lists outside their pools,
// are passed over.
template <typename Visit>
void for_each_direct_operation(const Document& document, const Operation& operation,
                               Visit&& visit) {
  const auto regions = document.region_id_pool.list(operation.regions);
  if (!regions) {
    return;
  }
  for (const RegionId& region_id : *regions) {
    const Region* region = document.region(region_id);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
    if (!blocks) {
      continue;
    }
    for (const BlockId& block_id : *blocks) {
      const auto operations = document.block_operations(block_id);
      if (!operations) {
        continue;
      }
      for (const OperationId& id : *operations) {
        visit(id);
      }
    }
  }
}

}  // namespace kavrel::semantic
