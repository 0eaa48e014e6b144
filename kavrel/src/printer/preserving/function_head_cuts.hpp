#pragma once
// The cuts of a module or function written in its custom form whose
// inherent attributes that its header writes in its own syntax (a
// function's name, visibility and signature, a module's name) changed, as
// properties or as attributes, with or without changes to its other
// attributes: only the parts of the header that may now say another thing
// are written anew, every other byte of its text (the names of its
// arguments, the comments between them, its attribute dictionary but for
// what changed in it) staying as written.
//
// MLIR keeps these inherent attributes as properties and, where an
// operation states one in both of its lists, reads the property; the
// custom form reads them back as attributes. So the header writes the
// property's value where the operation holds both, and a property set to
// the value the text writes changes nothing of the text.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// Where a Signature cut starts (its `position`): at the `(` of the
// argument list, writing the input types too; at the `)` that closes it,
// where the text writes no results; else at the `->` of the results, so
// that the comments between the arguments and the results stay.
inline constexpr std::uint32_t SIGNATURE_AT_ARROW = 0;
inline constexpr std::uint32_t SIGNATURE_INPUTS = 1;
inline constexpr std::uint32_t SIGNATURE_AT_PAREN = 2;

// The `position` of a SymbolName or Visibility cut that holds the
// operation's name, written again with the part after it, where the text
// writes none; without it the cut is the part as written (with the blank
// beside it where the part is removed), written anew or left out.
inline constexpr std::uint32_t HEADER_PART_AFTER_NAME = 1;

// The low bits of a header part's `position` say where its cut starts, as
// above. Past them: the cut ends where an attribute dictionary goes that
// the text does not write, which is written after the part (an attribute
// edit beside the change of a function's signature or a module's name),
// with the word `attributes` before it where the second bit is set.
inline constexpr std::uint32_t HEADER_PART_START = 0xFF;
inline constexpr std::uint32_t HEADER_PART_THEN_DICTIONARY = 1U << 8;
inline constexpr std::uint32_t HEADER_PART_THEN_KEYWORD = 1U << 9;

// The cuts of the operation whose text is `range`, which changed only in
// the properties named `properties` and the attributes `attributes`: none
// at all when its text stays true. The parts of the header that changed
// are rewritten alone, and the dictionary in place for the other
// attributes and the properties the header does not write (the
// dictionary states them: stated_dictionary.hpp). No cuts (nullopt) for
// an operation that is no module or function written in its custom form,
// or when a change is not one its text writes in place: a property that
// is no inherent attribute of it; the attributes of its arguments or
// results changed; a part its dictionary writes; a signature whose inputs
// change where the text names them (a function with a body) or writes
// their attributes or locations; results whose attributes the text writes;
// a dictionary that does not rewrite in place.
std::optional<std::vector<PreservingReplacement>> function_head_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::StringIndex> properties,
    std::span<const semantic::EditedAttribute> attributes);

// The value MLIR reads for the inherent attribute `name` of the operation:
// its property where it holds one, else its attribute; a null value where
// it holds neither. None when either list states the name twice or its
// value does not resolve.
std::optional<const semantic::AttributeValue*> stated_inherent(const semantic::Document& document,
                                                               const semantic::Operation& record,
                                                               std::string_view name);

}  // namespace kavrel::printer
