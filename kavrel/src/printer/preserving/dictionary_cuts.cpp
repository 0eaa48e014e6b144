#include "printer/preserving/dictionary_cuts.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "printer/preserving/clause_dictionary.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

// The names of the entries both dictionaries write.
std::unordered_set<std::string_view> written_names(const WrittenDictionaries& written) {
  std::unordered_set<std::string_view> names;
  for (const auto* dictionary : {&written.own, &written.clause}) {
    if (*dictionary) {
      for (const WrittenEntry& entry : (*dictionary)->entries) {
        names.insert(entry.name);
      }
    }
  }
  return names;
}

// The written entries of both dictionaries, each matched at most once to
// an attribute of the operation: the entries of one name in the order of
// the own dictionary's text, then the clause's.
class EntryMatch {
 public:
  EntryMatch(const WrittenDictionaries& written, DictionaryRewrites& rewrites) {
    add(written.own, rewrites.own);
    add(written.clause, rewrites.clause);
    // Each slot linked to the next one of its name, the first of each
    // name found by it.
    next_of_name_.assign(slots_.size(), NONE);
    for (std::size_t i = slots_.size(); i-- > 0;) {
      const auto [head, fresh] = first_of_name_.try_emplace(slots_[i].entry->name, i);
      if (!fresh) {
        next_of_name_[i] = head->second;
        head->second = i;
      }
    }
  }

  // The first written entry of that name not yet matched, now matched:
  // its fate, or none.
  EntryFate* match(std::string_view name) {
    const auto head = first_of_name_.find(name);
    if (head == first_of_name_.end() || head->second == NONE) {
      return nullptr;
    }
    Slot& slot = slots_[head->second];
    slot.used = true;
    head->second = next_of_name_[head->second];
    return slot.fate;
  }

  // Marks each entry no attribute matched as removed; false when one of
  // them is not an attribute an edit removed (`edited` holds the names of
  // the edited attributes).
  bool remove_rest(const std::unordered_set<std::string_view>& edited) const {
    for (const Slot& slot : slots_) {
      if (slot.used) {
        continue;
      }
      if (!edited.contains(slot.entry->name)) {
        return false;
      }
      slot.fate->removed = true;
    }
    return true;
  }

 private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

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
  std::vector<std::size_t> next_of_name_;
  std::unordered_map<std::string_view, std::size_t> first_of_name_;
};

// Where new entries go among the entries of one written dictionary: in
// sorted place where they are written sorted by name, as MLIR prints
// them; else after the last.
class Placement {
 public:
  Placement(const std::optional<WrittenDictionary>& written, const DictionaryRewrite& rewrite)
      : written_(written),
        sorted_(written && std::ranges::is_sorted(written->entries, {}, &WrittenEntry::name)) {
    if (!sorted_) {
      return;
    }
    // The first entry kept at or after each index.
    next_kept_.assign(written->entries.size() + 1, written->entries.size());
    for (std::size_t i = written->entries.size(); i-- > 0;) {
      next_kept_[i] = rewrite.entries[i].removed ? next_kept_[i + 1] : i;
    }
  }

  // Before the first entry kept whose name sorts after `name`; none for
  // after the last.
  std::optional<std::size_t> place(std::string_view name) const {
    if (!sorted_) {
      return std::nullopt;
    }
    const auto& entries = written_->entries;
    const auto after = std::ranges::upper_bound(entries, name, {}, &WrittenEntry::name);
    const std::size_t kept = next_kept_[static_cast<std::size_t>(after - entries.begin())];
    return kept < entries.size() ? std::optional(kept) : std::nullopt;
  }

 private:
  const std::optional<WrittenDictionary>& written_;
  bool sorted_;
  std::vector<std::size_t> next_kept_;
};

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
  // written elsewhere in its text, which stays as it is.
  const std::unordered_set<std::string_view> written_name = written_names(written);
  std::unordered_set<semantic::StringIndex> edited_index;
  std::unordered_set<std::string_view> edited_name;
  for (const semantic::EditedAttribute& e : edited) {
    const auto name = document.string(e.name);
    if (!name || (e.carried && !written_name.contains(*name))) {
      return std::nullopt;
    }
    edited_index.insert(e.name);
    edited_name.insert(*name);
  }
  DictionaryRewrites rewrites;
  EntryMatch match(written, rewrites);
  std::vector<std::pair<std::string_view, semantic::NamedEntry>> fresh;
  for (const semantic::NamedEntry& entry : *attributes) {
    const auto name = document.string(entry.name);
    if (!name) {
      return std::nullopt;
    }
    const bool changed = edited_index.contains(entry.name);
    if (EntryFate* fate = match.match(*name)) {
      if (changed) {
        fate->fresh = entry;
      }
    } else if (changed) {
      fresh.emplace_back(*name, entry);
    }
  }
  if (!match.remove_rest(edited_name)) {
    return std::nullopt;
  }
  const Placement own(written.own, rewrites.own);
  const Placement clause(written.clause, rewrites.clause);
  for (const auto& [name, entry] : fresh) {
    const bool in_clause = written.clause && belongs_in_clause(name);
    DictionaryRewrite& rewrite = in_clause ? rewrites.clause : rewrites.own;
    rewrite.added.push_back({(in_clause ? clause : own).place(name), entry});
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
