// Reading a document through checked handles: every accessor checks the
// handle it is given and bounds every stored range against its pool, and
// answers nothing rather than reading outside an array.

#include <algorithm>

#include "semantic/document.hpp"
#include "semantic/values/value_hash.hpp"

namespace kavrel::semantic {

// The stored range carries the identity of the document it was made for. Passing another document
// gives nullopt, because the same offsets in that document's pool would name unrelated blocks.
std::optional<std::span<const BlockId>> Region::blocks(const Document& document) const {
  if (block_range.owner != document.identity_value) {
    return std::nullopt;
  }
  return document.block_id_pool.list(block_range.range());
}

// A string index carries no owner, so only its bounds are checked here; the caller must use it
// with the document it came from. The returned view borrows from the string table.
std::optional<std::string_view> Document::string(StringIndex index) const {
  if (index.index() >= string_table.size()) {
    return std::nullopt;
  }
  return string_table[index.index()];
}

// Looks up without adding: nullopt means the text is not in the table. The hash must be the one
// the table was filled with, and the comparison settles entries whose hashes collide.
std::optional<StringIndex> Document::existing_string_index(std::string_view text) const {
  const auto found = string_table.find(
      values::hash_text(text), text,
      [](const std::string& entry, std::string_view key) { return entry == key; });
  return found ? std::optional<StringIndex>(StringIndex(*found)) : std::nullopt;
}

// Nullopt has two sources: operation() refused the handle, or the stored name index lies outside
// the string table. operation_name_index returns that index without the second check.
std::optional<std::string_view> Document::operation_name(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt : string(record->name);
}

std::optional<StringIndex> Document::operation_name_index(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt : std::optional<StringIndex>(record->name);
}

// The handle check yields the record, then the pool checks the record's range. Either step can
// give nullopt, which is distinct from an empty span. The other list accessors below follow the
// same two steps.
std::optional<std::span<const ValueReference>> Document::operands(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt : value_reference_pool.list(record->operands);
}

std::optional<std::span<const TypeId>> Document::result_types(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt : type_id_pool.list(record->results);
}

// Attributes and properties share one pool and differ only in which range of the record is read:
// true picks properties, false picks attributes.
std::optional<std::span<const NamedEntry>> Document::named_entries(const OperationId& id,
                                                                   bool properties) const {
  const Operation* record = operation(id);
  if (record == nullptr) {
    return std::nullopt;
  }
  return named_entry_pool.list(properties ? record->properties : record->attributes);
}

std::optional<std::span<const NamedEntry>> Document::operation_attributes(
    const OperationId& id) const {
  return named_entries(id, false);
}

std::optional<std::span<const NamedEntry>> Document::operation_properties(
    const OperationId& id) const {
  return named_entries(id, true);
}

std::optional<std::span<const Successor>> Document::successors(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt : successor_pool.list(record->successors);
}

std::optional<std::span<const RegionId>> Document::operation_regions(
    const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt : region_id_pool.list(record->regions);
}

// Only the operation handle is checked. The type id is returned as stored, and type_value or
// type_spelling checks it when it is used.
std::optional<TypeId> Document::function_type(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt : std::optional<TypeId>(record->function_type);
}

std::optional<source::TextRange> Document::operation_source_range(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt
                           : std::optional<source::TextRange>(record->source_range);
}

std::optional<source::TextRange> Document::operation_syntax_range(const OperationId& id) const {
  // The search below compares bare indexes only, so the full handle has to be accepted by
  // operation() first. The syntax table is optional and may be null.
  if (operation(id) == nullptr || operation_syntax == nullptr) {
    return std::nullopt;
  }
  // Binary search, so entries must stay sorted by operation index. With entries for 2, 5 and 9,
  // looking for 6 lands on 9, which is why the index is compared again before the range is used.
  const auto found = std::ranges::lower_bound(
      *operation_syntax, id.index,
      {}, [](const OperationSyntax& entry) { return entry.operation.index; });
  if (found == operation_syntax->end() || found->operation.index != id.index) {
    return std::nullopt;
  }
  return found->range;
}

std::optional<bool> Document::operation_is_unparsed(const OperationId& id) const {
  const Operation* record = operation(id);
  return record == nullptr ? std::nullopt
                           : std::optional<bool>(record->unparsed_text.has_value());
}

// Nullopt covers both a refused handle and an operation without unparsed text;
// operation_is_unparsed tells the two apart.
std::optional<std::string_view> Document::operation_unparsed_text(const OperationId& id) const {
  const Operation* record = operation(id);
  if (record == nullptr || !record->unparsed_text) {
    return std::nullopt;
  }
  return record->unparsed_text->view();
}

// The outer optional is empty when the handle is refused; the inner one is empty when the
// operation exists but has no location.
std::optional<std::optional<LocationId>> Document::operation_location_id(
    const OperationId& id) const {
  const Operation* record = operation(id);
  if (record == nullptr) {
    return std::nullopt;
  }
  return record->location;
}

// A refused handle gives an empty sequence, so callers cannot tell it from an operation without
// attributes.
NamedTexts Document::attributes(const OperationId& id) const {
  const auto entries = named_entries(id, false);
  return entries ? NamedTexts(*this, *entries) : NamedTexts();
}

NamedTexts Document::properties(const OperationId& id) const {
  const auto entries = named_entries(id, true);
  return entries ? NamedTexts(*this, *entries) : NamedTexts();
}

// The position counts stored entries, including those that NamedTexts iteration skips, so the two
// numberings can differ. It is compared at 64 bits before being narrowed to size_t.
std::optional<std::pair<std::string_view, AttributeId>> Document::attribute_entry(
    const OperationId& id, std::uint64_t position) const {
  const auto entries = named_entries(id, false);
  if (!entries || position >= entries->size()) {
    return std::nullopt;
  }
  const NamedEntry& entry = (*entries)[static_cast<std::size_t>(position)];
  const auto name = string(entry.name);
  if (!name) {
    return std::nullopt;
  }
  return std::pair{*name, entry.attribute};
}

std::optional<AttributeId> Document::attribute_id(const OperationId& id,
                                                  std::string_view name) const {
  const auto entries = named_entries(id, false);
  if (!entries) {
    return std::nullopt;
  }
  for (const NamedEntry& entry : *entries) {
    // An unreadable name is an empty optional, which never equals a string view, so that entry is
    // passed over. If a name occurs twice, the first entry wins.
    if (string(entry.name) == name) {
      return entry.attribute;
    }
  }
  return std::nullopt;
}

const TypeValue* Document::type_value(const TypeId& id) const {
  if (!is_current(id) || id.index.index() >= type_table.size()) {
    return nullptr;
  }
  return &type_table[id.index.index()];
}

// Spellings sit in a table apart from the type values and are bounded by their own size, so
// success here does not imply that type_value succeeds for the same id.
std::optional<std::string_view> Document::type_spelling(const TypeId& id) const {
  if (!is_current(id) || id.index.index() >= type_spellings.size()) {
    return std::nullopt;
  }
  return type_spellings[id.index.index()];
}

const AttributeValue* Document::attribute_value(const AttributeId& id) const {
  if (!is_current(id) || id.index.index() >= attribute_table.size()) {
    return nullptr;
  }
  return &attribute_table[id.index.index()];
}

std::optional<std::string_view> Document::attribute_spelling_value(const AttributeId& id) const {
  if (!is_current(id) || id.index.index() >= attribute_spellings.size()) {
    return std::nullopt;
  }
  return attribute_spellings[id.index.index()];
}

// A value is resolved through whichever defines it, an operation result or a block argument, as a
// list of types plus a position. If the operation has two result types, result 1 gives the second
// and result 2 gives nullopt. A value that is neither leaves the list empty and also gives
// nullopt.
std::optional<TypeId> Document::value_type_id(const ValueReference& value) const {
  std::optional<std::span<const TypeId>> types;
  std::uint32_t position = 0;
  if (const auto result = value.operation_result()) {
    types = result_types(result->operation);
    position = result->result;
  } else if (const auto argument = value.block_argument()) {
    types = block_argument_types(argument->block);
    position = argument->argument;
  }
  if (!types || position >= types->size()) {
    return std::nullopt;
  }
  return (*types)[position];
}

std::optional<std::string_view> Document::value_type(const ValueReference& value) const {
  const auto id = value_type_id(value);
  return id ? type_spelling(*id) : std::nullopt;
}

const TypeValue* Document::value_type_value(const ValueReference& value) const {
  const auto id = value_type_id(value);
  return id ? type_value(*id) : nullptr;
}

std::optional<std::span<const TypeId>> Document::block_argument_types(const BlockId& id) const {
  const Block* record = block(id);
  return record == nullptr ? std::nullopt : type_id_pool.list(record->arguments);
}

std::optional<std::optional<LocationId>> Document::block_argument_location(
    const BlockArgument& argument) const {
  const Block* record = block(argument.block);
  // The argument count comes from the type range, not from the location list. For three arguments
  // and an empty list, argument 1 exists without a location, while argument 3 is refused.
  if (record == nullptr || argument.argument >= record->arguments.length) {
    return std::nullopt;
  }
  // A block without located arguments keeps no list at all.
  if (argument.argument >= record->argument_locations.size()) {
    // This is a filled outer optional holding an empty location. A plain nullopt would tell the
    // caller that the argument does not exist.
    return std::optional<LocationId>();
  }
  return record->argument_locations[argument.argument];
}

std::optional<std::span<const OperationId>> Document::block_operations(const BlockId& id) const {
  const Block* record = block(id);
  return record == nullptr ? std::nullopt : operation_id_pool.list(record->operations);
}

std::optional<std::span<const ValueReference>> Document::successor_arguments(
    const Successor& successor) const {
  // A successor is passed in by value of its contents rather than looked up by handle, so its own
  // range must prove that it belongs to this document.
  if (successor.arguments.owner != identity_value) {
    return std::nullopt;
  }
  return value_reference_pool.list(successor.arguments.range());
}

std::span<const OperationId> Document::root_operations() const {
  // A range the pool refuses becomes an empty span, so callers can loop without a check.
  return operation_id_pool.list(root_operation_range).value_or(std::span<const OperationId>{});
}

LiveOperations Document::live_operations() const { return LiveOperations(*this); }

// Marks the strings, types and attributes that live operations and the blocks of their regions
// name directly. It does not look inside type or attribute values for further ids.
LiveInternedIds Document::live_interned_value_ids() const {
  LiveInternedIds live{IndexSet(string_table.size()), IndexSet(type_table.size()),
                       IndexSet(attribute_table.size())};
  // Blocks are gathered first and read after the operation loop, so a block listed more than once
  // is still read once.
  IndexSet live_blocks(blocks.size());
  const auto add_entries = [&](ListRange<NamedEntry> range) {
    for (const NamedEntry& entry : named_entry_pool.list(range).value_or(std::span<const NamedEntry>{})) {
      live.strings.insert(entry.name.value());
      live.attributes.insert(entry.attribute.index.value());
    }
  };
  const std::size_t slots = std::min(operations.size(), operation_live.size());
  for (std::size_t slot = 0; slot < slots; ++slot) {
    // Exactly 1 means live; any other value is skipped.
    if (operation_live[slot] != 1) {
      continue;
    }
    const Operation& record = operations[slot];
    live.strings.insert(record.name.value());
    if (record.callee_attribute) {
      live.strings.insert(record.callee_attribute->value());
    }
    live.types.insert(record.function_type.index.value());
    for (const TypeId& type : type_id_pool.list(record.results).value_or(std::span<const TypeId>{})) {
      live.types.insert(type.index.value());
    }
    for (const RegionId& region_id : region_id_pool.list(record.regions).value_or(std::span<const RegionId>{})) {
      // Region ids index the table directly here, so an index outside it is skipped rather than
      // read.
      if (region_id.index.index() >= regions.size()) {
        continue;
      }
      const auto region_blocks = block_id_pool.list(regions[region_id.index.index()].block_range.range());
      for (const BlockId& block_id : region_blocks.value_or(std::span<const BlockId>{})) {
        live_blocks.insert(block_id.index.value());
      }
    }
    add_entries(record.attributes);
    add_entries(record.properties);
  }
  live_blocks.for_each_in_table([&](std::uint32_t index) {
    // This read has no bounds check of its own. It relies on the set passing on only indexes below
    // the block count it was built with.
    const Block& record = blocks[index];
    if (record.label) {
      live.strings.insert(record.label->value());
    }
    for (const TypeId& type : type_id_pool.list(record.arguments).value_or(std::span<const TypeId>{})) {
      live.types.insert(type.index.value());
    }
  });
  return live;
}

// Moves to the next live slot, staying put if the current one is live. With live flags 0, 0, 1,
// slot 0 advances to 2. The limit is the shortest of the three parallel tables, so a slot that is
// reached exists in each.
void LiveOperations::Iterator::skip_dead() {
  const std::size_t slots =
      std::min({document_->operations.size(), document_->operation_live.size(),
                document_->operation_generations.size()});
  while (slot_ < slots && document_->operation_live[slot_] != 1) {
    ++slot_;
  }
  // A slot beyond the limit is pulled back to it, so that it matches end().
  if (slot_ > slots) {
    slot_ = slots;
  }
}

LiveOperations::Iterator LiveOperations::end() const {
  // Must be the same minimum that skip_dead uses, or a loop comparing against end() could miss its
  // stop.
  return {document_, std::min({document_->operations.size(), document_->operation_live.size(),
                               document_->operation_generations.size()})};
}

NamedTexts::Iterator::value_type NamedTexts::Iterator::operator*() const {
  // Neither read is checked, so skip_unreadable must have settled on this entry first, and the
  // iterator must not be at its end.
  return {*document_->string(at_->name), document_->attribute_spellings[at_->attribute.index.index()]};
}

void NamedTexts::Iterator::skip_unreadable() {
  // The end test comes first because the end position holds no entry to read. The other two
  // conditions match the two lookups made on dereference, the name and the attribute spelling.
  while (at_ != end_ && (at_->name.index() >= document_->string_table.size() ||
                         at_->attribute.index.index() >= document_->attribute_spellings.size())) {
    ++at_;
  }
}

}  // namespace kavrel::semantic
