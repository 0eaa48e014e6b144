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

// A location text that begins with a name: the name's string literal,
// through the quote that closes it (a backslash takes the byte after it, as
// MLIR's lexer reads it), and the trimmed text after it.
struct NameParts {
  std::string_view name;
  std::string_view rest;
};

// The parts of a text that begins with `"`; none when its literal does not
// close.
std::optional<NameParts> split_name(std::string_view text);

// Whether the text after a name cannot follow it: a call site's `at`,
// which only stands between the parts of `callsite(...)` (a name followed
// by ` at ` elsewhere, or by a call site's third part, is no location).
bool is_misplaced_call_site(std::string_view rest);

}  // namespace kavrel::semantic::values::locations
