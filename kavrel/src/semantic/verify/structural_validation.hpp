#pragma once
// The self-check of a semantic document: every stored list range, handle,
// cross-link, interned value and piece of retained syntax is consistent, so
// that the printer, the comparison, the semantic verifier and the editor can
// walk a document that passes without further bounds or ownership checks.

#include <cstddef>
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

// How many leading entries of each value table are known to pass the value
// checks: a document copied from one that passed them, whose tables have
// only grown since, holds the same values under the same indexes, and what
// they refer to (affine entries, diagnostics) is still there.
struct ValidatedValues {
  std::size_t types = 0;
  std::size_t attributes = 0;
  std::size_t locations = 0;

  // The counts of `document`'s tables.
  static ValidatedValues all_of(const Document& document);
};

// validate_structure checking only the values at and after `known`. The
// caller vouches for the values before it; any other check is whole.
std::expected<void, ValidationError> validate_structure(const Document& document,
                                                        const ValidatedValues& known);

}  // namespace kavrel::semantic
