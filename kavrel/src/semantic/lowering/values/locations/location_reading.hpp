#pragma once
// The pure location reader, started at a given value nesting level.

#include <cstddef>
#include <optional>
#include <string_view>

#include "semantic/values/locations.hpp"

namespace kavrel::semantic::values::locations {

// parse_location() of a location that lies at nesting level `level` + 1:
// nothing when the reading would go past values::MAX_VALUE_DEPTH.
std::optional<LocationValue> parse_location_at(std::string_view text, std::size_t level);

}  // namespace kavrel::semantic::values::locations
