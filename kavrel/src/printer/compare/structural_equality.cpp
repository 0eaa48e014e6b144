#include "printer/compare/structural_equality.hpp"

#include "printer/compare/correspondence.hpp"
#include "printer/compare/structure_check.hpp"

namespace kavrel::printer::compare {

bool structurally_eq(const semantic::Document& first, const semantic::Document& second) {
  if (!first.semantically_complete || !second.semantically_complete) {
    return false;
  }
  if (!comparable_structure(first) || !comparable_structure(second)) {
    return false;
  }
  return Correspondence::compare(first, second);
}

}  // namespace kavrel::printer::compare
