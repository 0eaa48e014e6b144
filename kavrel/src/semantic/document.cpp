// Making a document and filling its arenas, pools and tables.

#include "semantic/document.hpp"

#include <utility>

#include "semantic/values/value_hash.hpp"

namespace kavrel::semantic {

// Builds an empty document whose pools and interned tables share one entry limit, then fills it
// record by record. Interned values go through tables that hold the limit themselves, while
// appended records ask check_room first and take the arena's size before the append as their
// index. Operation, type and attribute handles also carry a generation; the rest are just owner
// and index. The identity must not be null: the constructor reads its value through the member,
// which is initialised first, because the parameter has been moved from by then.
Document::Document(std::shared_ptr<const DocumentIdentity> identity_record,
                   std::shared_ptr<HandleIdentityState> stamps, RetentionMode mode,
                   StoreCapacity capacity)
    : identity(std::move(identity_record)),
      identity_value(identity->value()),
      handle_identity(std::move(stamps)),
      value_reference_pool(StoreArea::ValueReferencePool, capacity.max_entries),
      type_id_pool(StoreArea::TypeIdPool, capacity.max_entries),
      named_entry_pool(StoreArea::NamedEntryPool, capacity.max_entries),
      successor_pool(StoreArea::SuccessorPool, capacity.max_entries),
      region_id_pool(StoreArea::RegionIdPool, capacity.max_entries),
      block_id_pool(StoreArea::BlockIdPool, capacity.max_entries),
      operation_id_pool(StoreArea::OperationIdPool, capacity.max_entries),
      string_table(StoreArea::StringTable, capacity.max_entries),
      type_table(StoreArea::TypeTable, capacity.max_entries),
      attribute_table(StoreArea::AttributeTable, capacity.max_entries),
      affine_expressions(StoreArea::AffineExpressionTable, capacity.max_entries),
      affine_maps(StoreArea::AffineMapTable, capacity.max_entries),
      integer_sets(StoreArea::IntegerSetTable, capacity.max_entries),
      operation_syntax(std::make_shared<const std::vector<OperationSyntax>>()),
      payload_ranges(std::make_shared<const std::vector<source::TextRange>>()),
      retention(mode),
      capacity_(capacity) {}

// The limit counts entries, so with max_entries 4 a size of 3 passes and the new entry gets index
// 3, while a size of 4 is refused. Because max_entries is 32 bits wide, an index that passes here
// also fits the uint32_t casts in the push methods.
std::expected<void, StoreError> Document::check_room(std::size_t size, StoreArea area) const {
  if (size >= capacity_.max_entries) {
    return std::unexpected(StoreError{StoreError::CapacityExceeded{area, capacity_.max_entries}});
  }
  return {};
}

std::expected<StringIndex, StoreError> Document::intern_string(std::string_view text) {
  const std::uint64_t hash = values::hash_text(text);
  // The hash only narrows the search; the text comparison decides equality. The lookup works on
  // the view, and the owned string is made inside the last callback.
  auto interned = string_table.intern(
      hash, text, [](const std::string& entry, std::string_view key) { return entry == key; },
      [&] { return std::string(text); });
  if (!interned) {
    return std::unexpected(interned.error());
  }
  return StringIndex(interned->position);
}

std::expected<TypeId, StoreError> Document::intern_type(TypeValue value,
                                                        std::string_view spelling,
                                                        std::uint32_t generation) {
  // The fixed generation is wrapped in a callable that cannot fail, so this shares one path with
  // intern_type_with. If an equal type is already stored with generation 3, passing 7 returns a
  // handle with 3 and the 7 is dropped.
  return intern_generational<TypeId>(
      type_table, type_generations, type_spellings, std::move(value), spelling,
      [generation] { return std::expected<std::uint32_t, StoreError>(generation); });
}

std::expected<AttributeId, StoreError> Document::intern_attribute(AttributeValue value,
                                                                  std::string_view spelling,
                                                                  std::uint32_t generation) {
  return intern_generational<AttributeId>(
      attribute_table, attribute_generations, attribute_spellings, std::move(value), spelling,
      [generation] { return std::expected<std::uint32_t, StoreError>(generation); });
}

// Equal locations pushed twice get two different ids, since nothing is looked up.
std::expected<LocationId, StoreError> Document::push_location(LocationValue value,
                                                              std::string_view spelling) {
  if (auto room = check_room(location_table.size(), StoreArea::LocationTable); !room) {
    return std::unexpected(room.error());
  }
  // Interned types and attributes get their depth check while being hashed; a location is never
  // hashed here, so it is checked explicitly. A depth equal to the maximum is accepted.
  if (values::nesting_depth(value) > values::MAX_VALUE_DEPTH) {
    return std::unexpected(StoreError{StoreError::ValueTooDeep{}});
  }
  // The spelling copy and both reservations can throw, so they come before the first append.
  // Otherwise a failure between the two push_backs would leave the parallel arrays with different
  // lengths.
  std::string stored_spelling(spelling);
  reserve_extra(location_table, 1);
  reserve_extra(location_spellings, 1);
  const auto index = LocationIndex(static_cast<std::uint32_t>(location_table.size()));
  location_table.push_back(std::move(value));
  location_spellings.push_back(std::move(stored_spelling));
  return LocationId{identity_value, index};
}

namespace {

template <typename Id, typename Value>
std::expected<Id, StoreError> intern_affine(Interner<Value>& table, Value&& value, U128 owner) {
  // The hash has to be taken before the table call, because the last callback moves the value out.
  // The same object also serves as the lookup key, so it must not be read once that callback has
  // run.
  const std::uint64_t hash = hash_value(value);
  auto interned = table.intern(
      hash, value, [](const Value& entry, const Value& key) { return entry == key; },
      [&] { return std::move(value); });
  if (!interned) {
    return std::unexpected(interned.error());
  }
  return Id{owner, typename Id::Index(interned->position)};
}

}  // namespace

std::expected<AffineExprId, StoreError> Document::intern_affine_expression(
    AffineExprValue value) {
  return intern_affine<AffineExprId>(affine_expressions, std::move(value), identity_value);
}

std::expected<AffineMapId, StoreError> Document::intern_affine_map(AffineMapValue value) {
  return intern_affine<AffineMapId>(affine_maps, std::move(value), identity_value);
}

std::expected<IntegerSetId, StoreError> Document::intern_integer_set(IntegerSetValue value) {
  return intern_affine<IntegerSetId>(integer_sets, std::move(value), identity_value);
}

std::expected<DiagnosticId, StoreError> Document::push_diagnostic(SemanticDiagnostic diagnostic) {
  if (auto room = check_room(diagnostics.size(), StoreArea::DiagnosticList); !room) {
    return std::unexpected(room.error());
  }
  const auto index = DiagnosticIndex(static_cast<std::uint32_t>(diagnostics.size()));
  diagnostics.push_back(std::move(diagnostic));
  // Any diagnostic clears the flag, whatever its content, and no method here sets it again.
  semantically_complete = false;
  return DiagnosticId{identity_value, index};
}

std::expected<OperationId, StoreError> Document::push_operation(Operation record,
                                                                std::uint32_t generation) {
  if (auto room = check_room(operations.size(), StoreArea::OperationArena); !room) {
    return std::unexpected(room.error());
  }
  // Room is made in all three parallel arrays before any of them grows, so a failed allocation
  // cannot leave a slot without its generation or live flag.
  reserve_extra(operations, 1);
  reserve_extra(operation_generations, 1);
  reserve_extra(operation_live, 1);
  const OperationId id{identity->value(),
                       OperationIndex(static_cast<std::uint32_t>(operations.size())), generation};
  // Replaces whatever id the caller left in the record, so the stored record and the returned
  // handle agree.
  record.id = id;
  operations.push_back(std::move(record));
  operation_generations.push_back(generation);
  operation_live.push_back(1);
  return id;
}

// The record is stored as given: its parent is not checked, and the owning operation's region list
// is not updated, so the caller makes both links.
std::expected<RegionId, StoreError> Document::push_region(Region record) {
  if (auto room = check_room(regions.size(), StoreArea::RegionArena); !room) {
    return std::unexpected(room.error());
  }
  const RegionId id{identity_value, RegionIndex(static_cast<std::uint32_t>(regions.size()))};
  regions.push_back(std::move(record));
  return id;
}

// As with regions, adding the block to its region's block list is left to the caller.
std::expected<BlockId, StoreError> Document::push_block(Block record) {
  if (auto room = check_room(blocks.size(), StoreArea::BlockArena); !room) {
    return std::unexpected(room.error());
  }
  const BlockId id{identity_value, BlockIndex(static_cast<std::uint32_t>(blocks.size()))};
  blocks.push_back(std::move(record));
  return id;
}

}  // namespace kavrel::semantic
