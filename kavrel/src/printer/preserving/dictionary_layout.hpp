#pragma once
// The text of a written attribute dictionary after some of its entries are
// written anew, taken out or added, as pieces of the source and new
// entries. Every entry kept stays where the text writes it, in its order;
// a removed entry's own text and one separating comma go, and the comments
// and line breaks around it stay (a line that the removal leaves blank goes
// with it); a new entry goes right before a written one or after the last
// one kept. In a dictionary that writes a comma after its last entry too,
// each entry owns the comma after it: a removed one takes that comma, and
// the entries added where none is kept end with one.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "printer/preserving/dictionary_syntax.hpp"
#include "semantic/records.hpp"
#include "source/source.hpp"

namespace kavrel::printer {

// What becomes of one written entry: kept as written, written anew
// (`fresh`), or taken out.
struct EntryFate {
  bool removed = false;
  std::optional<semantic::NamedEntry> fresh;
};

// An entry the dictionary does not write: right before written entry
// `before`, or, without one, after the last entry kept (where the first
// written entry stood when none is kept; in a dictionary that writes no
// entry, after its `{`, or before its `}` when comments or blank lines
// stand inside).
struct AddedEntry {
  std::optional<std::size_t> before;
  semantic::NamedEntry entry;
};

// What becomes of one written dictionary: a fate per written entry, in
// the order of the text, and the entries added, in the order they are
// written where several share a place.
struct DictionaryRewrite {
  std::vector<EntryFate> entries;
  std::vector<AddedEntry> added;
};

// Whether the rewrite writes the dictionary as the text does.
bool unchanged(const DictionaryRewrite& rewrite);

// Whether the rewrite leaves no entry at all.
bool empties(const DictionaryRewrite& rewrite);

// One piece of a rewritten dictionary's text.
struct DictionaryPart {
  enum class Kind : std::uint8_t {
    // The source text `range`.
    Source,
    // `entry`, printed anew.
    Entry,
    // The comma and blank between a new entry and its neighbour.
    Separator,
  };
  Kind kind = Kind::Source;
  source::TextRange range;
  semantic::NamedEntry entry{};
};

// The pieces of `written`'s text, from its `{` through its `}` (`source`
// is the retained text), after `rewrite`; none when the rewrite does not
// fit the written entries, or the text between them is not the blanks,
// comments and commas of a dictionary.
std::optional<std::vector<DictionaryPart>> rewritten_dictionary(std::string_view source,
                                                                const WrittenDictionary& written,
                                                                const DictionaryRewrite& rewrite);

// Whether a comment or a blank line stands in the dictionary's text
// outside its entries, or a comment between the word before it
// (`attributes`, `attrs =`) and its `{`: what taking the dictionary out
// whole would lose.
bool holds_layout(std::string_view source, const WrittenDictionary& written);

}  // namespace kavrel::printer
