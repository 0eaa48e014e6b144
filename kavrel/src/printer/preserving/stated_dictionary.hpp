#pragma once
// What the attribute dictionary of a module or function written in its
// custom form states. The custom form reads every inherent attribute it
// does not write in its header (a function's `no_inline`) from its
// dictionary, and MLIR keeps them as properties; so after edits that set
// or remove them as properties, the dictionary states the operation's
// attributes and properties as one set, a property standing in for an
// attribute of its name.

#include <optional>
#include <span>
#include <vector>

#include "semantic/document.hpp"

namespace kavrel::printer {

struct StatedDictionary {
  // The attributes of no name a property holds, and the properties, by
  // name (those of one name in their list's order).
  std::vector<semantic::NamedEntry> entries;
  // The attribute edits, and the edit of each property whose name no
  // attribute edit changed (the text writes no property, so such an edit
  // found none there).
  std::vector<semantic::EditedAttribute> edited;
};

// The stated dictionary of the operation `record`, whose attribute edits
// are `edited`; none when a name does not resolve or a list lies outside
// its pool.
std::optional<StatedDictionary> stated_dictionary(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const semantic::EditedAttribute> edited);

}  // namespace kavrel::printer
