/*
 * Checks that the links stored in a document agree in both directions: whatever a parent lists
 * must name that parent, and whatever names a parent must be listed by it exactly once. The root
 * list and the block lists are walked first and record who lists each operation. The passes over
 * operations, regions and blocks then compare each record's own parent with what was recorded, and
 * each pass records the parents that the next one compares. Along the way, every handle is tested
 * for owner, bounds and, where it has one, generation before its slot is read. The first failure
 * is stored in a shared error and ends the run.
 */
#include "semantic/verify/link_validation.hpp"

#include <limits>
#include <utility>

#include "semantic/verify/sentinel_rule.hpp"

namespace kavrel::semantic {

namespace {

// The expected parent of a slot not listed yet is the largest entry: no
// arena holds 2^32 entries, so no index is that. An operation's entry is
// wider, to mark one listed among the roots apart from every block index.
constexpr std::uint64_t OPERATION_NOT_LISTED = std::numeric_limits<std::uint64_t>::max();
// Still far above any 32-bit block index, so one table can hold "listed by block 7" and "listed as
// a root" without confusion.
constexpr std::uint64_t OPERATION_AT_ROOT = OPERATION_NOT_LISTED - 1;
constexpr std::uint32_t NOT_LISTED = std::numeric_limits<std::uint32_t>::max();

using E = ValidationError;

}  // namespace

// The tables get their sizes here, while the later checks bound slots by the arenas' sizes at that
// time, so the arenas must not grow before run. Claims are never cleared either: a second run on
// the same object would take the first run's claims for repeats.
LinkValidator::LinkValidator(const Document& document)
    : document_(document),
      identity_(document.identity_value),
      operation_parents_(document.operations.size(), OPERATION_NOT_LISTED),
      region_parents_(document.regions.size(), NOT_LISTED),
      block_parents_(document.blocks.size(), NOT_LISTED) {}

// The order is fixed by the parent tables: check_parent needs the claims of the roots and block
// lists, check_region those of the operations, and check_block those of the regions. Run earlier,
// each would find its entry unlisted and report a mismatch in a sound document.
std::expected<void, ValidationError> LinkValidator::run() {
  bool valid = check_roots() && check_block_lists();
  const auto operation_count = static_cast<std::uint32_t>(document_.operations.size());
  for (std::uint32_t slot = 0; valid && slot < operation_count; ++slot) {
    // A slot that is not live is passed over with all its links. Regions and blocks have no such
    // flag, so each of their slots must be held by a current parent.
    valid = document_.operation_live[slot] != 1 || check_operation(slot);
  }
  const auto region_count = static_cast<std::uint32_t>(document_.regions.size());
  for (std::uint32_t slot = 0; valid && slot < region_count; ++slot) {
    valid = check_region(slot);
  }
  const auto block_count = static_cast<std::uint32_t>(document_.blocks.size());
  for (std::uint32_t slot = 0; valid && slot < block_count; ++slot) {
    valid = check_block(slot);
  }
  if (!valid) {
    return std::unexpected(std::move(error_));
  }
  return {};
}

bool LinkValidator::check_roots() {
  const auto roots = document_.operation_id_pool.list(document_.root_operation_range);
  if (!roots) {
    return fail(E::InvalidListReference{});
  }
  for (const OperationId& id : *roots) {
    if (!current(id)) {
      return fail(E::StaleOperation{id});
    }
    // Roots claim first, so an operation that is both a root and in a block fails when the block
    // list is walked.
    if (!claim(operation_parents_[id.index.index()], OPERATION_AT_ROOT)) {
      return false;
    }
  }
  return true;
}

// A block lists only live, current operations; one it should not list
// shows as a disagreement between parent and child, like a repeat.
bool LinkValidator::check_block_lists() {
  for (std::size_t slot = 0; slot < document_.blocks.size(); ++slot) {
    const auto listed = document_.operation_id_pool.list(document_.blocks[slot].operations);
    if (!listed) {
      return fail(E::InvalidListReference{});
    }
    for (const OperationId& id : *listed) {
      if (!current(id)) {
        return fail(E::ParentMismatch{});
      }
      // The claim template deduces one type from both arguments, so the slot has to be given in
      // the table's own 64-bit type.
      if (!claim(operation_parents_[id.index.index()], std::uint64_t{slot})) {
        return false;
      }
    }
  }
  return true;
}

bool LinkValidator::check_operation(std::uint32_t slot) {
  const Operation& operation = document_.operations[slot];
  if (!names_string(operation.name) ||
      (operation.callee_attribute && !names_string(*operation.callee_attribute))) {
    return fail(E::InvalidString{});
  }
  if (!check_parent(slot, operation) || !check_operation_regions(slot, operation) ||
      !check_types(operation.results)) {
    return false;
  }
  if (!current(operation.function_type)) {
    return fail(E::StaleType{operation.function_type});
  }
  return check_named_entries(operation) && check_location(operation) &&
         check_successors(operation) && check_operands(operation);
}

// Compares the operation's own parent with the claim made for its slot. An operation that names
// block 2 but is listed by block 5 fails, as does one listed nowhere, whose entry is still the
// largest value.
bool LinkValidator::check_parent(std::uint32_t slot, const Operation& operation) {
  const std::uint64_t listed_by = operation_parents_[slot];
  if (!operation.parent) {
    return listed_by == OPERATION_AT_ROOT || fail(E::ParentMismatch{});
  }
  const BlockId& block = *operation.parent;
  // The table holds bare indices, so the owner must be checked first: block 2 of another document
  // would otherwise pass for block 2 of this one.
  if (!names_block(block)) {
    return fail(E::StaleBlock{block});
  }
  return listed_by == block.index.value() || fail(E::ParentMismatch{});
}

bool LinkValidator::check_operation_regions(std::uint32_t slot, const Operation& operation) {
  const auto regions = document_.region_id_pool.list(operation.regions);
  if (!regions) {
    return fail(E::InvalidListReference{});
  }
  // Built with the slot's present generation, so that a region is compared with the operation now
  // in the slot and not merely with the slot's number.
  const OperationId self{identity_, OperationIndex(slot), document_.operation_generations[slot]};
  for (const RegionId& region : *regions) {
    if (!names_region(region) || !(document_.regions[region.index.index()].parent == self)) {
      return fail(E::ParentMismatch{});
    }
    if (!claim(region_parents_[region.index.index()], slot)) {
      return false;
    }
  }
  return true;
}

bool LinkValidator::check_types(ListRange<TypeId> range) {
  const auto types = document_.type_id_pool.list(range);
  if (!types) {
    return fail(E::InvalidListReference{});
  }
  for (const TypeId& type : *types) {
    if (!current(type)) {
      return fail(E::StaleType{type});
    }
  }
  return true;
}

// A property's bad name is reported as a stale attribute: the entry as a
// whole no longer names what the operation holds.
bool LinkValidator::check_named_entries(const Operation& operation) {
  const auto attributes = document_.named_entry_pool.list(operation.attributes);
  if (!attributes) {
    return fail(E::InvalidListReference{});
  }
  for (const NamedEntry& entry : *attributes) {
    if (!names_string(entry.name)) {
      return fail(E::InvalidString{});
    }
    if (!current(entry.attribute)) {
      return fail(E::StaleAttribute{entry.attribute});
    }
  }
  const auto properties = document_.named_entry_pool.list(operation.properties);
  if (!properties) {
    return fail(E::InvalidListReference{});
  }
  for (const NamedEntry& entry : *properties) {
    if (!names_string(entry.name) || !current(entry.attribute)) {
      return fail(E::StaleAttribute{entry.attribute});
    }
  }
  return true;
}

bool LinkValidator::check_location(const Operation& operation) {
  if (!operation.location) {
    return true;
  }
  const LocationId& location = *operation.location;
  return (location.owner == identity_ &&
          location.index.index() < document_.location_table.size()) ||
         fail(E::InvalidLocation{});
}

bool LinkValidator::check_successors(const Operation& operation) {
  const auto successors = document_.successor_pool.list(operation.successors);
  if (!successors) {
    return fail(E::InvalidListReference{});
  }
  for (const Successor& successor : *successors) {
    // The owner is tested while it is still at hand: range() leaves a plain position and length,
    // which could fit this pool even when it was meant for another document's.
    if (successor.arguments.owner != identity_) {
      return fail(E::InvalidSuccessor{});
    }
    // For an unresolved successor the sentinel rule alone decides, and the target is not looked
    // at.
    const bool target_valid = successor.unresolved
                                  ? sentinel_allowed(document_, *successor.unresolved)
                                  : names_block(successor.target);
    if (!target_valid) {
      return fail(E::InvalidSuccessor{});
    }
    const auto arguments = document_.value_reference_pool.list(successor.arguments.range());
    if (!arguments) {
      return fail(E::InvalidListReference{});
    }
    for (const ValueReference& argument : *arguments) {
      if (!check_value(argument, false)) {
        return false;
      }
    }
  }
  return true;
}

bool LinkValidator::check_operands(const Operation& operation) {
  const auto operands = document_.value_reference_pool.list(operation.operands);
  if (!operands) {
    return fail(E::InvalidListReference{});
  }
  for (const ValueReference& operand : *operands) {
    if (!check_value(operand, true)) {
      return false;
    }
  }
  return true;
}

// An unresolved operand that breaks the sentinel rule is an invalid
// sentinel; an unresolved successor argument, an invalid value reference.
bool LinkValidator::check_value(const ValueReference& value, bool is_operand) {
  if (const auto result = value.operation_result()) {
    if (!current(result->operation)) {
      return fail(E::InvalidValueReference{});
    }
    // The defining operation may sit in a later slot that no pass has reached yet, so its result
    // list is tested here before its size is relied on.
    const auto types =
        document_.type_id_pool.list(document_.operations[result->operation.index.index()].results);
    if (!types) {
      return fail(E::InvalidListReference{});
    }
    // An operation with two results accepts result 0 and 1 and refuses 2. Only existence is
    // settled here, not whether the definition comes before the use.
    return result->result < types->size() || fail(E::InvalidValueReference{});
  }
  if (const auto argument = value.block_argument()) {
    if (!names_block(argument->block)) {
      return fail(E::InvalidValueReference{});
    }
    // Blocks are checked after all operations, so this argument list has not been checked yet
    // either.
    const auto types =
        document_.type_id_pool.list(document_.blocks[argument->block.index.index()].arguments);
    if (!types) {
      return fail(E::InvalidListReference{});
    }
    return argument->argument < types->size() || fail(E::InvalidValueReference{});
  }
  const auto diagnostic = value.unresolved_diagnostic();
  if (diagnostic && sentinel_allowed(document_, *diagnostic)) {
    return true;
  }
  return is_operand ? fail(E::InvalidSentinel{}) : fail(E::InvalidValueReference{});
}

// Needs the claims of every live operation. A region that names a current parent which does not
// list it still has the unlisted entry, which equals no index, and is a mismatch.
bool LinkValidator::check_region(std::uint32_t slot) {
  const Region& region = document_.regions[slot];
  if (!current(region.parent)) {
    return fail(E::StaleOperation{region.parent});
  }
  // Comparing indices is enough, since the parent's owner and generation were confirmed just
  // above.
  if (region_parents_[slot] != region.parent.index.value()) {
    return fail(E::ParentMismatch{});
  }
  // A block list kept for another document is as unreadable here as one
  // that runs past the pool.
  const auto blocks = region.block_range.owner == identity_
                          ? document_.block_id_pool.list(region.block_range.range())
                          : std::nullopt;
  if (!blocks) {
    return fail(E::InvalidListReference{});
  }
  const RegionId self{identity_, RegionIndex(slot)};
  for (const BlockId& block : *blocks) {
    if (!names_block(block) || !(document_.blocks[block.index.index()].parent == self)) {
      return fail(E::ParentMismatch{});
    }
    // Refuses a block listed twice, in one region or in two, and leaves the entry that check_block
    // compares.
    if (!claim(block_parents_[block.index.index()], slot)) {
      return false;
    }
  }
  return true;
}

bool LinkValidator::check_block(std::uint32_t slot) {
  const Block& block = document_.blocks[slot];
  if (!names_region(block.parent)) {
    return fail(E::StaleRegion{block.parent});
  }
  if (block_parents_[slot] != block.parent.index.value()) {
    return fail(E::ParentMismatch{});
  }
  if (block.label && !names_string(*block.label)) {
    return fail(E::InvalidString{});
  }
  return check_types(block.arguments) && check_argument_locations(block);
}

// Either no list at all, or one entry per argument, each absent or naming
// an entry of this document's location table.
bool LinkValidator::check_argument_locations(const Block& block) {
  const auto& locations = block.argument_locations;
  if (locations.empty()) {
    return true;
  }
  // A block with three arguments needs three entries; an argument without a location takes an
  // empty entry, not a shorter list.
  if (locations.size() != block.arguments.length) {
    return fail(E::InvalidLocation{});
  }
  for (const std::optional<LocationId>& location : locations) {
    if (location && (location->owner != identity_ ||
                     location->index.index() >= document_.location_table.size())) {
      return fail(E::InvalidLocation{});
    }
  }
  return true;
}

// The arenas' parallel lists have equal lengths here: storage was checked
// before any link.
bool LinkValidator::current(const OperationId& id) const {
  const std::size_t slot = id.index.index();
  // The bounds test must come before the parallel lists are indexed. The generation then tells the
  // slot's present operation from an earlier one with the same index.
  return id.owner == identity_ && slot < document_.operations.size() &&
         document_.operation_live[slot] == 1 &&
         document_.operation_generations[slot] == id.generation;
}

bool LinkValidator::current(const TypeId& id) const {
  const std::size_t slot = id.index.index();
  return id.owner == identity_ && slot < document_.type_generations.size() &&
         document_.type_generations[slot] == id.generation;
}

bool LinkValidator::current(const AttributeId& id) const {
  const std::size_t slot = id.index.index();
  return id.owner == identity_ && slot < document_.attribute_generations.size() &&
         document_.attribute_generations[slot] == id.generation;
}

// Block handles carry no generation, so this says only that the slot exists. Whether a region
// lists the block is settled later, in check_block.
bool LinkValidator::names_block(const BlockId& id) const {
  return id.owner == identity_ && id.index.index() < document_.blocks.size();
}

bool LinkValidator::names_region(const RegionId& id) const {
  return id.owner == identity_ && id.index.index() < document_.regions.size();
}

bool LinkValidator::names_string(StringIndex index) const {
  return index.index() < document_.string_table.size();
}

// Records the one parent allowed to list a child. Any earlier claim is refused, even by the same
// parent: if block 3 lists an operation twice, the second claim finds 3 instead of the largest
// value and fails.
template <typename Entry>
bool LinkValidator::claim(Entry& entry, Entry parent) {
  if (entry != std::numeric_limits<Entry>::max()) {
    return fail(E::ParentMismatch{});
  }
  entry = parent;
  return true;
}

// Returns false so that a check can end in "condition || fail(...)". A later call would overwrite
// the error, so callers must pass a false result straight up without failing again.
bool LinkValidator::fail(ValidationError::Variant error) {
  error_ = ValidationError{std::move(error)};
  return false;
}

}  // namespace kavrel::semantic
