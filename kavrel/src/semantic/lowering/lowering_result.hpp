#pragma once
// What one lowering of a parsed file gives: the document (unless strict
// lowering withheld it), the findings, and whether the document is
// semantically complete.

#include <optional>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/semantic_diagnostic.hpp"

namespace kavrel::semantic {

struct LoweringResult {
  // Absent when strict lowering found the document incomplete.
  std::optional<Document> document;
  // The findings in the order raised, without the unresolved references
  // that lie inside the text of an unparsed custom operation (the
  // document keeps them all).
  std::vector<SemanticDiagnostic> diagnostics;
  // No diagnostic was raised and no custom operation was left unparsed.
  bool semantically_complete = false;
};

}  // namespace kavrel::semantic
