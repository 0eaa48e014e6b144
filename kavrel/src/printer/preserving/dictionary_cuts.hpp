#pragma once
// The cut of an operation whose attributes alone changed: its own
// attribute dictionary written anew where its text writes one (each entry
// that did not change as written, the changed ones anew, the dictionary
// taken out whole when it ends up empty), or one inserted where both its
// form and MLIR read a dictionary that the text does not write. Every other
// byte of the operation's text stays.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "printer/preserving/dictionary_syntax.hpp"
#include "printer/preserving/preserving_replacement.hpp"
#include "semantic/document.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// The cuts of the operation whose text is `range` and whose attributes
// `edited` alone changed: none at all when its text stays true, one
// otherwise. No cuts (nullopt) when an attribute that changed is written
// outside the dictionary (the callee of a call, a function's name), when
// the text writes its dictionary in a way that does not read back, or
// when it writes none and the form has no known place for one.
std::optional<std::vector<PreservingReplacement>> dictionary_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::EditedAttribute> edited);

// One entry of the dictionary that an edited operation's text writes anew:
// an entry the text writes (`written`, an index into the written entries),
// kept as written or, with `fresh`, written anew; or an entry the text does
// not write, written anew.
struct DictionaryPiece {
  std::optional<std::size_t> written;
  std::optional<semantic::NamedEntry> fresh;
};

// The pieces of the operation's dictionary after the edits, in the order of
// its attributes; none when the text and the document disagree (an entry
// written that the operation no longer carries, though no edit removed it;
// an attribute the operation carried and an edit changed that the
// dictionary does not write).
std::optional<std::vector<DictionaryPiece>> dictionary_pieces(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const WrittenEntry> written, std::span<const semantic::EditedAttribute> edited);

// Bits of the `position` of an AttributeInsertion.
inline constexpr std::uint32_t INSERTS_KEYWORD = 1;
// The cut is the operation's name, written short in the source, and the
// text around it becomes generic: the name is written in full.
inline constexpr std::uint32_t WRITES_FULL_NAME = 2;

}  // namespace kavrel::printer
