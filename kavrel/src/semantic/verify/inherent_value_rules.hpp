#pragma once
// The values MLIR allows for some inherent attributes beyond their kind: a
// symbol's visibility is one of three words, and `ub.poison` holds a poison
// attribute. Either list may state them; the property list wins, as MLIR
// reads a name given in both.

#include "semantic/verify/verification_steps.hpp"

namespace kavrel::semantic::verification {

// The finding for an operation whose `sym_visibility` (when it defines a
// symbol) or `ub.poison` value is not one MLIR accepts; none otherwise.
Finding check_inherent_values(OperationFacts& facts, const OperationId& id,
                              const Operation& operation);

}  // namespace kavrel::semantic::verification
