/*
 * Keeps use counts as one index taken on the first count, plus a signed change per value. Until
 * that first call the record functions return at once; afterwards the index is not taken again, so
 * a change to the working copy that goes unrecorded would leave later counts wrong.
 */
#include "edit/live_uses.hpp"

#include "semantic/document.hpp"

namespace kavrel::semantic::edit {

std::uint64_t LiveUseCounts::count(const Document& document, const ValueId& value) {
  if (!index_) {
    // Everything changed so far is in the document the index reads.
    index_ = build_use_index(document);
    changes_.clear();
  }
  std::int64_t total = static_cast<std::int64_t>(index_->uses_of(value).size());
  if (const auto found = changes_.find(value); found != changes_.end()) {
    total += found->second;
  }
  // With 3 indexed uses and recorded changes of -1 and -1 the answer is 1; a negative sum gives 0
  // instead of wrapping to a huge unsigned number.
  return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

void LiveUseCounts::record(const ValueReference& reference, std::int64_t delta) {
  if (!index_) {
    return;
  }
  if (const auto value = reference.value_id()) {
    changes_[*value] += delta;
  }
}

void LiveUseCounts::record(std::span<const ValueReference> references, std::int64_t delta) {
  if (!index_) {
    return;
  }
  for (const ValueReference& reference : references) {
    record(reference, delta);
  }
}

void LiveUseCounts::record_operation(const Document& document, const Operation& record_of,
                                     std::int64_t delta) {
  if (!index_) {
    return;
  }
  if (const auto operands = document.value_reference_pool.list(record_of.operands)) {
    record(*operands, delta);
  }
  if (const auto successors = document.successor_pool.list(record_of.successors)) {
    for (const Successor& successor : *successors) {
      if (const auto arguments = document.successor_arguments(successor)) {
        record(*arguments, delta);
      }
    }
  }
}

}  // namespace kavrel::semantic::edit
