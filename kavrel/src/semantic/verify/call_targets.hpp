#pragma once
// How the func.call verifier finds the function that a callee names: the
// `func.func` that the symbol path reaches from the call, under the
// baseline registry's symbol rules.

#include <optional>

#include "semantic/analysis/symbol_index.hpp"
#include "semantic/document.hpp"

namespace kavrel::semantic {

class CallTargets {
 public:
  // Each question through Document::resolve_call_target, which takes the
  // document's registry query lock and then its cache lock: for a caller
  // that holds neither (the printer asking about one operation).
  CallTargets() = default;
  // Every question answered from `index`, the document's current symbol
  // index under the baseline registry, which the caller keeps readable (it
  // holds the cache lock) for as long as this lives. Takes no lock.
  explicit CallTargets(const SymbolIndex& index) : index_(&index) {}
  // Resolves nothing and takes no lock: for a caller that holds the cache
  // lock without a symbol index, having found no call to resolve.
  static CallTargets none() {
    CallTargets targets;
    targets.resolve_none_ = true;
    return targets;
  }

  // The live `func.func` that the callee attribute names, seen from `call`.
  std::optional<OperationId> resolve(const Document& document, const OperationId& call,
                                     const AttributeId& callee) const;

 private:
  const SymbolIndex* index_ = nullptr;
  bool resolve_none_ = false;
};

}  // namespace kavrel::semantic
