#pragma once
// The error of an edit or of a checked handle: a refused or failed edit, or
// a handle that is stale, invalid or of another document.

#include <cstdint>
#include <string>
#include <variant>

#include "semantic/document_reference.hpp"
#include "semantic/handles.hpp"
#include "semantic/semantic_verification_error.hpp"
#include "semantic/store_error.hpp"
#include "semantic/validation_error.hpp"

namespace kavrel::semantic {

struct EditError {
  // Fixed positions: the Python module picks the exception type by them.
  enum class Kind : std::uint8_t {
    IncompleteDocument,
    StaleOperation,
    InvalidOperation,
    ForeignOperation,
    StaleBlock,
    ForeignBlock,
    StaleValue,
    InvalidValue,
    ForeignValue,
    InvalidPosition,
    InvalidOperandIndex,
    InvalidSuccessorIndex,
    InvalidSuccessorArgumentIndex,
    ResultCountChanged,
    IncompatibleType,
    InvalidSpecification,
    OwnedRegionsUnsupported,
    LiveUses,
    StructurallyInvalid,
    SemanticallyInvalid,
    StoreLimit,
  };

  struct IncompleteDocument {
    friend bool operator==(const IncompleteDocument&, const IncompleteDocument&) = default;
  };
  struct StaleOperation {
    OperationId operation;
    friend bool operator==(const StaleOperation&, const StaleOperation&) = default;
  };
  struct InvalidOperation {
    OperationId operation;
    friend bool operator==(const InvalidOperation&, const InvalidOperation&) = default;
  };
  struct ForeignOperation {
    OperationId operation;
    friend bool operator==(const ForeignOperation&, const ForeignOperation&) = default;
  };
  struct StaleBlock {
    BlockId block;
    friend bool operator==(const StaleBlock&, const StaleBlock&) = default;
  };
  struct ForeignBlock {
    BlockId block;
    friend bool operator==(const ForeignBlock&, const ForeignBlock&) = default;
  };
  struct StaleValue {
    ValueId value;
    friend bool operator==(const StaleValue&, const StaleValue&) = default;
  };
  struct InvalidValue {
    ValueId value;
    friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
  };
  struct ForeignValue {
    ValueId value;
    friend bool operator==(const ForeignValue&, const ForeignValue&) = default;
  };
  struct InvalidPosition {
    friend bool operator==(const InvalidPosition&, const InvalidPosition&) = default;
  };
  struct InvalidOperandIndex {
    friend bool operator==(const InvalidOperandIndex&, const InvalidOperandIndex&) = default;
  };
  struct InvalidSuccessorIndex {
    friend bool operator==(const InvalidSuccessorIndex&, const InvalidSuccessorIndex&) = default;
  };
  struct InvalidSuccessorArgumentIndex {
    friend bool operator==(const InvalidSuccessorArgumentIndex&,
                           const InvalidSuccessorArgumentIndex&) = default;
  };
  struct ResultCountChanged {
    friend bool operator==(const ResultCountChanged&, const ResultCountChanged&) = default;
  };
  struct IncompatibleType {
    friend bool operator==(const IncompatibleType&, const IncompatibleType&) = default;
  };
  // `kind` is "type" or "attribute"; `spelling` the spelled's own
  // text; `message` the reason.
  struct InvalidSpecification {
    std::string kind;
    std::string spelling;
    std::string message;
    friend bool operator==(const InvalidSpecification&, const InvalidSpecification&) = default;
  };
  struct OwnedRegionsUnsupported {
    friend bool operator==(const OwnedRegionsUnsupported&,
                           const OwnedRegionsUnsupported&) = default;
  };
  struct LiveUses {
    OperationId operation;
    friend bool operator==(const LiveUses&, const LiveUses&) = default;
  };
  struct StructurallyInvalid {
    ValidationError error;
    friend bool operator==(const StructurallyInvalid&, const StructurallyInvalid&) = default;
  };
  struct SemanticallyInvalid {
    SemanticVerificationError error;
    friend bool operator==(const SemanticallyInvalid&, const SemanticallyInvalid&) = default;
  };
  // An edit that would pass a 32-bit table or pool, or that found no free
  // generation stamp: refused instead of wrapping an index or a stamp.
  struct StoreLimit {
    StoreError error;
    friend bool operator==(const StoreLimit&, const StoreLimit&) = default;
  };

  using Variant =
      std::variant<IncompleteDocument, StaleOperation, InvalidOperation, ForeignOperation,
                   StaleBlock, ForeignBlock, StaleValue, InvalidValue, ForeignValue,
                   InvalidPosition, InvalidOperandIndex, InvalidSuccessorIndex,
                   InvalidSuccessorArgumentIndex, ResultCountChanged, IncompatibleType,
                   InvalidSpecification, OwnedRegionsUnsupported, LiveUses, StructurallyInvalid,
                   SemanticallyInvalid, StoreLimit>;
  Variant value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  friend bool operator==(const EditError&, const EditError&) = default;
};

// The display text, e.g. "operation handle OperationId { index: 4,
// generation: 7, owner: 1 } is stale"; nested records show their own text.
std::string to_string(const EditError& error);

}  // namespace kavrel::semantic
