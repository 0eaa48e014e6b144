#pragma once
// The self-check of a semantic document: every stored list range, handle,
// cross-link, interned value and piece of retained syntax is consistent, so
// that the printer, the comparison, the semantic verifier and the editor can
// walk a document that passes without further bounds or ownership checks.

#include <expected>

#include "semantic/document.hpp"
#include "semantic/validation_error.hpp"

namespace kavrel::semantic {

// Success, or the first violation found, checking in a fixed order: storage
// lengths, interned values, retained syntax, the root list, the blocks'
// operation lists, the live operations, the regions, the blocks. Reads the
// document only (callers hold its read lock or own it); consults no
// registry and no analysis cache; never recurses per nesting level.
std::expected<void, ValidationError> validate_structure(const Document& document);

}  // namespace kavrel::semantic
