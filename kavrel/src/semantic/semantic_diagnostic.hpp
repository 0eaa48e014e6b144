#pragma once
// The findings of lowering, which a document keeps in the order raised.
// Every invalid value, unresolved reference and unresolved successor of a
// document refers to one of them by DiagnosticId.

#include <cstdint>
#include <string>
#include <string_view>

#include "source/source.hpp"

namespace kavrel::semantic {

// The stored value of each kind is fixed.
enum class SemanticDiagnosticKind : std::uint8_t {
  Syntax,
  ResourceLimit,
  DuplicateDefinition,
  UnresolvedReference,
  ArityMismatch,
  Type,
  Attribute,
  Location,
  Affine,
  ControlFlow,
  Symbol,
  InvalidValue,
};

inline constexpr std::size_t SEMANTIC_DIAGNOSTIC_KIND_COUNT = 12;

// "Syntax", ..., "InvalidValue".
std::string_view semantic_diagnostic_kind_name(SemanticDiagnosticKind kind);
// "semantic.Syntax", ..., "semantic.InvalidValue": the code the Python
// module reports.
std::string_view semantic_diagnostic_code(SemanticDiagnosticKind kind);

struct SemanticDiagnostic {
  std::string message;
  source::TextRange range;
  SemanticDiagnosticKind kind = SemanticDiagnosticKind::Syntax;

  friend bool operator==(const SemanticDiagnostic&, const SemanticDiagnostic&) = default;
};

}  // namespace kavrel::semantic
