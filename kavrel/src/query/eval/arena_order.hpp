#pragma once
// Lists sets of operations in document order: the live operations, in
// arena order, that a set of handles names. The set operators and the
// transitive traversals answer this way, so that their results depend
// neither on the order of their inputs nor on any hash key.

#include <cstdint>
#include <span>
#include <vector>

#include "query/eval/operation_access.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

// The arena slots of the handles that name a live operation of `document`
// with its current generation, in the order given, repeats kept. No other
// handle can equal one of the document's live operations.
std::vector<std::uint32_t> current_slots(const semantic::Document& document,
                                         std::span<const semantic::OperationId> handles);

// Sorts `slots` ascending and drops repeats. A few slots of a large arena
// are sorted, at a cost that depends on their number alone; many are
// marked in a bitmap of the arena and read back in one pass.
void order_slots(const semantic::Document& document, std::vector<std::uint32_t>& slots);

// The live operation at each slot, in the order given.
OperationList operations_at(const semantic::Document& document,
                            std::span<const std::uint32_t> slots);

// The live operations of `document` named by `handles`, in arena order,
// each once.
OperationList live_in_arena_order(const semantic::Document& document,
                                  std::span<const semantic::OperationId> handles);

}  // namespace kavrel::query
