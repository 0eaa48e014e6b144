#include "printer/preserving/dictionary_cuts.hpp"

#include <algorithm>
#include <string>

#include "printer/preserving/clause_dictionary.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

// Whether the entry changed: its name was edited, and it does not hold
// the value it held before the first edit (values are interned, so one set
// to another value and back, or removed and set again as it was, holds
// the same id and keeps its text).
bool changes(std::span<const semantic::EditedAttribute> edited, const semantic::NamedEntry& entry) {
  const auto found = std::ranges::find(edited, entry.name, &semantic::EditedAttribute::name);
  return found != edited.end() && !(found->carried && found->held == entry.attribute);
}

// Whether the operation holds the attribute an edit named as it did before
// the edits.
bool holds_as_before(std::span<const semantic::NamedEntry> attributes,
                     const semantic::EditedAttribute& edited) {
  const auto found = std::ranges::find(attributes, edited.name, &semantic::NamedEntry::name);
  return edited.carried && found != attributes.end() && found->attribute == edited.held;
}

// Whether an entry is written under the name.
bool writes(const std::optional<WrittenDictionary>& written, std::string_view name) {
  return written && std::ranges::find(written->entries, name, &WrittenEntry::name) !=
                        written->entries.end();
}

// The written entries of both dictionaries, each matched at most once to
// an attribute of the operation.
class EntryMatch {
 public:
  EntryMatch(const WrittenDictionaries& written, DictionaryRewrites& rewrites) {
    add(written.own, rewrites.own);
    add(written.clause, rewrites.clause);
  }

  // The first written entry of that name not yet matched, now matched:
  // its fate, or none.
  EntryFate* match(std::string_view name) {
    for (Slot& slot : slots_) {
      if (!slot.used && slot.entry->name == name) {
        slot.used = true;
        return slot.fate;
      }
    }
    return nullptr;
  }

  // Marks each entry no attribute matched as removed; false when one of
  // them is not an attribute an edit removed.
  bool remove_rest(const semantic::Document& document,
                   std::span<const semantic::EditedAttribute> edited) const {
    for (const Slot& slot : slots_) {
      if (slot.used) {
        continue;
      }
      const bool removed = std::ranges::any_of(edited, [&](const semantic::EditedAttribute& e) {
        return document.string(e.name) == slot.entry->name;
      });
      if (!removed) {
        return false;
      }
      slot.fate->removed = true;
    }
    return true;
  }

 private:
  struct Slot {
    const WrittenEntry* entry;
    EntryFate* fate;
    bool used = false;
  };

  void add(const std::optional<WrittenDictionary>& written, DictionaryRewrite& rewrite) {
    if (!written) {
      return;
    }
    rewrite.entries.resize(written->entries.size());
    for (std::size_t i = 0; i < written->entries.size(); ++i) {
      slots_.push_back({&written->entries[i], &rewrite.entries[i]});
    }
  }

  std::vector<Slot> slots_;
};

// Where a new entry goes among the written ones: in sorted place where
// they are written sorted by name, as MLIR prints them; else after the
// last.
std::optional<std::size_t> place_among(const std::optional<WrittenDictionary>& written,
                                       const DictionaryRewrite& rewrite, std::string_view name) {
  if (!written || !std::ranges::is_sorted(written->entries, {}, &WrittenEntry::name)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < written->entries.size(); ++i) {
    if (!rewrite.entries[i].removed && written->entries[i].name > name) {
      return i;
    }
  }
  return std::nullopt;
}

// The range a changed dictionary's cut takes: the whole dictionary where
// it ends up empty and taking it out loses no comment or blank line, else
// its braces and what they hold.
source::TextRange cut_range(std::string_view source, const WrittenDictionary& written,
                            const DictionaryRewrite& rewrite) {
  return empties(rewrite) && !holds_layout(source, written) ? written.whole : written.text;
}

}  // namespace

WrittenDictionaries written_dictionaries(const semantic::Document& document,
                                         representation::NodeId operation, std::string_view name) {
  return {written_dictionary(document, operation),
          written_clause_dictionary(document, operation, name)};
}

std::optional<DictionaryRewrites> dictionary_rewrites(
    const semantic::Document& document, const semantic::Operation& record,
    const WrittenDictionaries& written, std::span<const semantic::EditedAttribute> edited) {
  const auto attributes = document.named_entry_pool.list(record.attributes);
  if (!attributes) {
    return std::nullopt;
  }
  // An attribute the operation carried that no dictionary writes is
  // written elsewhere in its text, which stays as it is: true only while
  // the attribute holds its value as before.
  for (const semantic::EditedAttribute& e : edited) {
    const auto name = document.string(e.name);
    if (!name || (e.carried && !writes(written.own, *name) && !writes(written.clause, *name) &&
                  !holds_as_before(*attributes, e))) {
      return std::nullopt;
    }
  }
  DictionaryRewrites rewrites;
  EntryMatch match(written, rewrites);
  std::vector<std::pair<std::string_view, semantic::NamedEntry>> fresh;
  for (const semantic::NamedEntry& entry : *attributes) {
    const auto name = document.string(entry.name);
    if (!name) {
      return std::nullopt;
    }
    const bool changed = changes(edited, entry);
    if (EntryFate* fate = match.match(*name)) {
      if (changed) {
        fate->fresh = entry;
      }
    } else if (changed) {
      fresh.emplace_back(*name, entry);
    }
  }
  if (!match.remove_rest(document, edited)) {
    return std::nullopt;
  }
  for (const auto& [name, entry] : fresh) {
    const bool in_clause = written.clause && belongs_in_clause(name);
    const auto& target = in_clause ? written.clause : written.own;
    DictionaryRewrite& rewrite = in_clause ? rewrites.clause : rewrites.own;
    rewrite.added.push_back({place_among(target, rewrite, name), entry});
  }
  return rewrites;
}

std::optional<std::vector<PreservingReplacement>> dictionary_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::EditedAttribute> edited) {
  const semantic::Operation* record = document.operation(operation);
  const auto node = record == nullptr || document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  const auto name = record == nullptr ? std::nullopt : document.string(record->name);
  if (!node || !name || !document.retained_source) {
    return std::nullopt;
  }
  const std::string_view source = document.retained_source->text();
  const WrittenDictionaries written = written_dictionaries(document, *node, *name);
  const auto rewrites = dictionary_rewrites(document, *record, written, edited);
  if (!rewrites) {
    return std::nullopt;
  }
  std::vector<PreservingReplacement> cuts;
  for (const auto& [dictionary, rewrite, position] :
       {std::tuple(&written.own, &rewrites->own, OWN_DICTIONARY),
        std::tuple(&written.clause, &rewrites->clause, CLAUSE_DICTIONARY)}) {
    if (!*dictionary || unchanged(*rewrite)) {
      continue;
    }
    // A dictionary whose text does not rewrite leaves the operation to be
    // written anew.
    if (!rewritten_dictionary(source, **dictionary, *rewrite)) {
      return std::nullopt;
    }
    const source::TextRange cut = cut_range(source, **dictionary, *rewrite);
    cuts.push_back({Kind::AttributeDictionary, cut.start, cut.end, operation, position, false});
  }
  if (written.own || rewrites->own.added.empty()) {
    return cuts;
  }
  const auto place = dictionary_place(document, *node, *name);
  if (!place) {
    return std::nullopt;
  }
  cuts.push_back({Kind::AttributeInsertion, place->after.start, place->after.end, operation,
                  place->keyword ? INSERTS_KEYWORD : 0, false});
  return cuts;
}

}  // namespace kavrel::printer
