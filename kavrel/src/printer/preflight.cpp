/*
 * Tests the completeness flag before the structure, so an incomplete document is reported as such
 * and never reaches the validator, whose error is wrapped otherwise.
 */
#include "printer/preflight.hpp"

#include "semantic/verify/structural_validation.hpp"

namespace kavrel::printer {

std::expected<void, PrintError> preflight_print(const semantic::Document& document) {
  if (!document.semantically_complete) {
    return std::unexpected(PrintError{PrintError::IncompleteDocument{}});
  }
  if (auto valid = semantic::validate_structure(document); !valid) {
    return std::unexpected(PrintError{PrintError::InvalidDocument{valid.error()}});
  }
  return {};
}

}  // namespace kavrel::printer
