#include "printer/value_numbering.hpp"

#include <span>
#include <variant>

namespace kavrel::printer {

namespace {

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
    : owner_(document.identity_value) {
  number_results(document);
  number_blocks(document);
}

std::optional<std::uint64_t> ValueNumbering::value(const semantic::ValueId& value) const {
  if (const auto* operation_result = std::get_if<semantic::OperationResult>(&value)) {
    return result(*operation_result);
  }
  return argument(std::get<semantic::BlockArgument>(value));
}

void ValueNumbering::number_results(const semantic::Document& document) {
  operations_.resize(document.operations.size());
  for (std::size_t slot = 0; slot < document.operations.size(); ++slot) {
    const std::uint32_t generation = live_generation(document, slot);
    if (generation == 0) {
      continue;
    }
    // A result list that cannot be read names nothing.
    const auto results = document.type_id_pool.list(document.operations[slot].results);
    if (!results) {
      continue;
    }
    operations_[slot] = {value_count_, static_cast<std::uint32_t>(results->size()), generation};
    value_count_ += results->size();
  }
}

void ValueNumbering::number_blocks(const semantic::Document& document) {
  blocks_.resize(document.blocks.size());
  for (std::size_t slot = 0; slot < document.operations.size(); ++slot) {
    if (live_generation(document, slot) == 0) {
      continue;
    }
    const auto regions = document.region_id_pool.list(document.operations[slot].regions);
    if (!regions) {
      continue;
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
        const std::size_t argument_count = arguments ? arguments->size() : 0;
        blocks_[block_id.index.index()] = {block_count_++, value_count_,
                                           static_cast<std::uint32_t>(argument_count)};
        value_count_ += argument_count;
      }
    }
  }
}

}  // namespace kavrel::printer
