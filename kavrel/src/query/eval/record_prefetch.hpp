#pragma once
// Operation streams visit records 200 bytes apart at best, and scattered
// over the arena at worst; past the caches each record costs a trip to
// memory that the hardware does not see coming. Asking for the record a
// few operations ahead overlaps those trips.

#include <cstddef>
#include <span>

#include "semantic/document.hpp"

namespace kavrel::query {

// How far ahead of the operation being read its successor's record is
// asked for.
inline constexpr std::size_t PREFETCH_DISTANCE = 16;

// Hints that the record of `operations[position + PREFETCH_DISTANCE]` will
// be read soon. Reads nothing and checks only the arena bounds.
inline void prefetch_record_ahead(const semantic::Document& document,
                                  std::span<const semantic::OperationId> operations,
                                  std::size_t position) {
  if (position + PREFETCH_DISTANCE < operations.size()) {
    const std::size_t slot = operations[position + PREFETCH_DISTANCE].index.index();
    if (slot < document.operations.size()) {
      __builtin_prefetch(&document.operations[slot]);
    }
  }
}

}  // namespace kavrel::query
