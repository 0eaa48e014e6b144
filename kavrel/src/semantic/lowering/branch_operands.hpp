#pragma once
// MLIR's generic form passes the values a branch hands to its targets in
// the branch's operand list, after its own operands:
//
//   "cf.br"(%x) [^bb1] : (i32) -> ()
//   "cf.cond_br"(%c, %x, %y) [^bb1, ^bb2]
//       <{operandSegmentSizes = array<i32: 1, 1, 1>}> : (i1, i32, i32) -> ()
//
// where `operandSegmentSizes` counts the condition and each target's
// values. For the operations of the registry's successor and
// conditional-branch programs, lowering gives those operands to the
// successors, so that the document is the one their custom form gives.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// Marks an operation of the registry's successor or conditional-branch
// program (Operation::successor_operands); run for every operation with
// successors, once its record is built. For such an operation written in
// generic form: the argument range of each of its `successors` (Successor
// nodes), cut from the tail of the operation's operand range, which keeps
// only the branch's own operands.
// The segment sizes are dropped, and the function type, which restated the
// operand types, becomes `() -> ()` as in the custom form. None when the
// successors carry their arguments themselves (the function type is still
// made `() -> ()` where it restates the operand types) or when the operands
// do not split: no segment sizes for two successors, sizes that do not add
// up, or a function type that does not list the operands' types; the
// operation is then left as written.
std::optional<std::vector<ListRange<ValueReference>>> take_successor_operands(
    LoweringContext& context, std::uint32_t operation,
    std::span<const representation::NodeId> successors);

}  // namespace kavrel::semantic::lowering
