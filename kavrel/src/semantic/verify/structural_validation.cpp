/*
 * Runs the checks of a document in a fixed order and reports the first that fails as its own kind
 * of ValidationError. Storage comes first because later checks lean on it: retained-syntax
 * validation tests a slot against operations.size() alone and then indexes operation_live and
 * operation_generations with it. The overload without known counts passes zeros, so both entry
 * points take the same path.
 */
#include "semantic/verify/structural_validation.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "semantic/verify/link_validation.hpp"
#include "semantic/verify/retained_syntax_validation.hpp"
#include "semantic/verify/value_validation.hpp"

namespace kavrel::semantic {

namespace {

// The parallel arrays of the arena and the tables have one entry per slot,
// and the identity that every handle is compared with is the document's own.
bool storage_consistent(const Document& document) {
  const std::size_t operations = document.operations.size();
  return document.identity != nullptr && document.identity->value() == document.identity_value &&
         document.operation_generations.size() == operations &&
         document.operation_live.size() == operations &&
         document.type_table.size() == document.type_generations.size() &&
         document.attribute_table.size() == document.attribute_generations.size();
}

template <typename T>
std::span<const T> from(const std::vector<T>& values, std::size_t first) {
  // Clamping keeps the offset within the span, as subspan requires: with 3 values, a first of 2
  // leaves one entry and a first of 5 leaves none.
  return std::span<const T>(values).subspan(std::min(first, values.size()));
}

// Only the three tables skip their known leading entries. Affine storage has no count in
// ValidatedValues, so it is checked whole each time.
bool interned_values_valid(const Document& document, const ValidatedValues& known) {
  ValueValidator validator(document);
  for (const TypeValue& type : from(document.type_table.values(), known.types)) {
    if (!validator.valid(type)) {
      return false;
    }
  }
  for (const AttributeValue& attribute :
       from(document.attribute_table.values(), known.attributes)) {
    if (!validator.valid(attribute)) {
      return false;
    }
  }
  for (const LocationValue& location : from(document.location_table, known.locations)) {
    if (!validator.valid(location)) {
      return false;
    }
  }
  return validator.valid_affine_storage();
}

}  // namespace

ValidatedValues ValidatedValues::all_of(const Document& document) {
  return {document.type_table.size(), document.attribute_table.size(),
          document.location_table.size()};
}

std::expected<void, ValidationError> validate_structure(const Document& document) {
  return validate_structure(document, ValidatedValues{});
}

std::expected<void, ValidationError> validate_structure(const Document& document,
                                                        const ValidatedValues& known) {
  if (!storage_consistent(document)) {
    return std::unexpected(ValidationError{ValidationError::InconsistentStorage{}});
  }
  // This error also stands for an affine reference with a foreign owner or an index out of range,
  // not just for a bad sentinel.
  if (!interned_values_valid(document, known)) {
    return std::unexpected(ValidationError{ValidationError::InvalidSentinel{}});
  }
  if (!retained_syntax_consistent(document)) {
    return std::unexpected(ValidationError{ValidationError::InconsistentRetention{}});
  }
  return LinkValidator(document).run();
}

}  // namespace kavrel::semantic
