#include "printer/preserving/dictionary_cuts.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "printer/preserving/callee_cuts.hpp"
#include "printer/preserving/clause_dictionary.hpp"
#include "printer/preserving/header_parts.hpp"
#include "printer/preserving/stated_dictionary.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

// Up to this many names are scanned; past it they are sorted once and
// found by binary search, so that an operation whose dictionary has
// thousands of entries costs n log n rather than n^2.
constexpr std::size_t SCANNED_NAMES = 16;

// Names sorted once, for binary search.
template <typename Name>
std::vector<Name> sorted(std::vector<Name> names) {
  std::ranges::sort(names);
  return names;
}

// The names of the entries both dictionaries write.
class WrittenNames {
 public:
  explicit WrittenNames(const WrittenDictionaries& written) : written_(written) {
    const auto count = [](const std::optional<WrittenDictionary>& dictionary) {
      return dictionary ? dictionary->entries.size() : 0;
    };
    if (count(written.own) + count(written.clause) <= SCANNED_NAMES) {
      return;
    }
    std::vector<std::string_view> names;
    for (const auto* dictionary : {&written.own, &written.clause}) {
      if (*dictionary) {
        for (const WrittenEntry& entry : (*dictionary)->entries) {
          names.push_back(entry.name);
        }
      }
    }
    sorted_ = sorted(std::move(names));
  }

  bool contains(std::string_view name) const {
    if (!sorted_.empty()) {
      return std::ranges::binary_search(sorted_, name);
    }
    const auto writes = [&](const std::optional<WrittenDictionary>& dictionary) {
      return dictionary && std::ranges::find(dictionary->entries, name, &WrittenEntry::name) !=
                               dictionary->entries.end();
    };
    return writes(written_.own) || writes(written_.clause);
  }

 private:
  const WrittenDictionaries& written_;
  // Empty while the names are few enough to scan.
  std::vector<std::string_view> sorted_;
};

// The attributes that edits changed, by name and by string.
class EditedNames {
 public:
  EditedNames(const semantic::Document& document,
              std::span<const semantic::EditedAttribute> edited)
      : document_(document), edited_(edited) {
    if (edited.size() <= SCANNED_NAMES) {
      return;
    }
    by_index_.assign(edited.begin(), edited.end());
    // Stable: the first mark of a name is the one that saw the source.
    std::ranges::stable_sort(by_index_, {}, &semantic::EditedAttribute::name);
    std::vector<std::string_view> names;
    for (const semantic::EditedAttribute& e : edited) {
      names.push_back(document.string(e.name).value_or(std::string_view()));
    }
    names_ = sorted(std::move(names));
  }

  // The mark of the name; null when no edit changed it.
  const semantic::EditedAttribute* find(semantic::StringIndex name) const {
    if (by_index_.empty()) {
      const auto found = std::ranges::find(edited_, name, &semantic::EditedAttribute::name);
      return found == edited_.end() ? nullptr : &*found;
    }
    const auto found =
        std::ranges::lower_bound(by_index_, name, {}, &semantic::EditedAttribute::name);
    return found == by_index_.end() || found->name != name ? nullptr : &*found;
  }
  // Every edited name resolves (dictionary_rewrites checks it first).
  bool contains(std::string_view name) const {
    return names_.empty() ? std::ranges::any_of(edited_,
                                                [&](const semantic::EditedAttribute& e) {
                                                  return document_.string(e.name) == name;
                                                })
                          : std::ranges::binary_search(names_, name);
  }

 private:
  const semantic::Document& document_;
  std::span<const semantic::EditedAttribute> edited_;
  // Empty while the names are few enough to scan.
  std::vector<semantic::EditedAttribute> by_index_;
  std::vector<std::string_view> names_;
};

// Whether the entry changed: its name was edited, and it does not hold
// the value it held before the first edit (values are interned, so one set
// to another value and back, or removed and set again as it was, holds
// the same id and keeps its text).
bool changes(const EditedNames& edited, const semantic::NamedEntry& entry) {
  const semantic::EditedAttribute* found = edited.find(entry.name);
  return found != nullptr && !(found->carried && found->held == entry.attribute);
}

// The operation's attributes by name, for the edited names that no
// dictionary writes.
class HeldValues {
 public:
  explicit HeldValues(std::span<const semantic::NamedEntry> attributes)
      : attributes_(attributes) {
    if (attributes.size() > SCANNED_NAMES) {
      by_name_.assign(attributes.begin(), attributes.end());
      std::ranges::stable_sort(by_name_, {}, &semantic::NamedEntry::name);
    }
  }

  // Whether the operation holds the attribute an edit named as it did
  // before the edits.
  bool holds_as_before(const semantic::EditedAttribute& edited) const {
    const semantic::NamedEntry* found = nullptr;
    if (by_name_.empty()) {
      const auto at = std::ranges::find(attributes_, edited.name, &semantic::NamedEntry::name);
      found = at == attributes_.end() ? nullptr : &*at;
    } else {
      const auto at = std::ranges::lower_bound(by_name_, edited.name, {}, &semantic::NamedEntry::name);
      found = at == by_name_.end() || at->name != edited.name ? nullptr : &*at;
    }
    return edited.carried && found != nullptr && found->attribute == edited.held;
  }

 private:
  std::span<const semantic::NamedEntry> attributes_;
  // Empty while the entries are few enough to scan.
  std::vector<semantic::NamedEntry> by_name_;
};

// The written entries of both dictionaries, each matched at most once to
// an attribute of the operation: the first of a name not yet matched, in
// the order of the own dictionary's text, then the clause's.
class EntryMatch {
 public:
  EntryMatch(const WrittenDictionaries& written, DictionaryRewrites& rewrites) {
    add(written.own, rewrites.own);
    add(written.clause, rewrites.clause);
    if (slots_.size() <= SCANNED_NAMES) {
      return;
    }
    // The slots by name, each name's in their order; each run of one name
    // keeps at its start where its first slot not yet matched stands.
    order_.resize(slots_.size());
    next_unused_.resize(slots_.size());
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      order_[i] = i;
      next_unused_[i] = i;
    }
    std::ranges::stable_sort(order_, {}, [&](std::size_t i) { return name_of(i); });
  }

  // The first written entry of that name not yet matched, now matched:
  // its fate, or none.
  EntryFate* match(std::string_view name) {
    Slot* slot = order_.empty() ? scanned(name) : sorted(name);
    if (slot == nullptr) {
      return nullptr;
    }
    slot->used = true;
    return slot->fate;
  }

  // Marks each entry no attribute matched as removed; false when one of
  // them is not an attribute an edit removed (`edited` holds the names of
  // the edited attributes).
  bool remove_rest(const EditedNames& edited) const {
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

  std::string_view name_of(std::size_t slot) const { return slots_[slot].entry->name; }

  Slot* scanned(std::string_view name) {
    for (Slot& slot : slots_) {
      if (!slot.used && slot.entry->name == name) {
        return &slot;
      }
    }
    return nullptr;
  }

  Slot* sorted(std::string_view name) {
    const auto run = std::ranges::lower_bound(order_, name, {},
                                              [&](std::size_t i) { return name_of(i); });
    if (run == order_.end() || name_of(*run) != name) {
      return nullptr;
    }
    std::size_t& next = next_unused_[static_cast<std::size_t>(run - order_.begin())];
    if (next == order_.size() || name_of(order_[next]) != name) {
      return nullptr;
    }
    return &slots_[order_[next++]];
  }

  std::vector<Slot> slots_;
  // Empty for the few slots that are scanned.
  std::vector<std::size_t> order_;
  std::vector<std::size_t> next_unused_;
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
  const bool custom = document.syntax_tree != nullptr &&
                      document.syntax_tree->node(operation).kind ==
                          representation::SyntaxKind::DialectOperation;
  return {written_dictionary(document, operation),
          written_clause_dictionary(document, operation, name),
          custom ? header_names(name) : std::span<const std::string_view>()};
}

std::optional<DictionaryRewrites> dictionary_rewrites(
    const semantic::Document& document, const semantic::Operation& record,
    const WrittenDictionaries& written, std::span<const semantic::EditedAttribute> edited) {
  auto attributes = document.named_entry_pool.list(record.attributes);
  // The callee a call writes as its leading symbol is the callee cut's.
  const std::vector<semantic::EditedAttribute> own_edits =
      without_written_callee(document, record, edited);
  edited = own_edits;
  // A custom header's dictionary states the properties too; the edits of
  // what the header writes outside it, where it does not write them, are
  // the header's cuts' to write: left out here.
  std::optional<StatedDictionary> stated;
  if (!written.header.empty()) {
    const WrittenNames written_names(written);
    stated = stated_dictionary(document, record, edited);
    if (!stated) {
      return std::nullopt;
    }
    std::erase_if(stated->edited, [&](const semantic::EditedAttribute& e) {
      const auto name = document.string(e.name);
      return is_header_part(written.header, name) && !written_names.contains(*name);
    });
    attributes = stated->entries;
    edited = stated->edited;
  }
  if (!attributes) {
    return std::nullopt;
  }
  return entry_rewrites(document, *attributes, written, edited);
}

std::optional<DictionaryRewrites> entry_rewrites(
    const semantic::Document& document, std::span<const semantic::NamedEntry> attributes,
    const WrittenDictionaries& written, std::span<const semantic::EditedAttribute> edited) {
  // An attribute the operation carried that no dictionary writes is
  // written elsewhere in its text, which stays as it is: true only while
  // the attribute holds its value as before.
  const WrittenNames written_names(written);
  const HeldValues held_values(attributes);
  for (const semantic::EditedAttribute& e : edited) {
    const auto name = document.string(e.name);
    if (!name || (e.carried && !written_names.contains(*name) && !held_values.holds_as_before(e))) {
      return std::nullopt;
    }
  }
  const EditedNames edited_names(document, edited);
  DictionaryRewrites rewrites;
  EntryMatch match(written, rewrites);
  std::vector<std::pair<std::string_view, semantic::NamedEntry>> fresh;
  for (const semantic::NamedEntry& entry : attributes) {
    const auto name = document.string(entry.name);
    if (!name) {
      return std::nullopt;
    }
    const bool changed = changes(edited_names, entry);
    if (EntryFate* fate = match.match(*name)) {
      if (changed) {
        fate->fresh = entry;
      }
    } else if (changed) {
      fresh.emplace_back(*name, entry);
    }
  }
  if (!match.remove_rest(edited_names)) {
    return std::nullopt;
  }
  if (fresh.empty()) {
    return rewrites;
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
  // A callee that changed needs the callee's cut beside these.
  if (without_written_callee(document, *record, edited).size() != edited.size()) {
    return std::nullopt;
  }
  const WrittenDictionaries written = written_dictionaries(document, *node, *name);
  // A header part that changed needs the header's cuts beside these.
  if (!written.header.empty()) {
    const WrittenNames written_names(written);
    if (std::ranges::any_of(edited, [&](const semantic::EditedAttribute& e) {
          const auto part = document.string(e.name);
          return is_header_part(written.header, part) && !written_names.contains(*part);
        })) {
      return std::nullopt;
    }
  }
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
  const auto place = dictionary_place(document, *node, *name, record->custom_shape);
  if (!place) {
    return std::nullopt;
  }
  cuts.push_back({Kind::AttributeInsertion, place->after.start, place->after.end, operation,
                  place->keyword ? INSERTS_KEYWORD : 0, false});
  return cuts;
}

}  // namespace kavrel::printer
