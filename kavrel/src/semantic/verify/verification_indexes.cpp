/*
 * Gives a verification pointers to current analysis indexes, preferably those in the document's
 * caches. The constructor refreshes the caches, takes a read guard and checks again that what it
 * reads is current; the pointers into the caches hold only as long as that guard. If the check
 * fails, it drops the guard and uses a dominance index of its own, without symbols.
 */
#include "semantic/verify/verification_indexes.hpp"

#include <cstdint>
#include <utility>

namespace kavrel::semantic {
namespace {

// Makes the cached dominance index current for the document's revision
// and the registry, as Document::dominates does; the caller holds the
// registry query lock, so no other thread builds one meanwhile.
void ensure_dominance_index(const Document& document, const dialect::DialectRegistry& registry,
                            std::uint64_t registry_identity) {
  {
    // The inner scope ends this read borrow before write() is called below; still holding it there
    // would make the thread wait on itself.
    const auto read = document.analysis.borrow();
    const std::optional<DominanceIndex>& cached = read.caches().dominance;
    if (cached && cached->revision == document.revision && cached->registry == registry_identity) {
      return;
    }
  }
  DominanceIndex built = document.build_dominance_index(registry);
  document.analysis.write().caches().dominance = std::move(built);
}

}  // namespace

VerificationIndexes::VerificationIndexes(const Document& document,
                                         const dialect::DialectRegistry& registry,
                                         bool with_symbols) {
  // Symbols are keyed to the baseline registry but dominance to the caller's, so the two
  // identities compared below can differ.
  const dialect::DialectRegistry& baseline = dialect::DialectRegistry::baseline();
  const std::uint64_t registry_identity = registry.content_identity();
  {
    const auto held = document.analysis.lock_registry_queries();
    if (with_symbols) {
      document.ensure_symbol_index(baseline, held);
    }
    ensure_dominance_index(document, registry, registry_identity);
    read_.emplace(document.analysis);
  }
  const AnalysisCaches& caches = read_->caches();
  const bool dominance_current = caches.dominance &&
                                 caches.dominance->revision == document.revision &&
                                 caches.dominance->registry == registry_identity;
  const bool symbols_current =
      !with_symbols || (caches.symbols && caches.symbols->revision == document.revision &&
                        caches.symbols->registry == baseline.content_identity());
  if (dominance_current && symbols_current) {
    dominance_ = &*caches.dominance;
    symbols_ = with_symbols ? &*caches.symbols : nullptr;
    return;
  }
  // Releases the cache lock before building, and makes holds_cache_lock() false, so callers may
  // query the document again. `caches` must not be used after this; symbols_ stays null.
  read_.reset();
  own_dominance_.emplace(document.build_dominance_index(registry));
  dominance_ = &*own_dominance_;
}

}  // namespace kavrel::semantic
