#pragma once
// Lowering one top-level spelling and interning its value, as the lowering
// driver and the editor do for types and attributes.

#include <cstdint>
#include <string_view>
#include <utility>

#include "semantic/document.hpp"
#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/lowering/values/lowering_caches.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values {

// Lowers `spelling` through `lower(state)` with a fresh expansion state
// (the document's alias expansion limit) and interns the value through
// `intern(value, trimmed spelling)`. With caches, `known` (the cache of the
// family) answers a spelling that once lowered cleanly, and a clean
// spelling is remembered there. A table that can hold no more entries gives
// a ResourceLimit diagnostic and a handle past the table's end.
template <typename Id, typename Lower, typename Intern>
Id intern_spelling(std::string_view spelling, source::TextRange range, std::uint32_t stamp,
                   Document& document, LoweringCaches* caches, SpellingCache<Id>* known,
                   Lower&& lower, Intern&& intern) {
  const std::uint64_t hash = known != nullptr ? hash_spelling(spelling) : 0;
  if (known != nullptr) {
    if (const auto id = known->find(hash, spelling)) {
      return *id;
    }
  }
  const std::size_t diagnostics_before = document.diagnostics.size();
  AliasExpansionState state(document.alias_expansion_limit);
  state.caches = caches;
  auto id = intern(lower(state), trim(spelling));
  if (!id) {
    push_diagnostic(document, SemanticDiagnosticKind::ResourceLimit, range, to_string(id.error()));
    return Id{document.identity_value, typename Id::Index(MAX_STORE_ENTRIES), stamp};
  }
  // A reading may refer to a finding reported before instead of adding one.
  if (known != nullptr && document.diagnostics.size() == diagnostics_before &&
      state.reported.empty() && state.deepest_level() <= MAX_CACHED_LEVEL) {
    known->remember(hash, spelling, *id);
  }
  return *id;
}

}  // namespace kavrel::semantic::values
