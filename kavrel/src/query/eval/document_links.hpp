#pragma once
// The structural links the traversals follow, read through checked
// handles: a block's owning operation, an operation's parent operation and
// its children. An unusable block or region, or a list whose range lies
// outside its pool, is a link that leads nowhere.

#include <cstddef>
#include <expected>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

#include "query/eval/evaluation_state.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

// The operation owning the region that holds `block`; none unless the
// block and its region are usable.
std::optional<semantic::OperationId> owning_scope(const semantic::Document& document,
                                                  const semantic::BlockId& block);

// The operation owning the region of `operation`'s parent block; none for
// a root operation or an unusable handle.
std::optional<semantic::OperationId> parent_operation(const semantic::Document& document,
                                                      const semantic::OperationId& operation);

// Calls `visit(child)` for each operation listed by a usable block of a
// usable region of `record`: regions in order, blocks in order, operations
// in block order (all reversed when `REVERSED` is set). Stops early and
// answers false once `visit` answers false. Adds the number of regions and
// blocks read to `containers` when given: an operation may hold many that
// are empty, whose reading no child pays for.
template <bool REVERSED = false, typename Visit>
bool for_each_child(const semantic::Document& document, const semantic::Operation& record,
                    Visit&& visit, std::size_t* containers = nullptr) {
  const auto in_order = [](auto list) {
    if constexpr (REVERSED) {
      return list | std::views::reverse;
    } else {
      return list;
    }
  };
  const auto regions = document.region_id_pool.list(record.regions);
  if (!regions) {
    return true;
  }
  for (const semantic::RegionId& region_id : in_order(*regions)) {
    if (containers != nullptr) {
      ++*containers;
    }
    const semantic::Region* region = document.region(region_id);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
    if (!blocks) {
      continue;
    }
    for (const semantic::BlockId& block_id : in_order(*blocks)) {
      if (containers != nullptr) {
        ++*containers;
      }
      const auto operations = document.block_operations(block_id);
      if (!operations) {
        continue;
      }
      for (const semantic::OperationId& child : in_order(*operations)) {
        if (!visit(child)) {
          return false;
        }
      }
    }
  }
  return true;
}

// Pushes the children of `operation`, when it is usable, onto `stack` in
// for_each_child's order (reversed when `REVERSED` is set), and charges the
// regions and blocks read beyond the first quantum.
template <bool REVERSED = false>
std::expected<void, EvaluationError> push_children(const semantic::Document& document,
                                                   const semantic::OperationId& operation,
                                                   std::vector<semantic::OperationId>& stack,
                                                   EvaluationState& state) {
  const semantic::Operation* record = document.operation(operation);
  if (record == nullptr) {
    return {};
  }
  std::size_t containers = 0;
  for_each_child<REVERSED>(
      document, *record,
      [&](const semantic::OperationId& child) {
        stack.push_back(child);
        return true;
      },
      &containers);
  return state.charge_entries(containers);
}

}  // namespace kavrel::query
