#pragma once
// The cuts of an operation whose properties changed, with or without its
// attributes, and nothing else: as little of its text as writes them. A
// module or function written in its custom form rewrites only the parts of
// its header that write them (function_head_cuts.hpp); an operation
// written in generic form rewrites only its property dictionary `<{...}>`,
// or writes one after its operands or successors where it wrote none, and
// its attribute dictionary as an attribute edit does (dictionary_cuts.hpp):
// every other byte of its text stays, the comments in it included.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// The `position` of a PropertyDictionary cut that holds the one token
// after which a dictionary the text does not write goes, which stays as
// written; without it the cut is the written dictionary with the blanks
// before it.
inline constexpr std::uint32_t INSERTS_PROPERTIES = 1;

// The cuts of the operation whose text is `range`, which changed only in
// the properties named `properties` and the attributes `attributes`; none
// at all when its text stays true. No cuts (nullopt) for another custom
// form, or when a change is not one its text writes in place
// (function_head_cuts, dictionary_cuts), or for a generic form whose
// property dictionary also counts the successors' values.
std::optional<std::vector<PreservingReplacement>> property_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::StringIndex> properties,
    std::span<const semantic::EditedAttribute> attributes);

}  // namespace kavrel::printer
