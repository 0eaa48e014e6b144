#include "printer/preserving/dictionary_cuts.hpp"

#include <algorithm>

#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"

namespace kavrel::printer {

namespace {

using Kind = PreservingReplacement::Kind;

bool is_edited(std::span<const semantic::EditedAttribute> edited, semantic::StringIndex name) {
  return std::ranges::find(edited, name, &semantic::EditedAttribute::name) != edited.end();
}

// Whether an entry is written under the name.
bool writes(std::span<const WrittenEntry> written, std::string_view name) {
  return std::ranges::find(written, name, &WrittenEntry::name) != written.end();
}

// Whether every entry the text writes is one the pieces keep or one whose
// attribute an edit removed.
bool rest_removed(const semantic::Document& document, std::span<const WrittenEntry> written,
                  const std::vector<bool>& used, std::span<const semantic::EditedAttribute> edited) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    const bool removed = std::ranges::any_of(edited, [&](const semantic::EditedAttribute& e) {
      return document.string(e.name) == written[i].name;
    });
    if (!used[i] && !removed) {
      return false;
    }
  }
  return true;
}

// Whether the pieces write the text's dictionary as it stands.
bool unchanged(const std::vector<DictionaryPiece>& pieces, std::size_t written) {
  return pieces.size() == written && std::ranges::all_of(pieces, [](const DictionaryPiece& p) {
           return p.written && !p.fresh;
         });
}

}  // namespace

std::optional<std::vector<DictionaryPiece>> dictionary_pieces(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const WrittenEntry> written, std::span<const semantic::EditedAttribute> edited) {
  const auto attributes = document.named_entry_pool.list(record.attributes);
  if (!attributes) {
    return std::nullopt;
  }
  // An attribute the operation carried that the dictionary does not write
  // is written elsewhere in its text, which stays as it is.
  for (const semantic::EditedAttribute& e : edited) {
    const auto name = document.string(e.name);
    if (!name || (e.carried && !writes(written, *name))) {
      return std::nullopt;
    }
  }
  std::vector<DictionaryPiece> pieces;
  std::vector<bool> used(written.size(), false);
  for (const semantic::NamedEntry& entry : *attributes) {
    const auto name = document.string(entry.name);
    if (!name) {
      return std::nullopt;
    }
    const bool changed = is_edited(edited, entry.name);
    const auto at = std::ranges::find_if(written, [&](const WrittenEntry& w) {
      return w.name == *name && !used[static_cast<std::size_t>(&w - written.data())];
    });
    if (at != written.end()) {
      const auto index = static_cast<std::size_t>(at - written.begin());
      used[index] = true;
      pieces.push_back({index, changed ? std::optional(entry) : std::nullopt});
    } else if (changed) {
      pieces.push_back({std::nullopt, entry});
    }
  }
  if (!rest_removed(document, written, used, edited)) {
    return std::nullopt;
  }
  return pieces;
}

std::optional<std::vector<PreservingReplacement>> dictionary_cuts(
    const semantic::Document& document, const semantic::OperationId& operation,
    source::TextRange range, std::span<const semantic::EditedAttribute> edited) {
  const semantic::Operation* record = document.operation(operation);
  const auto node = record == nullptr || document.syntax_tree == nullptr
                        ? std::nullopt
                        : find_operation_node(*document.syntax_tree, range);
  const auto name = record == nullptr ? std::nullopt : document.string(record->name);
  if (!node || !name) {
    return std::nullopt;
  }
  const auto written = written_dictionary(document, *node);
  const std::span<const WrittenEntry> entries =
      written ? std::span<const WrittenEntry>(written->entries) : std::span<const WrittenEntry>();
  const auto pieces = dictionary_pieces(document, *record, entries, edited);
  if (!pieces) {
    return std::nullopt;
  }
  std::vector<PreservingReplacement> cuts;
  if (written) {
    if (!unchanged(*pieces, entries.size())) {
      const source::TextRange cut = pieces->empty() ? written->whole : written->text;
      cuts.push_back({Kind::AttributeDictionary, cut.start, cut.end, operation, 0, false});
    }
    return cuts;
  }
  if (pieces->empty()) {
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
