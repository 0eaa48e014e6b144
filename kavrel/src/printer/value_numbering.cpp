#include "printer/value_numbering.hpp"

#include <span>
#include <variant>

namespace kavrel::printer {

namespace {

// How many records ahead of the walk the record is loaded.
constexpr std::size_t PREFETCH_DISTANCE = 4;

// The live flag and generation of an arena slot; generation 0 for a slot
// that is erased or whose parallel arrays were cut short.
std::uint32_t live_generation(const semantic::Document& document, std::size_t slot) {
  if (slot >= document.operation_live.size() || document.operation_live[slot] != 1 ||
      slot >= document.operation_generations.size()) {
    return 0;
  }
  return document.operation_generations[slot];
}

}  // namespace

ValueNumbering::ValueNumbering(const semantic::Document& document)
    : owner_(document.identity_value),
      operations_(document.operations.size()),
      blocks_(document.blocks.size()) {
  const std::size_t count = document.operations.size();
  for (std::size_t slot = 0; slot < count; ++slot) {
    // The walk reads two lists of each record, far apart from those of the
    // previous one: ask for a record a few slots ahead, so that reading it
    // does not wait for memory.
    if (slot + PREFETCH_DISTANCE < count) {
      __builtin_prefetch(&document.operations[slot + PREFETCH_DISTANCE].results);
    }
    if (const std::uint32_t generation = live_generation(document, slot); generation != 0) {
      number_operation(document, slot, generation);
    }
  }
}

std::optional<std::uint64_t> ValueNumbering::value(const semantic::ValueId& value) const {
  if (const auto* operation_result = std::get_if<semantic::OperationResult>(&value)) {
    return result(*operation_result);
  }
  return argument(std::get<semantic::BlockArgument>(value));
}

void ValueNumbering::number_operation(const semantic::Document& document, std::size_t slot,
                                      std::uint32_t generation) {
  const semantic::Operation& record = document.operations[slot];
  // A result list that cannot be read names nothing.
  if (const auto results = document.type_id_pool.list(record.results)) {
    operations_[slot] = {result_count_, static_cast<std::uint32_t>(results->size()), generation};
    result_count_ += results->size();
  }
  const auto regions = document.region_id_pool.list(record.regions);
  if (!regions) {
    return;
  }
  for (const semantic::RegionId& region_id : *regions) {
    const semantic::Region* region = document.region(region_id);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
    if (!blocks) {
      continue;
    }
    for (const semantic::BlockId& block_id : *blocks) {
      const semantic::Block* block = document.block(block_id);
      if (block == nullptr) {
        // Another document's block takes its number all the same, as
        // long as it is listed here; it is never printed.
        ++block_count_;
        continue;
      }
      const auto arguments = document.type_id_pool.list(block->arguments);
      const std::size_t count = arguments ? arguments->size() : 0;
      blocks_[block_id.index.index()] = {block_count_++, argument_count_,
                                         static_cast<std::uint32_t>(count)};
      argument_count_ += count;
    }
  }
}

}  // namespace kavrel::printer
