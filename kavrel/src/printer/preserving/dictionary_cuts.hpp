#pragma once
// The cuts of an operation whose attributes alone changed: each dictionary
// its text writes for them rewritten in place (the entries kept as
// written, in their order, with the comments and line breaks around them;
// the changed ones written anew; a removed one taken out with its comma;
// a new one added beside them), taken out whole when it ends up empty and
// holds no comment or blank line; or one inserted where both its form and
// MLIR read a dictionary that the text does not write. Every other byte of
// the operation's text stays.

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

// The cuts of the operation whose text is `range` and whose attributes
// `edited` alone changed: none at all when its text stays true, one per
// dictionary that changes otherwise. No cuts (nullopt) when an attribute
// that changed is written outside the dictionaries (the callee of a call,
// a function's name, whose header function_head_cuts writes), when the text writes a dictionary in a way that does
// not read back, or when it writes none and the form has no known place
// for one.
std::optional<std::vector<PreservingReplacement>> dictionary_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::EditedAttribute> edited);

// The dictionaries an operation's text writes for its attributes: its own
// (dictionary_syntax.hpp), and the clause `attrs = {...}` of a form that
// writes some attributes there (clause_dictionary.hpp); and, of a module or
// function written in its custom form, the attributes its header writes in
// its own syntax (header_parts.hpp), which no dictionary rewrite writes:
// the header's cuts do (function_head_cuts.hpp).
struct WrittenDictionaries {
  std::optional<WrittenDictionary> own;
  std::optional<WrittenDictionary> clause;
  std::span<const std::string_view> header;
};

WrittenDictionaries written_dictionaries(const semantic::Document& document,
                                         representation::NodeId operation, std::string_view name);

// What becomes of each: for a dictionary the text does not write, the
// entries to insert as `added`.
struct DictionaryRewrites {
  DictionaryRewrite own;
  DictionaryRewrite clause;
};

// The rewrites that make the written dictionaries hold the operation's
// attributes after the edits, leaving out the attributes the header writes
// in its own syntax where no dictionary writes them; none when the text
// and the document disagree (an entry written that the operation no longer carries, though
// no edit removed it; an attribute the operation carried and an edit
// changed that no dictionary writes). An entry that holds the value it
// held before the first edit of its name (set to another value and back,
// or removed and set again as it was) did not change and keeps its text. A
// new entry goes into the clause when the text writes one and the
// attribute is no trait, else into the own dictionary; in sorted place
// where the entries there are written sorted, else after the last.
std::optional<DictionaryRewrites> dictionary_rewrites(
    const semantic::Document& document, const semantic::Operation& record,
    const WrittenDictionaries& written, std::span<const semantic::EditedAttribute> edited);

// The same for any list of named entries that the written dictionaries
// write (`entries`: the attributes, or the properties that a generic
// form's property dictionary writes), after the edits `edited` of its
// names.
std::optional<DictionaryRewrites> entry_rewrites(const semantic::Document& document,
                                                 std::span<const semantic::NamedEntry> entries,
                                                 const WrittenDictionaries& written,
                                                 std::span<const semantic::EditedAttribute> edited);

// The `position` of an AttributeDictionary cut: the own dictionary, or
// the clause's.
inline constexpr std::uint32_t OWN_DICTIONARY = 0;
inline constexpr std::uint32_t CLAUSE_DICTIONARY = 1;

// Bits of the `position` of an AttributeInsertion.
inline constexpr std::uint32_t INSERTS_KEYWORD = 1;
// The cut is the operation's name, written short in the source, and the
// text around it becomes generic: the name is written in full.
inline constexpr std::uint32_t WRITES_FULL_NAME = 2;

}  // namespace kavrel::printer
