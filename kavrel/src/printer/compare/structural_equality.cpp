#include "printer/compare/structural_equality.hpp"

#include "printer/compare/correspondence.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace kavrel::printer::compare {

bool structurally_eq(const semantic::Document& first, const semantic::Document& second) {
  if (!first.semantically_complete || !second.semantically_complete) {
    return false;
  }
  // A document that fails validation compares unequal to every document,
  // itself included.
  if (!semantic::validate_structure(first) || !semantic::validate_structure(second)) {
    return false;
  }
  return Correspondence::compare(first, second);
}

}  // namespace kavrel::printer::compare
