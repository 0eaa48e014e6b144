// Insert and erase: the two commands that change the operation structure.
// Both end hybrid and syntax retention, since the retained source no longer
// describes the document.

#include <algorithm>
#include <utility>

#include "edit/document_editor.hpp"
#include "semantic/lowering/values/attributes/dictionary_lowering.hpp"

namespace kavrel::semantic::edit {

// Works in two halves: the position, operands and spellings are checked first, then the values are
// interned, the record takes a slot and the parent's list is rewritten to include the new id.
std::expected<OperationId, EditError> DocumentEditor::insert_command(InsertPosition position,
                                                                     OperationSpec spec) {
  std::optional<BlockId> parent;
  std::uint64_t index = 0;
  std::span<const OperationId> siblings;
  if (const auto* in_block = std::get_if<BlockPosition>(&position)) {
    // The owner is compared before the index, since an index taken from another document could
    // fall in range here by chance.
    if (in_block->block.owner != copy_.identity_value) {
      return std::unexpected(EditError{EditError::ForeignBlock{in_block->block}});
    }
    if (in_block->block.index.index() >= copy_.blocks.size()) {
      return std::unexpected(EditError{EditError::StaleBlock{in_block->block}});
    }
    parent = in_block->block;
    index = in_block->index;
    // A block whose list does not resolve counts as empty, so index 0 is the one position it
    // accepts below.
    siblings = copy_.block_operations(in_block->block).value_or(std::span<const OperationId>{});
  } else {
    index = std::get<RootPosition>(position).index;
    siblings = copy_.root_operations();
  }
  // An index equal to the size is allowed and appends: with 3 siblings, 0 to 3 pass and 4 is
  // refused.
  if (index > siblings.size()) {
    return std::unexpected(EditError{EditError::InvalidPosition{}});
  }
  for (const ValueId& operand : spec.operands) {
    if (auto valid = require_value(operand); !valid) {
      return std::unexpected(std::move(valid).error());
    }
  }
  std::vector<SpelledValue> spelled_values;
  // The extra 1 is the function type. Each entry points into `spec`, so `spec` must not be moved
  // from or changed until the probe has run.
  spelled_values.reserve(spec.result_types.size() + 1 + spec.attributes.size() +
                         spec.properties.size());
  for (const TypeSpec& type : spec.result_types) {
    spelled_values.emplace_back(type);
  }
  spelled_values.emplace_back(spec.function_type);
  for (const AttributeSpec& attribute : spec.attributes) {
    spelled_values.emplace_back(attribute);
  }
  for (const AttributeSpec& property : spec.properties) {
    spelled_values.emplace_back(property);
  }
  auto checked = validate_spelled_values(spelled_values);
  if (!checked) {
    return std::unexpected(std::move(checked).error());
  }
  if (auto proved = probe_check(*checked); !proved) {
    return std::unexpected(std::move(proved).error());
  }

  // Every check passed: from here on only a full table or pool, or the end
  // of the stamps, can stop the command.
  invalidate_syntax_mapping();
  KAVREL_EDIT_TRY_STORE(name, intern_string(spec.name));
  std::vector<TypeId> results;
  results.reserve(spec.result_types.size());
  for (const TypeSpec& type : spec.result_types) {
    KAVREL_EDIT_TRY_STORE(result, intern_type_spec(type));
    results.push_back(result);
  }
  KAVREL_EDIT_TRY_STORE(function_type, intern_type_spec(spec.function_type));
  KAVREL_EDIT_TRY_STORE(entries, intern_attributes(spec.attributes));
  std::optional<StringIndex> callee_attribute;
  // When the registry names a call target attribute for this operation, that name is interned so
  // that the record can hold it by index; otherwise the field stays empty.
  if (const auto callee = registry_->call_target_attribute(spec.name)) {
    KAVREL_EDIT_TRY_STORE(callee_name, intern_string(*callee));
    callee_attribute = callee_name;
  }
  KAVREL_EDIT_TRY_STORE(properties, intern_attributes(spec.properties));
  // In name order, as lowering keeps a dictionary (MLIR sorts one by name),
  // so that the printed operation reads back with the same lists.
  values::attributes::sort_entries_by_name(copy_, entries);
  values::attributes::sort_entries_by_name(copy_, properties);
  KAVREL_EDIT_TRY_STORE(stamp, allocate_stamp());

  // The lowest slot that holds no live operation.
  while (free_slot_hint_ < copy_.operation_live.size() &&
         copy_.operation_live[free_slot_hint_] == 1) {
    ++free_slot_hint_;
  }
  // The hint must not pass a free slot, which is why erase_command lowers it. Live flags 1, 1, 0,
  // 1 with the hint at 0 give slot 2; with no free slot the hint reaches the size and the record
  // is appended.
  const std::size_t slot = free_slot_hint_;

  std::vector<ValueReference> operands(spec.operands.begin(), spec.operands.end());
  KAVREL_EDIT_TRY_STORE(operand_range, copy_.value_reference_pool.push(operands));
  KAVREL_EDIT_TRY_STORE(result_range, copy_.type_id_pool.push(results));
  // Attributes and properties go to the pool in one push, so the count is taken before they are
  // joined, to mark where the properties begin. Each part stays sorted on its own.
  const std::size_t attribute_count = entries.size();
  entries.insert(entries.end(), properties.begin(), properties.end());
  // The pool must still take the lists that set and remove changed.
  if (auto room = working_lists_.check_room(copy_, entries.size()); !room) {
    return std::unexpected(std::move(room).error());
  }
  KAVREL_EDIT_TRY_STORE(named_range, copy_.named_entry_pool.push(entries));

  Operation record;
  record.name = name;
  record.callee_attribute = callee_attribute;
  record.parent = parent;
  record.function_type = function_type;
  record.operands = operand_range;
  record.results = result_range;
  // With 3 attributes, 2 properties and a push that starts at 40, attributes becomes {40, 3} and
  // properties {43, 2}.
  record.attributes = {named_range.start, static_cast<std::uint32_t>(attribute_count)};
  record.properties = {named_range.start + static_cast<std::uint32_t>(attribute_count),
                       static_cast<std::uint32_t>(properties.size())};
  // Zero-length ranges at the current end of their pools: the new operation has no successors and
  // no regions.
  record.successors = {static_cast<std::uint32_t>(copy_.successor_pool.size()), 0};
  record.regions = {static_cast<std::uint32_t>(copy_.region_id_pool.size()), 0};
  record.source_range = {0, 0};

  OperationId id;
  if (slot < copy_.operations.size()) {
    // A reused slot keeps its index, so the fresh stamp is what tells this id from the id of the
    // operation that held the slot before.
    id = OperationId{copy_.identity_value, OperationIndex(static_cast<std::uint32_t>(slot)), stamp};
    record.id = id;
    copy_.operations[slot] = std::move(record);
    copy_.operation_generations[slot] = stamp;
    copy_.operation_live[slot] = 1;
  } else {
    KAVREL_EDIT_TRY_STORE(pushed, copy_.push_operation(std::move(record), stamp));
    id = pushed;
  }
  // Each operand counts as a use of its value; erase_command consults these counts and takes its
  // own operation's uses back with -1.
  live_uses_.record(operands, 1);

  // Link into the parent's list.
  std::vector<OperationId> listed(siblings.begin(), siblings.end());
  // The list is edited in a copy because `siblings` views the pool that relist writes to. Siblings
  // A, B, C with index 1 become A, new, B, C.
  listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(index), id);
  if (auto relisted = relist(parent, listed); !relisted) {
    return std::unexpected(std::move(relisted).error());
  }
  return id;
}

// Points the parent block's range, or the root range when there is no parent, at a list holding
// `listed`. Both callers pass a vector of their own and not a view of the pool, whose storage may
// move as it grows.
StoreResult<void> DocumentEditor::relist(const std::optional<BlockId>& parent,
                                         std::span<const OperationId> listed) {
  ListRange<OperationId>& range =
      parent ? copy_.blocks[parent->index.index()].operations : copy_.root_operation_range;
  // Replacement in place is tried just for the list written last by this function, so repeated
  // edits under one parent need not append a full copy each time. Otherwise the list is pushed as
  // a new one and the range moves there.
  auto replaced = own_operation_list_ && *own_operation_list_ == range
                      ? copy_.operation_id_pool.replace_last(range, listed)
                      : std::nullopt;
  KAVREL_EDIT_TRY_STORE(list_range, replaced ? std::move(*replaced)
                                             : copy_.operation_id_pool.push(listed));
  range = list_range;
  own_operation_list_ = list_range;
  return {};
}

// The others keep their order, and an operation that is not listed leaves the list as it was.
std::vector<OperationId> remove_from_parent(std::span<const OperationId> listed,
                                            const OperationId& operation) {
  std::vector<OperationId> kept;
  kept.reserve(listed.size());
  for (const OperationId& member : listed) {
    if (member != operation) {
      kept.push_back(member);
    }
  }
  return kept;
}

// Refuses an operation that has regions or used results, then unlinks it and frees its slot. The
// record itself stays in the slot; the live flag and the generation mark it as gone until an
// insert overwrites it.
std::expected<void, EditError> DocumentEditor::erase_command(const OperationId& operation) {
  auto found = require_operation(operation);
  if (!found) {
    return std::unexpected(std::move(found).error());
  }
  const Operation record = **found;
  if (record.regions.length > 0 && copy_.region_id_pool.list(record.regions)) {
    return std::unexpected(EditError{EditError::OwnedRegionsUnsupported{}});
  }
  if (const auto results = copy_.type_id_pool.list(record.results)) {
    // Uses are counted per result, so an operation with two results is asked about 0 and 1, and
    // one use of either is enough to refuse.
    for (std::uint32_t result = 0; result < results->size(); ++result) {
      if (live_uses_.count(copy_, OperationResult{operation, result}) > 0) {
        return std::unexpected(EditError{EditError::LiveUses{operation}});
      }
    }
  }
  std::span<const OperationId> siblings = copy_.root_operations();
  if (record.parent) {
    const auto listed = copy_.block_operations(*record.parent);
    if (!listed) {
      return std::unexpected(EditError{EditError::StaleBlock{*record.parent}});
    }
    siblings = *listed;
  }

  // Taking a stamp and rewriting the list can fail, so both come before the use counts, live flag
  // and generation change.
  KAVREL_EDIT_TRY_STORE(stamp, allocate_stamp());
  const std::vector<OperationId> kept = remove_from_parent(siblings, operation);
  if (auto relisted = relist(record.parent, kept); !relisted) {
    return std::unexpected(std::move(relisted).error());
  }
  invalidate_syntax_mapping();
  // Takes back the uses its operands added, so that the operations defining them can be erased in
  // turn.
  live_uses_.record_operation(copy_, record, -1);
  const std::size_t slot = operation.index.index();
  copy_.operation_live[slot] = 0;
  // The new stamp differs from the one in ids given out for the erased operation.
  copy_.operation_generations[slot] = stamp;
  // With the hint at 7 and slot 3 freed, the hint becomes 3 and the next insert starts its search
  // there.
  free_slot_hint_ = std::min(free_slot_hint_, slot);
  return {};
}

}  // namespace kavrel::semantic::edit
