/*
 * Gates a document comparison from plain flags to full work: both documents must be semantically
 * complete, then both must validate, and only then are their contents compared. The first gate
 * that fails decides the answer.
 */
#include "printer/compare/structural_equality.hpp"

#include "printer/compare/correspondence.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace kavrel::printer::compare {

StructuralComparison compare_structure(const semantic::Document& first,
                                       const semantic::Document& second) {
  if (!first.semantically_complete || !second.semantically_complete) {
    return StructuralComparison::Different;
  }
  // A document that fails validation compares unequal to every document,
  // itself included.
  if (!semantic::validate_structure(first) || !semantic::validate_structure(second)) {
    return StructuralComparison::Different;
  }
  bool stack_refused = false;
  if (Correspondence::compare(first, second, &stack_refused)) {
    return StructuralComparison::Equal;
  }
  // False proves a difference only if the stack was not refused on the way.
  return stack_refused ? StructuralComparison::StackExhausted : StructuralComparison::Different;
}

// StackExhausted also becomes false here, so callers needing that distinction use
// compare_structure.
bool structurally_eq(const semantic::Document& first, const semantic::Document& second) {
  return compare_structure(first, second) == StructuralComparison::Equal;
}

}  // namespace kavrel::printer::compare
