/*
 * Looks up the fixed name and the reporting code of a diagnostic kind. Both functions use the
 * kind's stored value as the row of one constexpr table.
 */
#include "semantic/semantic_diagnostic.hpp"

#include <array>

namespace kavrel::semantic {
namespace {

struct KindText {
  std::string_view name;
  std::string_view code;
};

// Rows must stay in the enumerator order of SemanticDiagnosticKind, since lookup goes by position
// alone. A surplus row fails to compile, but a missing one leaves empty texts at the end.
constexpr std::array<KindText, SEMANTIC_DIAGNOSTIC_KIND_COUNT> TEXTS{{
    {"Syntax", "semantic.Syntax"},
    {"ResourceLimit", "semantic.ResourceLimit"},
    {"DuplicateDefinition", "semantic.DuplicateDefinition"},
    {"UnresolvedReference", "semantic.UnresolvedReference"},
    {"ArityMismatch", "semantic.ArityMismatch"},
    {"Type", "semantic.Type"},
    {"Attribute", "semantic.Attribute"},
    {"Location", "semantic.Location"},
    {"Affine", "semantic.Affine"},
    {"ControlFlow", "semantic.ControlFlow"},
    {"Symbol", "semantic.Symbol"},
    {"InvalidValue", "semantic.InvalidValue"},
}};

}  // namespace

std::string_view semantic_diagnostic_kind_name(SemanticDiagnosticKind kind) {
  return TEXTS[static_cast<std::size_t>(kind)].name;
}

std::string_view semantic_diagnostic_code(SemanticDiagnosticKind kind) {
  return TEXTS[static_cast<std::size_t>(kind)].code;
}

}  // namespace kavrel::semantic
