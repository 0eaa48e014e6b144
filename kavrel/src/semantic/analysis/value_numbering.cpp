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

// The result numbers; returns their total, or none when some live
// operation's result list lies outside the pool.
std::optional<std::uint64_t> number_results(const Document& document, ValueNumbering& numbering) {
  std::uint64_t count = 0;
  const std::size_t slots = live_slot_count(document);
  for (std::size_t slot = 0; slot < slots; ++slot) {
    if (document.operation_live[slot] != 1) {
      continue;
    }
    const auto results = document.type_id_pool.list(document.operations[slot].results);
    if (!results) {
      return std::nullopt;
    }
    numbering.first_result[slot] = count;
    count += results->size();
  }
  return count;
}

// Numbers blocks and block arguments along the walk of live operations,
// their regions and their blocks. Argument numbers start at
// `first_argument` and stop at the first argument list outside its pool;
// none at all when `first_argument` is none.
class BlockWalk {
 public:
  BlockWalk(const Document& document, ValueNumbering& numbering,
            std::optional<std::uint64_t> first_argument)
      : document_(document), numbering_(numbering), next_argument_(first_argument) {}

  void run() {
    const std::size_t slots = live_slot_count(document_);
    for (std::size_t slot = 0; slot < slots; ++slot) {
      if (document_.operation_live[slot] == 1 && !visit_operation(document_.operations[slot])) {
        return;
      }
    }
  }

 private:
  // False when a broken link ends the walk.
  bool visit_operation(const Operation& operation) {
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
    // A block listed twice keeps the number of its first listing.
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
  std::uint64_t next_block_ = 0;
  std::optional<std::uint64_t> next_argument_;
};

}  // namespace

ValueNumbering build_value_numbering(const Document& document) {
  ValueNumbering numbering;
  numbering.revision = document.revision;
  numbering.first_result.assign(document.operations.size(), ValueNumbering::NONE);
  numbering.block_number.assign(document.blocks.size(), ValueNumbering::NONE);
  numbering.first_argument.assign(document.blocks.size(), ValueNumbering::NONE);
  const std::optional<std::uint64_t> result_count = number_results(document, numbering);
  BlockWalk(document, numbering, result_count).run();
  return numbering;
}

}  // namespace kavrel::semantic
