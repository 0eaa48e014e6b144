/*
 * Stores a lowering finding with its message made valid UTF-8, and gives the caller a reference
 * even when the document refuses the entry.
 */
#include "semantic/lowering/values/semantic_diagnostics.hpp"

#include <utility>

#include "semantic/list_pool.hpp"
#include "semantic/values/string_literal.hpp"
#include "support/utf8.hpp"

namespace kavrel::semantic::values {

DiagnosticId push_diagnostic(Document& document, SemanticDiagnosticKind kind,
                             source::TextRange range, std::string message) {
  if (support::first_invalid_utf8(message)) {
    message = escape_invalid_utf8(message);
  }
  auto pushed = document.push_diagnostic(SemanticDiagnostic{std::move(message), range, kind});
  if (pushed) {
    return *pushed;
  }
  // No entry was stored, so this flag must record that lowering found something.
  document.semantically_complete = false;
  return DiagnosticId{document.identity_value, DiagnosticIndex(MAX_STORE_ENTRIES)};
}

}  // namespace kavrel::semantic::values
