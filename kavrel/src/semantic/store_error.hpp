#pragma once
// The one error of filling a document: a table or pool that would pass its
// 32-bit capacity, a value nested too deeply, or no free generation stamp.
// Lowering reports it as a ResourceLimit diagnostic; the editor refuses the
// command that met it. Nothing is wrapped or cut short.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kavrel::semantic {

// Every growable part of a document that a 32-bit index or range addresses.
enum class StoreArea : std::uint8_t {
  OperationArena,
  RegionArena,
  BlockArena,
  ValueReferencePool,
  TypeIdPool,
  NamedEntryPool,
  SuccessorPool,
  RegionIdPool,
  BlockIdPool,
  OperationIdPool,
  StringTable,
  TypeTable,
  AttributeTable,
  LocationTable,
  AffineExpressionTable,
  AffineMapTable,
  IntegerSetTable,
  DiagnosticList,
};

// "operation arena", "value-reference pool", "type table", ...
std::string_view store_area_name(StoreArea area);

struct StoreError {
  // Adding to `area` would pass its `limit` entries (4294967295 unless a
  // test lowered it).
  struct CapacityExceeded {
    StoreArea area = StoreArea::OperationArena;
    std::uint32_t limit = 0;
    friend bool operator==(const CapacityExceeded&, const CapacityExceeded&) = default;
  };
  // The value nests deeper than values::MAX_VALUE_DEPTH levels.
  struct ValueTooDeep {
    friend bool operator==(const ValueTooDeep&, const ValueTooDeep&) = default;
  };
  // Every generation stamp of the document family is in use.
  struct StampsExhausted {
    friend bool operator==(const StampsExhausted&, const StampsExhausted&) = default;
  };

  using Variant = std::variant<CapacityExceeded, ValueTooDeep, StampsExhausted>;
  Variant value;

  friend bool operator==(const StoreError&, const StoreError&) = default;
};

// "type table cannot hold more than 4294967295 entries",
// "value nests deeper than 256 levels",
// "no generation stamp is free".
std::string to_string(const StoreError& error);

}  // namespace kavrel::semantic
