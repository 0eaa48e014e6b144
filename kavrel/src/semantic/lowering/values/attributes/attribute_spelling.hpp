#pragma once
// Pieces of attribute spellings that both attribute readers recognise the
// same way.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/attributes.hpp"

namespace kavrel::semantic::values::attributes {

// The alias expansion limit of readings that are given no other.
inline constexpr std::uint64_t DEFAULT_ALIAS_LIMIT = 64;

// `dense<...> : T`, `sparse<...> : T` or `dense_resource<...> : T`.
struct ElementsForm {
  std::string_view keyword;
  ElementsKind kind;
};
std::optional<ElementsForm> elements_form(std::string_view spelling);
// The payload of a literal of that form: the text between the `<` after the
// keyword and the `>` that closes it; none when it is not closed.
std::optional<std::string_view> elements_payload(std::string_view spelling,
                                                 const ElementsForm& form);
// The trimmed text after the `>` that closes the payload of a literal of
// that form; none when the payload is not closed.
std::optional<std::string_view> after_elements_payload(std::string_view spelling,
                                                       const ElementsForm& form);

// The text inside `array<...>`.
inline std::optional<std::string_view> dense_array_inner(std::string_view spelling) {
  return types::keyword_inner(spelling, "array");
}

// A string attribute: the canonical literal when the spelling decodes, the
// spelling as written otherwise.
AttributeValue string_attribute(std::string_view spelling);

// Orders dictionary entries by the bytes of their names; equal names keep
// their order.
void sort_entries(std::vector<DictionaryEntry>& entries);

// resolve_attribute() for a caller that holds the nesting level of the
// value already (the document reading falling back to resolution).
std::expected<AttributeValue, std::string> resolve_attribute_in_level(
    std::string_view spelling, const AliasTable& type_aliases, const AliasTable& attribute_aliases,
    AliasExpansionState& state);

}  // namespace kavrel::semantic::values::attributes
