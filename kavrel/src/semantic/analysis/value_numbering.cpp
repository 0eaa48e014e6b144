// Numbering every value and block of a document in one walk. The walk
// stops at the first broken link (a range outside its pool, a region or
// block of another document or beyond its arena): what lies after it has
// no number, exactly as a walk that started afresh for each value would
// never get past it.

#include "semantic/analysis/value_numbering.hpp"

#include <algorithm>

#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

std::size_t live_slot_count(const Document& document) {
  return std::min({document.operations.size(), document.operation_live.size(),
                   document.operation_generations.size()});
}

// Numbers results, blocks and block arguments in one pass over the live
// operations: an operation's results, then the blocks of its regions.
// Argument numbers are counted from the first argument; the result count
// is added when a number is read.
class NumberingWalk {
 public:
  NumberingWalk(const Document& document, ValueNumbering& numbering)
      : document_(document), numbering_(numbering) {}

  void run() {
    numbering_.result_count = 0;
    const std::size_t slots = live_slot_count(document_);
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (document_.operation_live[slot] != 1) {
        continue;
      }
      const Operation& operation = document_.operations[slot];
      number_results(slot, operation);
      if (walking_ && !visit_regions(operation)) {
        walking_ = false;
      }
    }
  }

 private:
  // The result count goes no further than the first result list outside
  // its pool.
  void number_results(std::size_t slot, const Operation& operation) {
    if (!numbering_.result_count) {
      return;
    }
    const auto results = document_.type_id_pool.list(operation.results);
    if (!results) {
      numbering_.result_count.reset();
      return;
    }
    numbering_.first_result[slot] = *numbering_.result_count;
    *numbering_.result_count += results->size();
  }

  // False when a broken link ends the walk.
  bool visit_regions(const Operation& operation) {
    const auto regions = document_.region_id_pool.list(operation.regions);
    if (!regions) {
      return false;
    }
    for (const RegionId& region_id : *regions) {
      const Region* region = document_.region(region_id);
      const auto blocks = region == nullptr ? std::nullopt : region->blocks(document_);
      if (!blocks) {
        return false;
      }
      for (const BlockId& block_id : *blocks) {
        if (!visit_block(block_id)) {
          return false;
        }
      }
    }
    return true;
  }

  bool visit_block(const BlockId& block_id) {
    const Block* block = document_.block(block_id);
    if (block == nullptr) {
      return false;
    }
    const std::size_t index = block_id.index.index();
    // A block listed twice keeps the numbers of its first listing.
    if (numbering_.block_number[index] == ValueNumbering::NONE) {
      numbering_.block_number[index] = next_block_;
    }
    ++next_block_;
    if (next_argument_) {
      const auto arguments = document_.type_id_pool.list(block->arguments);
      if (!arguments) {
        next_argument_.reset();
      } else {
        if (numbering_.first_argument[index] == ValueNumbering::NONE) {
          numbering_.first_argument[index] = *next_argument_;
        }
        *next_argument_ += arguments->size();
      }
    }
    return true;
  }

  const Document& document_;
  ValueNumbering& numbering_;
  bool walking_ = true;
  std::uint64_t next_block_ = 0;
  std::optional<std::uint64_t> next_argument_ = 0;
};

}  // namespace

ValueNumbering build_value_numbering(const Document& document) {
  ValueNumbering numbering;
  numbering.revision = document.revision;
  numbering.first_result.assign(document.operations.size(), ValueNumbering::NONE);
  numbering.block_number.assign(document.blocks.size(), ValueNumbering::NONE);
  numbering.first_argument.assign(document.blocks.size(), ValueNumbering::NONE);
  NumberingWalk(document, numbering).run();
  return numbering;
}

}  // namespace kavrel::semantic
