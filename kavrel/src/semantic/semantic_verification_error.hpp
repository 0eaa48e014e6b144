#pragma once
// The error of semantic verification: a structurally sound document that
// breaks the rules of its operations, types or attributes.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "semantic/document_reference.hpp"
#include "semantic/validation_error.hpp"

namespace kavrel::semantic {

struct SemanticVerificationError {
  enum class Kind : std::uint8_t {
    Structural,
    InvalidValues,
    SchemaViolation,
    OperationFailed,
    TypeFailed,
    AttributeFailed,
  };

  struct Structural {
    ValidationError error;
    friend bool operator==(const Structural&, const Structural&) = default;
  };
  struct InvalidValues {
    friend bool operator==(const InvalidValues&, const InvalidValues&) = default;
  };
  // `message` is one of the verifier's fixed texts, never owned.
  struct SchemaViolation {
    OperationId operation;
    std::string_view message;
    friend bool operator==(const SchemaViolation&, const SchemaViolation&) = default;
  };
  struct OperationFailed {
    OperationId operation;
    std::string_view message;
    friend bool operator==(const OperationFailed&, const OperationFailed&) = default;
  };
  struct TypeFailed {
    std::string spelling;
    std::string_view message;
    friend bool operator==(const TypeFailed&, const TypeFailed&) = default;
  };
  struct AttributeFailed {
    std::string spelling;
    std::string_view message;
    friend bool operator==(const AttributeFailed&, const AttributeFailed&) = default;
  };

  using Variant = std::variant<Structural, InvalidValues, SchemaViolation, OperationFailed,
                               TypeFailed, AttributeFailed>;
  Variant value;

  Kind kind() const { return static_cast<Kind>(value.index()); }
  friend bool operator==(const SemanticVerificationError&,
                         const SemanticVerificationError&) = default;
};

// "structural verification failed: {}", "semantic document contains
// invalid values", "operation {} violates its schema: {}", "operation {}
// failed verification: {}", "type `{}` failed verification: {}",
// "attribute `{}` failed verification: {}".
std::string to_string(const SemanticVerificationError& error);

}  // namespace kavrel::semantic
