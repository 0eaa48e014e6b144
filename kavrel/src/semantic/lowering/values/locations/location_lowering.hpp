#pragma once
// Location spellings (`loc(...)`) to location values. The lowering reader
// never fails: what it cannot read becomes LocationValue::Invalid after a
// diagnostic at the given range; it expands location aliases. The pure
// reader reports nothing, knows no aliases and reads only leaf forms inside
// call sites and fused locations.

#include <optional>
#include <string_view>

#include "semantic/document.hpp"
#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/values/locations.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values::locations {

// A whole location spelling: `loc(...)` or a location alias `#name`.
LocationValue lower_location_value(std::string_view text, source::TextRange range,
                                   const AliasTable& type_aliases,
                                   const AliasTable& attribute_aliases, AliasExpansionState& state,
                                   Document& document);

// A location body: what stands inside `loc(...)`, a call-site part, a fused
// member or a name's child.
LocationValue lower_location_detail(std::string_view text, source::TextRange range,
                                    const AliasTable& type_aliases,
                                    const AliasTable& attribute_aliases, AliasExpansionState& state,
                                    Document& document);

// `loc(...)` read without a document; never LocationValue::Invalid.
std::optional<LocationValue> parse_location(std::string_view text);
// A leaf body: `unknown`, a name (with a child or a remainder), or
// file, line and column.
std::optional<LocationValue> parse_location_detail(std::string_view text);
// `file:line:column`, split at the last two colons.
std::optional<LocationValue> parse_file_line_column(std::string_view text);

}  // namespace kavrel::semantic::values::locations
