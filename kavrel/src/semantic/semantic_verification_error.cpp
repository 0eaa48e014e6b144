/*
 * Turns a semantic verification error into its text by visiting the variant with one overload per
 * alternative.
 */
#include "semantic/semantic_verification_error.hpp"

#include <format>

#include "semantic/handles.hpp"

namespace kavrel::semantic {

std::string to_string(const SemanticVerificationError& error) {
  using E = SemanticVerificationError;
  // There is no catch-all overload, so an alternative added to the variant without a text here
  // stops the build.
  struct Display {
    std::string operator()(const E::Structural& e) const {
      // Resolves to the ValidationError overload, whose own prefix stays in: "structural
      // verification failed: invalid semantic document: a block reference is stale".
      return "structural verification failed: " + to_string(e.error);
    }
    std::string operator()(const E::InvalidValues&) const {
      return "semantic document contains invalid values";
    }
    std::string operator()(const E::SchemaViolation& e) const {
      return std::format("operation {} violates its schema: {}", debug_string(e.operation),
                         e.message);
    }
    std::string operator()(const E::OperationFailed& e) const {
      return std::format("operation {} failed verification: {}", debug_string(e.operation),
                         e.message);
    }
    std::string operator()(const E::TypeFailed& e) const {
      return std::format("type `{}` failed verification: {}", e.spelling, e.message);
    }
    std::string operator()(const E::AttributeFailed& e) const {
      return std::format("attribute `{}` failed verification: {}", e.spelling, e.message);
    }
  };
  return std::visit(Display{}, error.value);
}

}  // namespace kavrel::semantic
