#pragma once
// One dictionary of named attributes as written (`{a = 1, b}`, the
// properties `<{...}>`, or the attribute entries a custom form writes as
// children of the operation node) to the entries an operation record
// keeps: an interned name and the handle of an interned value, sorted by
// name.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "representation/syntax_tree.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/values/alias_table.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/lowering/values/parse_refusals.hpp"
#include "semantic/lowering/values/source_text.hpp"
#include "semantic/records.hpp"

namespace kavrel::semantic::values::attributes {

// What lower_dictionary reads besides the entries' parent.
struct DictionarySource {
  const representation::SyntaxTree& tree;
  // The text the entries are read from, without comments.
  const SourceText& source;
  const AliasTable& type_aliases;
  const AliasTable& attribute_aliases;
  // The generation of every attribute interned here.
  std::uint32_t stamp;
  // Clean spellings of this lowering; may be null.
  LoweringCaches* caches;
  // Where the parser refused groups for their nesting; may be null.
  const ParseRefusals* refusals = nullptr;
};

// Where the latest entry of each name began, over one dictionary or over
// every dictionary that gives one operation's attributes (a custom form may
// write them in several places, and upstream refuses a name given twice
// across them as within one). Dictionaries are short, so a list is searched
// until it grows long enough to be worth a hash map.
class EntryNames {
 public:
  // The start of the previous entry named `name`, now replaced by `start`.
  std::optional<std::uint32_t> replace(StringIndex name, std::uint32_t start);

 private:
  static constexpr std::size_t LIST_LIMIT = 16;
  std::vector<std::pair<StringIndex, std::uint32_t>> list_;
  std::unordered_map<std::uint32_t, std::uint32_t> map_;
};

// Appends to `entries` one entry per direct Attribute child of `parent`
// (none without a parent) other than `except`, stably sorted by name bytes
// among themselves. `kind_text` names the dictionary in messages
// ("attribute", "property", "inherent attribute"). Repeated names are all
// kept: the later ones hold an invalid value that refers to their duplicate
// diagnostic. With `names`, a name repeated from an earlier dictionary that
// shared it counts as repeated too.
void lower_dictionary(std::optional<representation::NodeId> parent, const DictionarySource& from,
                      std::string_view kind_text, Document& document,
                      std::vector<NamedEntry>& entries, EntryNames* names = nullptr,
                      std::optional<representation::NodeId> except = std::nullopt);

// Stably sorts entries by the bytes of their names.
void sort_entries_by_name(const Document& document, std::span<NamedEntry> entries);

}  // namespace kavrel::semantic::values::attributes
