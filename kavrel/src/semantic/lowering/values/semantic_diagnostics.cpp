#include "semantic/lowering/values/semantic_diagnostics.hpp"

#include <utility>

#include "semantic/list_pool.hpp"

namespace kavrel::semantic::values {

DiagnosticId push_diagnostic(Document& document, SemanticDiagnosticKind kind,
                             source::TextRange range, std::string message) {
  auto pushed = document.push_diagnostic(SemanticDiagnostic{std::move(message), range, kind});
  if (pushed) {
    return *pushed;
  }
  document.semantically_complete = false;
  return DiagnosticId{document.identity_value, DiagnosticIndex(MAX_STORE_ENTRIES)};
}

}  // namespace kavrel::semantic::values
