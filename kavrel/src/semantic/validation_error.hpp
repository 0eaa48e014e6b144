/*
 * Represents a validation failure as a variant with one alternative per kind, some carrying a
 * handle and the rest empty. The kind is not stored: it is computed from the index of the active
 * alternative. The enumerators, the variant's alternatives and the table behind
 * validation_error_text therefore have to keep the same order.
 */
#pragma once
// The error of structural validation: the first broken invariant of a
// document's storage, handles, cross-links or retained syntax.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "semantic/document_reference.hpp"

namespace kavrel::semantic {

struct ValidationError {
  // Fixed positions, one per kind.
  enum class Kind : std::uint8_t {
    InconsistentStorage,
    InvalidListReference,
    StaleOperation,
    StaleBlock,
    StaleRegion,
    StaleType,
    StaleAttribute,
    InvalidString,
    ParentMismatch,
    InvalidValueReference,
    InvalidSuccessor,
    InvalidLocation,
    InvalidSentinel,
    // As the last enumerator it has the value 13, which is where the kind count of 14 comes from.
    // A kind added after it must raise that count.
    InconsistentRetention,
  };

  // Carries no data, so two errors of this kind compare equal whatever part of the storage caused
  // them. The same holds for the other empty alternatives.
  struct InconsistentStorage {
    friend bool operator==(const InconsistentStorage&, const InconsistentStorage&) = default;
  };
  struct InvalidListReference {
    friend bool operator==(const InvalidListReference&, const InvalidListReference&) = default;
  };
  // The five stale kinds carry the offending handle, which the text does
  // not show.
  struct StaleOperation {
    // The handle takes part in equality, so two errors about different stale operations differ
    // although their texts match.
    OperationId operation;
    friend bool operator==(const StaleOperation&, const StaleOperation&) = default;
  };
  struct StaleBlock {
    BlockId block;
    friend bool operator==(const StaleBlock&, const StaleBlock&) = default;
  };
  struct StaleRegion {
    RegionId region;
    friend bool operator==(const StaleRegion&, const StaleRegion&) = default;
  };
  struct StaleType {
    TypeId type;
    friend bool operator==(const StaleType&, const StaleType&) = default;
  };
  struct StaleAttribute {
    AttributeId attribute;
    friend bool operator==(const StaleAttribute&, const StaleAttribute&) = default;
  };
  struct InvalidString {
    friend bool operator==(const InvalidString&, const InvalidString&) = default;
  };
  struct ParentMismatch {
    friend bool operator==(const ParentMismatch&, const ParentMismatch&) = default;
  };
  struct InvalidValueReference {
    friend bool operator==(const InvalidValueReference&, const InvalidValueReference&) = default;
  };
  struct InvalidSuccessor {
    friend bool operator==(const InvalidSuccessor&, const InvalidSuccessor&) = default;
  };
  struct InvalidLocation {
    friend bool operator==(const InvalidLocation&, const InvalidLocation&) = default;
  };
  struct InvalidSentinel {
    friend bool operator==(const InvalidSentinel&, const InvalidSentinel&) = default;
  };
  struct InconsistentRetention {
    friend bool operator==(const InconsistentRetention&, const InconsistentRetention&) = default;
  };

  using Variant =
      std::variant<InconsistentStorage, InvalidListReference, StaleOperation, StaleBlock,
                   StaleRegion, StaleType, StaleAttribute, InvalidString, ParentMismatch,
                   InvalidValueReference, InvalidSuccessor, InvalidLocation, InvalidSentinel,
                   InconsistentRetention>;
  // A default-constructed error holds the first alternative, InconsistentStorage. There is no
  // state that means "no error".
  Variant value;

  // The cast is right only while Variant lists its alternatives in Kind order; StaleBlock, for
  // example, is at 3 in both. Changing the order of one list alone would still compile and report
  // wrong kinds.
  Kind kind() const { return static_cast<Kind>(value.index()); }
  friend bool operator==(const ValidationError&, const ValidationError&) = default;
};

// Sizes the text table, so it must equal the number of Kind enumerators. Raising it without adding
// a text leaves an empty entry.
inline constexpr std::size_t VALIDATION_ERROR_KIND_COUNT = 14;

// The kind's own text, e.g. "parent and child references disagree".
std::string_view validation_error_text(ValidationError::Kind kind);

// "invalid semantic document: " and the kind's text.
std::string to_string(const ValidationError& error);

}  // namespace kavrel::semantic
