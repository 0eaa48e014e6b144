// Every value an operation uses is defined where the use can see it.

#include "semantic/verify/verification_steps.hpp"

namespace kavrel::semantic::verification {
namespace {

constexpr std::string_view NOT_DOMINATED = "SSA definition does not dominate its use";

}  // namespace

template <typename Dominated>
Finding DominanceRule::check_uses(const OperationId& id, const Operation& operation,
                                  Dominated&& dominated) const {
  const auto operands = document_.value_reference_pool.list(operation.operands)
                            .value_or(std::span<const ValueReference>{});
  for (const ValueReference& operand : operands) {
    if (!dominated(operand)) {
      return operation_failed(id, NOT_DOMINATED);
    }
  }
  const auto successors =
      document_.successor_pool.list(operation.successors).value_or(std::span<const Successor>{});
  for (const Successor& successor : successors) {
    const auto arguments =
        document_.successor_arguments(successor).value_or(std::span<const ValueReference>{});
    for (const ValueReference& argument : arguments) {
      if (!dominated(argument)) {
        return operation_failed(id, NOT_DOMINATED);
      }
    }
  }
  return std::nullopt;
}

Finding DominanceRule::check(const OperationId& id, const Operation& operation) const {
  if (!operation.parent) {
    // A top-level operation of a file read as a module body uses what the
    // top-level operations before it define, as in that body's block.
    return check_uses(id, operation, [&](const ValueReference& value) {
      return value.is_unresolved() || document_.top_level_dominates(*value.value_id(), id, index_);
    });
  }
  const OperationPosition use{id, *operation.parent, index_.operation_position(id).value_or(0)};
  // Nearly every use is visible; whether the block is reached is only
  // asked of the few that are not.
  return check_uses(id, operation, [&](const ValueReference& value) {
    return value.is_unresolved() || visible(value, use) ||
           (!reachable(use.block) &&
            document_.value_in_scope_at(*value.value_id(), use.block, registry_));
  });
}

// Dominance means nothing in a block that the entry block of its region
// never reaches: as in MLIR, no use written directly in such a block is a
// dominance error, whatever it names in scope. (A use nested deeper, in a
// reachable block of an inner region, is still checked; its operation's
// position in the unreachable block counts then.) Scope still holds there:
// MLIR's parser finds a name only in the use's region and the regions
// around it, and its verifier refuses a value from beyond a region isolated
// from above, so a value of a sibling function or of a region nested
// elsewhere is no more readable there than anywhere else.
bool DominanceRule::reachable(const BlockId& block) const {
  const Block* record = document_.block(block);
  const RegionDominance* region = record == nullptr ? nullptr : index_.region(record->parent);
  const auto number =
      region == nullptr ? std::nullopt : index_.block_number(record->parent, block);
  return !number || *number >= region->reachable.size() || region->reachable[*number] != 0;
}

// Most uses name a result defined earlier in the same block, which the
// positions alone decide, or an argument of the same block, which its block
// dominates; everything else goes through the document's visibility rule.
bool DominanceRule::visible(const ValueReference& value, const OperationPosition& use) const {
  if (const auto argument = value.block_argument()) {
    const Block* block = argument->block == use.block ? document_.block(use.block) : nullptr;
    if (block != nullptr) {
      return index_.block_dominates(block->parent, use.block, use.block);
    }
  } else if (const auto result = value.operation_result()) {
    const Operation* defining = document_.operation(result->operation);
    if (defining != nullptr && defining->parent == use.block &&
        document_.block(use.block) != nullptr) {
      const auto position = index_.operation_position(result->operation);
      if (position && *position < use.position) {
        return true;
      }
    }
  }
  return document_.value_visible_at(*value.value_id(), use, registry_, index_);
}

}  // namespace kavrel::semantic::verification
