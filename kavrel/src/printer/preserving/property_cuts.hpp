#pragma once
// The cuts of an operation whose properties changed, with or without its
// attributes, and nothing else: as little of its text as writes them. A
// property that holds the value it held before the edits (set to another
// value and back, removed and set again, removed where it was not held)
// did not change, and its text stays. A module or function written in its
// custom form rewrites only the parts of its header that write the
// properties that changed (function_head_cuts.hpp). An operation written
// in generic form rewrites its property dictionary `<{...}>` in place, as
// an attribute edit rewrites its attribute dictionary (dictionary_cuts.hpp,
// dictionary_layout.hpp): the entries that did not change stay as written
// with the comments and line breaks around them, a removed one goes with
// its own text and one comma, a new one goes after the last or in sorted
// place; one that ends up empty is taken out whole, since MLIR reads an
// empty `<{}>` as other than none, unless a comment stands in it: then it
// stays, emptied, with its comments, and the operation writes an empty one
// (written_properties_hold_comment). Where the text writes none, one goes
// after its operands or successors. Its attribute dictionary is rewritten
// as for attribute edits. Every other byte of its text stays, the comments
// in it included.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "printer/preserving/dictionary_layout.hpp"
#include "printer/preserving/dictionary_syntax.hpp"
#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// The `position` of a PropertyDictionary cut that holds the one token
// after which a dictionary the text does not write goes, which stays as
// written; without it the cut is the written dictionary, rewritten in
// place (its braces and what they hold), or taken out whole.
inline constexpr std::uint32_t INSERTS_PROPERTIES = 1;

// The names among the operation's property marks `edited` whose property
// does not hold the value it held before the first edit of its name.
std::vector<semantic::StringIndex> changed_properties(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const semantic::EditedAttribute> edited);

// The cuts of the operation whose text is `range`, which changed only in
// the properties marked `properties` and the attributes `attributes`;
// none at all when its text stays true. No cuts (nullopt) for another
// custom form whose properties changed, or when a change is not one its
// text writes in place (function_head_cuts, dictionary_cuts), or for a
// generic form whose property dictionary also counts the successors'
// values.
std::optional<std::vector<PreservingReplacement>> property_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::EditedAttribute> properties,
    std::span<const semantic::EditedAttribute> attributes);

// The property dictionary an operation's generic form writes, and what
// becomes of it after the property edits the document marks for it.
struct PropertyRewrite {
  WrittenDictionary written;
  DictionaryRewrite rewrite;
  // What the cut takes: the whole dictionary where it ends up empty and
  // the operation writes no empty one, else its braces and what they hold.
  source::TextRange cut;
};

// None for an operation whose generic text writes no property dictionary,
// or where the text and the document disagree.
std::optional<PropertyRewrite> property_rewrite(const semantic::Document& document,
                                                const semantic::OperationId& operation);

// Whether a line comment stands in the property dictionary the
// operation's generic text writes, which taking it out whole would lose:
// emptied by an edit, it stays as an empty dictionary that keeps it.
bool written_properties_hold_comment(const semantic::Document& document,
                                     const semantic::OperationId& operation);

}  // namespace kavrel::printer
