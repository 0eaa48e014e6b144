/*
 * Gives the lowering steps their shared lookups: block labels resolved per region, node ranges
 * checked against the source, and types, strings and locations interned into the document. The
 * label table and the location table each pair a list with a hash index holding positions in it,
 * so a hit is confirmed against the stored entry. A string or location the document cannot store
 * becomes a ResourceLimit diagnostic and an empty result, so the caller can go on.
 */
#include "semantic/lowering/lowering_context.hpp"

#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_cache.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/values/value_depth.hpp"

namespace kavrel::semantic::lowering {

std::optional<std::uint32_t> BlockLabels::position(std::uint64_t hash, std::uint32_t region,
                                                   std::string_view label) const {
  // Different pairs may share a hash, so region and label are compared as well.
  return index_.find(hash, [&](std::uint32_t at) {
    return entries_[at].region == region && entries_[at].label == label;
  });
}

bool BlockLabels::define(std::uint32_t region, std::string_view label, std::uint32_t block) {
  // Mixing in the region spreads a label such as `^bb0`, which many regions may use, over
  // different hashes. find() must mix it in the same way, or its lookups miss.
  const std::uint64_t hash = values::hash_spelling(label) ^ (region * 0x9E3779B97F4A7C15ull);
  if (const auto at = position(hash, region, label)) {
    // The entry stays, marked, so a third definition is refused too and find() keeps giving none.
    entries_[*at].block = NO_INDEX;
    return false;
  }
  index_.reserve_one_more();
  entries_.push_back({region, block, std::string(label)});
  index_.insert(hash, static_cast<std::uint32_t>(entries_.size() - 1));
  return true;
}

std::optional<std::uint32_t> BlockLabels::find(std::uint32_t region, std::string_view label) const {
  const std::uint64_t hash = values::hash_spelling(label) ^ (region * 0x9E3779B97F4A7C15ull);
  const auto at = position(hash, region, label);
  if (!at || entries_[*at].block == NO_INDEX) {
    return std::nullopt;
  }
  return entries_[*at].block;
}

LoweringContext::LoweringContext(const representation::SyntaxTree& tree_,
                                 const source::Source& source_,
                                 const dialect::DialectRegistry& registry_, Document& document_,
                                 Stamps stamps_, const SyntaxCollection& syntax_,
                                 std::span<const parser::ParseDiagnostic> parse_diagnostics)
    : tree(tree_),
      source(source_),
      registry(registry_),
      document(document_),
      stamps(stamps_),
      syntax(syntax_),
      source_text(source_.bytes(), tree_.tokens()),
      parse_refusals(parse_diagnostics) {
  caches.alias_expansion = values::AliasExpansionBudget::for_input(source.length());
  operation_ranges.reserve(syntax.operations.size());
  // An operation without tokens, or one ending past the source, gets an empty range at the end:
  // [100, 100) for a source of 100 bytes. Each operation index thus has a range to report at.
  const source::TextRange none{source.length(), source.length()};
  for (const std::optional<source::TextRange>& found : syntax.operation_ranges) {
    operation_ranges.push_back(within_source(found).value_or(none));
  }
}

std::optional<source::TextRange> LoweringContext::range(representation::NodeId node) const {
  const auto found = tree.text_range(node);
  // An end past the source counts as no range, so callers can slice the text without checking
  // again.
  if (!found || found->end > source.length()) {
    return std::nullopt;
  }
  return found;
}

source::TextRange LoweringContext::operation_range(std::uint32_t operation) const {
  return operation_ranges[operation];
}

TypeId LoweringContext::intern_type(std::string_view spelling, source::TextRange at) {
  return values::types::intern_type(spelling, at, type_aliases, attribute_aliases, stamps.type,
                                    document, &caches);
}

std::optional<StringIndex> LoweringContext::intern_string(std::string_view text_to_intern,
                                                          source::TextRange at) {
  auto index = document.intern_string(text_to_intern);
  if (!index) {
    report_store_error(index.error(), at);
    return std::nullopt;
  }
  return *index;
}

std::optional<LocationId> LoweringContext::intern_location(source::TextRange at) {
  const std::string_view written = text(at);
  values::AliasExpansionState state(document.alias_expansion_limit);
  state.caches = &caches;
  LocationValue value = values::locations::lower_location_value(written, at, type_aliases,
                                                                attribute_aliases, state, document);
  // Equal locations share one entry of the location table.
  const auto hash = values::hash_within_depth(value);
  // The hash is taken before the value is moved into the table. A value without one skips the
  // lookup and the index, and is stored as an entry of its own.
  if (hash) {
    const auto found = location_index.find(
        *hash, [&](std::uint32_t entry) { return document.location_table[entry] == value; });
    if (found) {
      return LocationId{document.identity_value, LocationIndex(*found)};
    }
  }
  auto pushed = document.push_location(std::move(value), written);
  if (!pushed) {
    report_store_error(pushed.error(), at);
    return std::nullopt;
  }
  if (hash) {
    location_index.reserve_one_more();
    // The index keeps the position of the entry just pushed, which the lookup above uses to read
    // location_table.
    location_index.insert(*hash, pushed->index.value());
  }
  return *pushed;
}

void LoweringContext::report_store_error(const StoreError& error, source::TextRange at) {
  values::push_diagnostic(document, SemanticDiagnosticKind::ResourceLimit, at, to_string(error));
}

}  // namespace kavrel::semantic::lowering
