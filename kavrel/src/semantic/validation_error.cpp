/*
 * Builds the text of a structural validation error from its kind alone, so stale handles of one
 * kind read the same.
 */
#include "semantic/validation_error.hpp"

#include <array>

namespace kavrel::semantic {

std::string_view validation_error_text(ValidationError::Kind kind) {
  // The position is the Kind value, so the texts must keep the enumerators' order. A missing entry
  // would show as an empty text, not as a build failure.
  static constexpr std::array<std::string_view, VALIDATION_ERROR_KIND_COUNT> TEXTS{
      "operation storage is inconsistent",
      "an arena list reference is invalid",
      "an operation reference is stale",
      "a block reference is stale",
      "a region reference is stale",
      "a type reference is stale",
      "an attribute reference is stale",
      "a string reference is invalid",
      "parent and child references disagree",
      "a value reference is invalid",
      "a successor reference is invalid",
      "a location reference is invalid",
      "an invalid sentinel appears in a complete document",
      "retained source, syntax, or mappings are inconsistent",
  };
  return TEXTS[static_cast<std::size_t>(kind)];
}

std::string to_string(const ValidationError& error) {
  std::string text = "invalid semantic document: ";
  // The kind is read from the variant's index, which makes the order of Variant matter to this
  // text too.
  text += validation_error_text(error.kind());
  return text;
}

}  // namespace kavrel::semantic
