#pragma once
// The dictionary of an operation's clause `attrs = {...}`: linalg.generic
// writes its trait attributes (indexing_maps, iterator_types, doc,
// library_call) in its own dictionary before its operands, and every other
// attribute in that clause before its region; upstream reads the clause's
// entries as attributes of the operation.

#include <optional>
#include <string_view>

#include "printer/preserving/dictionary_syntax.hpp"
#include "representation/syntax_tree.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

// The dictionary of the clause `attrs = {...}` that the text of operation
// `operation` (whose full name is `name`) writes, where the operation's
// form reads one; `whole` reaches from the word `attrs` through the `}`.
// None when the text writes none, or one whose entries do not read.
std::optional<WrittenDictionary> written_clause_dictionary(const semantic::Document& document,
                                                           representation::NodeId operation,
                                                           std::string_view name);

// Whether an attribute that the operation's text does not write goes into
// its clause where the text writes one: every attribute but the traits.
bool belongs_in_clause(std::string_view attribute);

}  // namespace kavrel::printer
