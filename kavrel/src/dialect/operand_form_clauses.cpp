/*
 * Chooses the dictionary placement from the dialect prefix, dot included, so a name such as
 * `linalgx.foo` stays Unknown.
 */
#include "dialect/operand_form_clauses.hpp"

namespace kavrel::dialect {

ClauseDictionary operand_form_dictionary(std::string_view operation_name) {
  if (operation_name.starts_with("linalg.")) {
    return ClauseDictionary::AroundClauses;
  }
  if (operation_name.starts_with("acc.")) {
    return ClauseDictionary::AfterResults;
  }
  return ClauseDictionary::Unknown;
}

}  // namespace kavrel::dialect
