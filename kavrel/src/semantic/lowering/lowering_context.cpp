#include "semantic/lowering/lowering_context.hpp"

#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_cache.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"

namespace kavrel::semantic::lowering {

std::optional<std::uint32_t> BlockLabels::position(std::uint64_t hash, std::uint32_t region,
                                                   std::string_view label) const {
  return index_.find(hash, [&](std::uint32_t at) {
    return entries_[at].region == region && entries_[at].label == label;
  });
}

bool BlockLabels::define(std::uint32_t region, std::string_view label, std::uint32_t block) {
  const std::uint64_t hash = values::hash_spelling(label) ^ (region * 0x9E3779B97F4A7C15ull);
  if (const auto at = position(hash, region, label)) {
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
                                 Stamps stamps_, const SyntaxCollection& syntax_)
    : tree(tree_),
      source(source_),
      registry(registry_),
      document(document_),
      stamps(stamps_),
      syntax(syntax_),
      source_text(source_.bytes(), tree_.tokens()) {
  caches.alias_expansion = values::AliasExpansionBudget::for_input(source.length());
  operation_ranges.reserve(syntax.operations.size());
  const source::TextRange none{source.length(), source.length()};
  for (const std::optional<source::TextRange>& found : syntax.operation_ranges) {
    operation_ranges.push_back(within_source(found).value_or(none));
  }
}

std::optional<source::TextRange> LoweringContext::range(representation::NodeId node) const {
  const auto found = tree.text_range(node);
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

void LoweringContext::report_store_error(const StoreError& error, source::TextRange at) {
  values::push_diagnostic(document, SemanticDiagnosticKind::ResourceLimit, at, to_string(error));
}

}  // namespace kavrel::semantic::lowering
