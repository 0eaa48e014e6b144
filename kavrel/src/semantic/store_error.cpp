/*
 * Puts a StoreError into words. The capacity case takes the name of the full area from a table
 * indexed by StoreArea.
 */
#include "semantic/store_error.hpp"

#include <array>
#include <format>

#include "semantic/values/value_depth.hpp"

namespace kavrel::semantic {

std::string_view store_area_name(StoreArea area) {
  // The names must follow the enumerator order of StoreArea, because the enum value is the index.
  static constexpr std::array<std::string_view, 18> NAMES{
      "operation arena",
      "region arena",
      "block arena",
      "value-reference pool",
      "type-id pool",
      "named-entry pool",
      "successor pool",
      "region-id pool",
      "block-id pool",
      "operation-id pool",
      "string table",
      "type table",
      "attribute table",
      "location table",
      "affine expression table",
      "affine map table",
      "integer set table",
      "diagnostic list",
  };
  return NAMES[static_cast<std::size_t>(area)];
}

std::string to_string(const StoreError& error) {
  if (const auto* full = std::get_if<StoreError::CapacityExceeded>(&error.value)) {
    // The limit comes from the error itself, so a type table limited to 3 reads "type table cannot
    // hold more than 3 entries".
    return std::format("{} cannot hold more than {} entries", store_area_name(full->area),
                       full->limit);
  }
  if (std::holds_alternative<StoreError::ValueTooDeep>(error.value)) {
    return std::format("value nests deeper than {} levels", values::MAX_VALUE_DEPTH);
  }
  // Reached for StampsExhausted, the one alternative left. A new alternative would get this text
  // too unless it is tested above.
  return "no generation stamp is free";
}

}  // namespace kavrel::semantic
