// Pool compaction: the seven list pools rebuilt from the lists that records
// still name, dropping what commands and erases left behind. Handles,
// tables, list contents and order, dirty sets and retention stay as they
// are.

#include <utility>

#include "edit/document_editor.hpp"

namespace kavrel::semantic::edit {

namespace {

// A list copied into the new pool; a range outside the old pool moves as
// an empty list.
template <typename T>
std::expected<ListRange<T>, StoreError> move_list(const ListPool<T>& from, ListPool<T>& to,
                                                  ListRange<T> range) {
  return to.push(from.list(range).value_or(std::span<const T>{}));
}

// Where one live operation's lists land in the new pools.
struct MovedOperation {
  std::size_t slot;
  ListRange<ValueReference> operands;
  ListRange<TypeId> results;
  ListRange<NamedEntry> attributes;
  ListRange<NamedEntry> properties;
  ListRange<Successor> successors;
  ListRange<RegionId> regions;
};

}  // namespace

StoreResult<std::uint64_t> DocumentEditor::compact_pools_command() {
  // The lists that set and remove changed are the ones compaction keeps.
  if (auto written = write_working_lists(); !written) {
    return std::unexpected(std::move(written).error());
  }
  Document& d = copy_;
  const std::uint64_t before = d.statistics().pooled_list_entries;
  ListPool<ValueReference> values(d.value_reference_pool.area(), d.value_reference_pool.limit());
  ListPool<TypeId> types(d.type_id_pool.area(), d.type_id_pool.limit());
  ListPool<NamedEntry> named(d.named_entry_pool.area(), d.named_entry_pool.limit());
  ListPool<Successor> successors(d.successor_pool.area(), d.successor_pool.limit());
  ListPool<RegionId> regions(d.region_id_pool.area(), d.region_id_pool.limit());
  ListPool<BlockId> blocks(d.block_id_pool.area(), d.block_id_pool.limit());
  ListPool<OperationId> operations(d.operation_id_pool.area(), d.operation_id_pool.limit());

  // Every new range is found first and written only when all lists found
  // room (a list that two records share is copied once for each), so a
  // refused compaction changes nothing.
  std::vector<MovedOperation> moved_operations;
  for (std::size_t slot = 0; slot < d.operations.size(); ++slot) {
    if (slot >= d.operation_live.size() || d.operation_live[slot] != 1) {
      continue;
    }
    const Operation& record = d.operations[slot];
    KAVREL_EDIT_TRY_STORE(operands, move_list(d.value_reference_pool, values, record.operands));
    KAVREL_EDIT_TRY_STORE(results, move_list(d.type_id_pool, types, record.results));
    KAVREL_EDIT_TRY_STORE(attributes, move_list(d.named_entry_pool, named, record.attributes));
    KAVREL_EDIT_TRY_STORE(properties, move_list(d.named_entry_pool, named, record.properties));
    const auto old_successors =
        d.successor_pool.list(record.successors).value_or(std::span<const Successor>{});
    std::vector<Successor> edges(old_successors.begin(), old_successors.end());
    for (Successor& edge : edges) {
      const auto arguments =
          d.successor_arguments(edge).value_or(std::span<const ValueReference>{});
      KAVREL_EDIT_TRY_STORE(argument_range, values.push(arguments));
      edge.arguments = d.owned(argument_range);
    }
    KAVREL_EDIT_TRY_STORE(successor_range, successors.push(edges));
    KAVREL_EDIT_TRY_STORE(region_range, move_list(d.region_id_pool, regions, record.regions));
    moved_operations.push_back(
        {slot, operands, results, attributes, properties, successor_range, region_range});
  }
  std::vector<OwnedRange<BlockId>> region_blocks;
  region_blocks.reserve(d.regions.size());
  for (const Region& region : d.regions) {
    const auto listed = region.blocks(d).value_or(std::span<const BlockId>{});
    KAVREL_EDIT_TRY_STORE(range, blocks.push(listed));
    region_blocks.push_back(d.owned(range));
  }
  std::vector<std::pair<ListRange<TypeId>, ListRange<OperationId>>> block_lists;
  block_lists.reserve(d.blocks.size());
  for (const Block& block : d.blocks) {
    KAVREL_EDIT_TRY_STORE(arguments, move_list(d.type_id_pool, types, block.arguments));
    block_lists.emplace_back(arguments, ListRange<OperationId>{});
  }
  for (std::size_t index = 0; index < d.blocks.size(); ++index) {
    KAVREL_EDIT_TRY_STORE(listed,
                          move_list(d.operation_id_pool, operations, d.blocks[index].operations));
    block_lists[index].second = listed;
  }
  KAVREL_EDIT_TRY_STORE(roots, move_list(d.operation_id_pool, operations, d.root_operation_range));

  for (const MovedOperation& moved : moved_operations) {
    Operation& record = d.operations[moved.slot];
    record.operands = moved.operands;
    record.results = moved.results;
    record.attributes = moved.attributes;
    record.properties = moved.properties;
    record.successors = moved.successors;
    record.regions = moved.regions;
  }
  for (std::size_t index = 0; index < d.regions.size(); ++index) {
    d.regions[index].block_range = region_blocks[index];
  }
  for (std::size_t index = 0; index < d.blocks.size(); ++index) {
    d.blocks[index].arguments = block_lists[index].first;
    d.blocks[index].operations = block_lists[index].second;
  }
  d.root_operation_range = roots;
  d.value_reference_pool = std::move(values);
  d.type_id_pool = std::move(types);
  d.named_entry_pool = std::move(named);
  d.successor_pool = std::move(successors);
  d.region_id_pool = std::move(regions);
  d.block_id_pool = std::move(blocks);
  d.operation_id_pool = std::move(operations);
  own_operation_list_.reset();
  reset_caches();
  const std::uint64_t after = d.statistics().pooled_list_entries;
  return before > after ? before - after : 0;
}

}  // namespace kavrel::semantic::edit
