#pragma once
// The analysis indexes one verification reads: the dominance index of the
// document under the verifier's registry and, when calls are to be
// resolved, the symbol index under the baseline registry. Both come from
// the document's analysis caches, built there when they are missing or
// stale, so that repeated verification of one revision builds each once.
//
// The indexes are made current under the document's registry query lock;
// the cache lock is then taken for reading before that lock is let go, and
// held for as long as this object lives. While it lives, the thread that
// made it must ask the document nothing that takes either lock
// (uses, lookup_symbol, resolve_call_target, dominates, the spellings).

#include <optional>

#include "dialect/registry.hpp"
#include "semantic/analysis/analysis_store.hpp"
#include "semantic/document.hpp"

namespace kavrel::semantic {

class VerificationIndexes {
 public:
  VerificationIndexes(const Document& document, const dialect::DialectRegistry& registry,
                      bool with_symbols);
  VerificationIndexes(const VerificationIndexes&) = delete;
  VerificationIndexes& operator=(const VerificationIndexes&) = delete;

  const DominanceIndex& dominance() const { return *dominance_; }
  // Null when not asked for, or when the caches changed under the lock
  // (which only an owner that resets them while others read can cause):
  // callees are then resolved one by one through the document.
  const SymbolIndex* symbols() const { return symbols_; }
  // Whether this object holds the document's cache lock.
  bool holds_cache_lock() const { return read_.has_value(); }

 private:
  std::optional<AnalysisStore::ReadGuard> read_;
  // A private index for the case where the cached one cannot be read.
  std::optional<DominanceIndex> own_dominance_;
  const DominanceIndex* dominance_ = nullptr;
  const SymbolIndex* symbols_ = nullptr;
};

}  // namespace kavrel::semantic
