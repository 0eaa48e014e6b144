#pragma once
// The rule every invalid sentinel of a document obeys: where lowering could
// not build a value it stores a reference to the diagnostic that says why,
// so a complete document holds none, and an incomplete one only references
// to its own diagnostics.

#include "semantic/document.hpp"

namespace kavrel::semantic {

inline bool sentinel_allowed(const Document& document, const DiagnosticId& diagnostic) {
  return !document.semantically_complete && diagnostic.owner == document.identity_value &&
         diagnostic.index.index() < document.diagnostics.size();
}

}  // namespace kavrel::semantic
