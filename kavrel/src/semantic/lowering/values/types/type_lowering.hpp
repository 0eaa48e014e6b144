#pragma once
// Type spellings to type values: `resolve_type` reads a spelling without a
// document and stops at the first problem; `lower_type_value_with_stack`
// lowers it into a document, reports every problem as a diagnostic at the
// given range and keeps going with invalid sentinels; `intern_type` lowers
// and interns. The shaped types (tensor, vector, memref) and memref layouts
// are read here as well.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/values/attributes.hpp"
#include "semantic/values/types.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values::types {

// The type a spelling names, or the message of the first problem.
std::expected<TypeValue, std::string> resolve_type(std::string_view spelling,
                                                   const AliasTable& type_aliases,
                                                   const AliasTable& attribute_aliases,
                                                   AliasExpansionState& state);

// The type a spelling names in `document`; the unreadable pieces are
// invalid values whose diagnostics (kind Type, or ResourceLimit for a
// refusal of depth) carry `range`.
TypeValue lower_type_value_with_stack(std::string_view spelling, source::TextRange range,
                                      const AliasTable& type_aliases,
                                      const AliasTable& attribute_aliases,
                                      AliasExpansionState& state, Document& document);

// Lowers the spelling with a fresh expansion state (the document's alias
// expansion limit) and interns the value: an equal entry keeps its handle
// and spelling, a new one is stored with the trimmed spelling and `stamp`.
// With caches, a spelling that once lowered without a diagnostic is not
// lowered again, and pieces are taken from them. A type table that can hold
// no more entries gives a ResourceLimit diagnostic and a handle past the
// table's end.
TypeId intern_type(std::string_view spelling, source::TextRange range,
                   const AliasTable& type_aliases, const AliasTable& attribute_aliases,
                   std::uint32_t stamp, Document& document, LoweringCaches* caches = nullptr);

// ---- Memref layouts -----------------------------------------------------------

// A layout read without a document: `strided<...>` and `affine_map<...>` as
// text without white space (their alias references checked), anything else
// as an attribute; or the message of the first problem.
std::expected<MemRefLayout, std::string> resolve_memref_layout(std::string_view layout,
                                                               const AliasTable& type_aliases,
                                                               const AliasTable& attribute_aliases,
                                                               AliasExpansionState& state);

// What an attribute alias (`#map`) stands for when it names an affine map or
// integer set: none when the text is no such alias; otherwise the
// `affine_map<...>` or `affine_set<...>` text at the end of its alias chain
// (a view into the alias table), or a refusal message.
using AffineAliasAnswer = std::optional<std::expected<std::string_view, std::string>>;
AffineAliasAnswer resolve_affine_alias(std::string_view text, const AliasTable& attribute_aliases,
                                       AliasExpansionState& state);

// Every alias reference in a text: `!` or `#` and the longest run of ASCII
// letters, digits, `$`, `-`, `.` and `_` after it, in order.
std::vector<std::string_view> alias_spellings(std::string_view text);

// The values of the alias references of a textual layout, lowered into the
// document; a reference to a type, or to an attribute alias holding a type,
// is invalid.
std::vector<AttributeValue> lower_memref_alias_parameters(
    std::string_view layout, source::TextRange range, const AliasTable& type_aliases,
    const AliasTable& attribute_aliases, AliasExpansionState& state, Document& document);

}  // namespace kavrel::semantic::values::types
