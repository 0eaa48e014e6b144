// Operation dominance, value visibility, region kinds, the cached
// dominance query and call-target resolution.

#include <algorithm>
#include <utility>

#include "dialect/internal_error.hpp"
#include "dialect/registry.hpp"
#include "semantic/analysis/document_walk.hpp"
#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

// The flags the registry's descriptor gives the region, by its position
// among its owning operation's regions; none when the operation is not
// current, the region is not among its regions or the descriptor has no
// entry for it.
std::optional<dialect::RegionSpec> region_spec(const Document& document, const RegionId& id,
                                               const dialect::DialectRegistry& registry) {
  const Region* region = document.region(id);
  const Operation* owner = region == nullptr ? nullptr : document.operation(region->parent);
  const auto listed =
      owner == nullptr ? std::nullopt : document.region_id_pool.list(owner->regions);
  const auto name = owner == nullptr ? std::nullopt : document.string(owner->name);
  if (!listed || !name) {
    return std::nullopt;
  }
  const auto at = std::ranges::find(*listed, id);
  const dialect::OperationDescriptor* descriptor = registry.operation(*name);
  if (at == listed->end() || descriptor == nullptr) {
    return std::nullopt;
  }
  const auto position = static_cast<std::size_t>(at - listed->begin());
  return position < descriptor->regions.size() ? std::optional(descriptor->regions[position])
                                               : std::nullopt;
}

// Whether the value is there to be asked about: a block argument of a
// block of this document within its argument count, or a result of a
// current operation within its result count.
bool value_exists(const Document& document, const ValueId& value) {
  if (const auto* argument = std::get_if<BlockArgument>(&value)) {
    const auto types = document.block_argument_types(argument->block);
    return types && argument->argument < types->size();
  }
  const auto& result = std::get<OperationResult>(value);
  const auto types = document.result_types(result.operation);
  return types && result.result < types->size();
}

// Whether a result of the top-level operation `defining` is visible at a
// position inside the regions of a top-level operation: the index orders
// the top-level operations only when the file is read as the body of a
// module, whose operations see the results of the operations before them.
// A region crossed on the way out that is isolated from above hides it.
bool top_level_result_visible_at(const Document& document, const OperationId& defining,
                                 const OperationPosition& position,
                                 const dialect::DialectRegistry& registry,
                                 const DominanceIndex& index) {
  const auto defined_at = index.operation_position(defining);
  if (!defined_at || position.block.owner != document.identity_value) {
    return false;
  }
  BlockId at = position.block;
  for (std::size_t steps = 0; steps <= document.operations.size(); ++steps) {
    const Block* current = document.block(at);
    const auto spec =
        current == nullptr ? std::nullopt : region_spec(document, current->parent, registry);
    if (current == nullptr || (spec && spec->isolated_from_above)) {
      return false;
    }
    const auto owner = region_owner_of_block(document, at);
    const Operation* record = owner ? document.operation(*owner) : nullptr;
    if (record == nullptr) {
      return false;
    }
    if (!record->parent) {
      const auto used_at = index.operation_position(*owner);
      return used_at && *defined_at < *used_at;
    }
    at = *record->parent;
  }
  return false;
}

}  // namespace

bool Document::top_level_dominates(const ValueId& value, const OperationId& user,
                                   const DominanceIndex& index) const {
  const auto* result = std::get_if<OperationResult>(&value);
  const Operation* defining = result == nullptr ? nullptr : operation(result->operation);
  const Operation* record = operation(user);
  if (defining == nullptr || defining->parent || record == nullptr || record->parent) {
    return false;
  }
  const auto defined_at = index.operation_position(result->operation);
  const auto used_at = index.operation_position(user);
  return defined_at && used_at && *defined_at < *used_at;
}

std::optional<OperationPosition> Document::operation_position(const OperationId& id,
                                                              const DominanceIndex& index) const {
  const Operation* record = operation(id);
  const auto position =
      record == nullptr || !record->parent ? std::nullopt : index.operation_position(id);
  if (!position) {
    return std::nullopt;
  }
  return OperationPosition{id, *record->parent, *position};
}

bool Document::operation_dominates(const OperationId& defining, const OperationPosition& position,
                                   const DominanceIndex& index) const {
  const Operation* record = operation(defining);
  if (record == nullptr || !record->parent) {
    return false;
  }
  const BlockId& defining_block = *record->parent;
  if (defining_block == position.block) {
    const auto at = index.operation_position(defining);
    return at && *at < position.position;
  }
  const Block* outer = block(defining_block);
  const Block* inner = block(position.block);
  if (outer == nullptr || inner == nullptr || !(outer->parent == inner->parent)) {
    return false;
  }
  return index.block_dominates(outer->parent, defining_block, position.block) &&
         is_current(position.operation);
}

dialect::RegionKind Document::region_kind(const RegionId& id,
                                          const dialect::DialectRegistry& registry) const {
  const auto spec = region_spec(*this, id, registry);
  return spec ? spec->kind : dialect::RegionKind::Ssa;
}

bool Document::value_visible_at(const ValueId& value, const OperationPosition& position,
                                const dialect::DialectRegistry& registry,
                                const DominanceIndex& index) const {
  const auto* argument = std::get_if<BlockArgument>(&value);
  const auto* result = std::get_if<OperationResult>(&value);
  const Operation* defining = result == nullptr ? nullptr : operation(result->operation);
  if (result != nullptr && defining == nullptr) {
    return false;
  }
  if (result != nullptr && !defining->parent) {
    return top_level_result_visible_at(*this, result->operation, position, registry, index);
  }
  const BlockId defining_block = argument != nullptr ? argument->block : *defining->parent;
  const Block* home = block(defining_block);
  if (home == nullptr || position.block.owner != identity_value) {
    return false;
  }
  const RegionId home_region = home->parent;
  // Lift the position out of nested regions until it reaches the value's
  // region. A region that does not enclose the use ends the climb at a
  // root operation or a broken link, which answers false just as an
  // explicit enclosure test would; the step bound stops a loop of parent
  // links.
  OperationPosition at = position;
  for (std::size_t steps = 0; steps <= operations.size(); ++steps) {
    const Block* current = block(at.block);
    if (current == nullptr) {
      return false;
    }
    if (current->parent == home_region) {
      if (argument != nullptr) {
        return index.block_dominates(home_region, defining_block, at.block);
      }
      return region_kind(home_region, registry) == dialect::RegionKind::Graph ||
             operation_dominates(result->operation, at, index);
    }
    const auto spec = region_spec(*this, current->parent, registry);
    if (spec && spec->isolated_from_above) {
      return false;
    }
    const auto owner = region_owner_of_block(*this, at.block);
    const auto lifted = owner ? operation_position(*owner, index) : std::nullopt;
    if (!lifted) {
      return false;
    }
    at = *lifted;
  }
  return false;
}

bool Document::value_in_scope_at(const ValueId& value, const BlockId& block,
                                 const dialect::DialectRegistry& registry) const {
  // The region that defines the value; none for a result of a root
  // operation, which the top level defines.
  std::optional<RegionId> home;
  if (const auto* argument = std::get_if<BlockArgument>(&value)) {
    const Block* defining = this->block(argument->block);
    if (defining == nullptr) {
      return false;
    }
    home = defining->parent;
  } else {
    const Operation* defining = operation(std::get<OperationResult>(value).operation);
    const Block* holder =
        defining == nullptr || !defining->parent ? nullptr : this->block(*defining->parent);
    if (defining == nullptr || (defining->parent && holder == nullptr)) {
      return false;
    }
    home = holder == nullptr ? std::nullopt : std::optional<RegionId>(holder->parent);
  }
  // The step bound stops a loop of parent links.
  BlockId at = block;
  for (std::size_t steps = 0; steps <= operations.size(); ++steps) {
    const Block* current = this->block(at);
    if (current == nullptr) {
      return false;
    }
    if (home && current->parent == *home) {
      return true;
    }
    const auto spec = region_spec(*this, current->parent, registry);
    if (spec && spec->isolated_from_above) {
      return false;
    }
    const auto owner = region_owner_of_block(*this, at);
    const Operation* record = owner ? operation(*owner) : nullptr;
    if (record == nullptr) {
      return false;
    }
    if (!record->parent) {
      return !home && top_level_is_module_body(*this);
    }
    at = *record->parent;
  }
  return false;
}

bool Document::dominates(const ValueId& value, const OperationId& operation_id,
                         const dialect::DialectRegistry& registry) const {
  const AnalysisStore::RegistryQueryGuard held(analysis);
  return dominates(value, operation_id, registry, held);
}

bool Document::dominates(const ValueId& value, const OperationId& operation_id,
                         const dialect::DialectRegistry& registry,
                         const AnalysisStore::RegistryQueryGuard& held) const {
  if (!held.holds(analysis)) {
    dialect::fatal_internal_error("dominance index is built under its own document's lock");
  }
  if (!value_exists(*this, value)) {
    return false;
  }
  const std::uint64_t registry_identity = registry.content_identity();
  bool current = false;
  {
    const auto read = analysis.borrow();
    const std::optional<DominanceIndex>& cached = read.caches().dominance;
    current = cached && cached->revision == revision && cached->registry == registry_identity;
  }
  if (!current) {
    DominanceIndex built = build_dominance_index(registry);
    analysis.write().caches().dominance = std::move(built);
  }
  const Operation* record = operation(operation_id);
  if (record == nullptr) {
    return false;
  }
  const auto read = analysis.borrow();
  const std::optional<DominanceIndex>& index = read.caches().dominance;
  if (!record->parent) {
    return index && top_level_dominates(value, operation_id, *index);
  }
  const auto position = index ? operation_position(operation_id, *index) : std::nullopt;
  return position && value_visible_at(value, *position, registry, *index);
}

namespace {

// check_value's error, then the operation's.
std::expected<void, EditError> check_dominance_question(const Document& document,
                                                        const ValueId& value,
                                                        const OperationId& operation_id) {
  if (auto checked = document.check_value(value); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto checked = document.check_operation(operation_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return {};
}

}  // namespace

std::expected<bool, EditError> Document::checked_dominates(
    const ValueId& value, const OperationId& operation_id,
    const dialect::DialectRegistry& registry) const {
  if (auto checked = check_dominance_question(*this, value, operation_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return dominates(value, operation_id, registry);
}

std::expected<bool, EditError> Document::checked_dominates(
    const ValueId& value, const OperationId& operation_id, const dialect::DialectRegistry& registry,
    const AnalysisStore::RegistryQueryGuard& held) const {
  if (auto checked = check_dominance_question(*this, value, operation_id); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return dominates(value, operation_id, registry, held);
}

// The registry query lock is not recursive, and this function takes it
// (through lookup_symbol), so it must never run on a thread that holds it.
// The code is laid out so that it cannot: the lock is taken only by the
// three entry points lookup_symbol, symbol_index_diagnostics and
// dominates, and while they hold it they call only functions that take no
// lock (build_dominance_index, value_visible_at, lookup_symbol_in_index)
// or that demand the held guard as a parameter (ensure_symbol_index); none
// of those calls back into an entry point. This function takes no guard
// parameter, so no code holding one passes it here. Should a caller
// holding this document's guard call it anyway, RegistryQueryGuard stops
// the process with a fatal internal error instead of deadlocking.
std::optional<OperationId> Document::resolve_call_target(const OperationId& scope,
                                                         std::string_view callee) const {
  const auto found = lookup_symbol(scope, callee, dialect::DialectRegistry::baseline());
  if (!found || operation_name(*found) != "func.func") {
    return std::nullopt;
  }
  return found;
}

std::vector<OperationId> Document::direct_operations_in_operation_regions(
    const OperationId& id) const {
  std::vector<OperationId> listed;
  if (const Operation* record = operation(id)) {
    for_each_direct_operation(*this, *record,
                              [&](const OperationId& child) { listed.push_back(child); });
  }
  return listed;
}

}  // namespace kavrel::semantic
