#pragma once
// Semantic verification: whether a document means something under a
// dialect registry. Its types and attributes are well formed, every
// operation the registry describes obeys its schema and its built-in
// program, stored function types fit operands and results, successor
// arguments fit their blocks, registered regions end in terminators,
// registered symbol tables define each name once, and every use is
// dominated by its definition. The first violation is reported, in that
// order of rules and in arena order within a rule.
//
// Both functions read the document only; callers hold its read lock or own
// it, and hold neither its registry query lock nor its cache lock: the
// dominance index and the symbol index that resolves callees come from the
// document's analysis caches (built there when stale).

#include <expected>

#include "dialect/registry.hpp"
#include "semantic/document.hpp"
#include "semantic/semantic_verification_error.hpp"

namespace kavrel::semantic {

// Structural validation first, its failure as
// SemanticVerificationError::Structural ("structural verification failed:
// invalid semantic document: ..."); then verify_semantics_only.
std::expected<void, SemanticVerificationError> verify_semantics(
    const Document& document, const dialect::DialectRegistry& registry);

// Verification of a document that passes structural validation (the
// caller has run it): InvalidValues for a document with lowering
// diagnostics, else the first violation.
std::expected<void, SemanticVerificationError> verify_semantics_only(
    const Document& document, const dialect::DialectRegistry& registry);

}  // namespace kavrel::semantic
