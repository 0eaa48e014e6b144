// Checking handles against a document: a few loads and compares each, with
// no lock and no allocation.

#include "semantic/document.hpp"

namespace kavrel::semantic {

// Tells whether a handle still names something in this document and, for callers that need a
// reason, which error fits. A differing owner means another document, an index past the table or a
// dead slot means nothing usable here, and a differing generation means the slot was replaced. The
// plain lookups answer with null or an empty optional; the check methods build on them and sort
// failures into foreign, invalid and stale. Table lengths are tested before elements are read, and
// that order must stay.
bool Document::is_current(const OperationId& id) const {
  const std::size_t slot = id.index.index();
  return id.owner == identity->value() && slot < operation_live.size() &&
         operation_live[slot] == 1 && slot < operation_generations.size() &&
         operation_generations[slot] == id.generation;
}

bool Document::is_current(const TypeId& id) const {
  const std::size_t slot = id.index.index();
  return id.owner == identity->value() && slot < type_generations.size() &&
         type_generations[slot] == id.generation;
}

bool Document::is_current(const AttributeId& id) const {
  const std::size_t slot = id.index.index();
  return id.owner == identity->value() && slot < attribute_generations.size() &&
         attribute_generations[slot] == id.generation;
}

const Operation* Document::operation(const OperationId& id) const {
  // is_current measures the slot against the live and generation arrays only, so the record array
  // needs its own bounds test before an address is taken.
  if (!is_current(id) || id.index.index() >= operations.size()) {
    return nullptr;
  }
  return &operations[id.index.index()];
}

EditError::Variant Document::classify_operation(const OperationId& id) const {
  // A slot beyond the arena that carries the first slot's stamp never named
  // an operation here; any other dead or outdated handle named one that
  // existed.
  const std::uint32_t first_stamp =
      operation_generations.empty() ? 0 : operation_generations.front();
  // With 5 records and a first stamp of 1, slot 7 with generation 1 is invalid, while slot 7 with
  // generation 4 is stale. The owner is not looked at, so callers rule out foreign handles first.
  if (id.index.index() >= operations.size() && id.generation == first_stamp) {
    return EditError::InvalidOperation{id};
  }
  return EditError::StaleOperation{id};
}

std::expected<const Operation*, EditError> Document::check_operation(
    const OperationId& id) const {
  // Ownership is settled first because operation() returns null for a foreign handle too, and
  // classify_operation would then call it invalid or stale.
  if (id.owner != identity->value()) {
    return std::unexpected(EditError{EditError::ForeignOperation{id}});
  }
  if (const Operation* record = operation(id)) {
    return record;
  }
  return std::unexpected(EditError{classify_operation(id)});
}

std::expected<void, EditError> Document::check_value(const ValueId& value) const {
  if (const auto* argument = std::get_if<BlockArgument>(&value)) {
    if (argument->block.owner != identity_value) {
      return std::unexpected(EditError{EditError::ForeignValue{value}});
    }
    const Block* record = block(argument->block);
    const auto types = record == nullptr ? std::nullopt : type_id_pool.list(record->arguments);
    // Block handles have no generation, so this branch reports foreign or invalid but not stale.
    // With two argument types, positions 0 and 1 pass and 2 fails.
    if (!types || argument->argument >= types->size()) {
      return std::unexpected(EditError{EditError::InvalidValue{value}});
    }
    return {};
  }
  const auto& result = std::get<OperationResult>(value);
  if (result.operation.owner != identity->value()) {
    return std::unexpected(EditError{EditError::ForeignValue{value}});
  }
  const Operation* record = operation(result.operation);
  if (record == nullptr) {
    // The operation's verdict carries over to its result: one that never existed makes the value
    // invalid, one that was erased or replaced makes it stale.
    if (std::holds_alternative<EditError::InvalidOperation>(classify_operation(result.operation))) {
      return std::unexpected(EditError{EditError::InvalidValue{value}});
    }
    return std::unexpected(EditError{EditError::StaleValue{value}});
  }
  const auto types = type_id_pool.list(record->results);
  if (!types || result.result >= types->size()) {
    return std::unexpected(EditError{EditError::InvalidValue{value}});
  }
  return {};
}

std::optional<U128> Document::value_key(const ValueId& value) const {
  // The key leaves out owner and generation, so keys compare only within one document and while
  // their handles stay current.
  if (!check_value(value)) {
    return std::nullopt;
  }
  // Index value 2 and position 1 give a low word of 2^34 + 3 for a block argument and 2^34 + 2 for
  // an operation result. The 64-bit locals keep the top bit of a 32-bit position through the
  // shift.
  std::uint64_t index = 0;
  std::uint64_t position = 0;
  std::uint64_t tag = 0;
  if (const auto* argument = std::get_if<BlockArgument>(&value)) {
    index = argument->block.index.value();
    position = argument->argument;
    tag = 1;
  } else {
    const auto& result = std::get<OperationResult>(value);
    index = result.operation.index.value();
    position = result.result;
  }
  // Bits 33 to 64 hold the index, bits 1 to 32 the position, bit 0 the form.
  return U128::from_words(index >> 31, (index << 33) | (position << 1) | tag);
}

const Block* Document::block(const BlockId& id) const {
  if (id.owner != identity_value || id.index.index() >= blocks.size()) {
    return nullptr;
  }
  return &blocks[id.index.index()];
}

const Region* Document::region(const RegionId& id) const {
  if (id.owner != identity_value || id.index.index() >= regions.size()) {
    return nullptr;
  }
  return &regions[id.index.index()];
}

const LocationValue* Document::location_value(const LocationId& id) const {
  if (id.owner != identity_value || id.index.index() >= location_table.size()) {
    return nullptr;
  }
  return &location_table[id.index.index()];
}

std::optional<std::string_view> Document::location_spelling(const LocationId& id) const {
  // The bound is the spelling table's own length, and the returned view refers to the string
  // stored there, so it must not outlive that string.
  if (id.owner != identity_value || id.index.index() >= location_spellings.size()) {
    return std::nullopt;
  }
  return location_spellings[id.index.index()];
}

}  // namespace kavrel::semantic
