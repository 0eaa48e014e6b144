#pragma once
// The plain records that carry results out of lowerings and documents:
// LoweringResult, SemanticDiagnostic and SemanticStatistics. Each is a copy
// and keeps no lock; only a LoweringResult shares the lowered document.

#include <Python.h>

#include <optional>
#include <span>
#include <vector>

#include "document/shared_document.hpp"
#include "semantic/document_statistics.hpp"
#include "semantic/semantic_diagnostic.hpp"

namespace kavrel::python {

struct LoweringResultValue {
  // Absent when strict lowering withheld the document.
  std::optional<DocumentValue> document;
  std::vector<semantic::SemanticDiagnostic> diagnostics;
  bool semantically_complete = false;
};

// New objects; nullptr with an exception set.
PyObject* make_lowering_result(LoweringResultValue value);
PyObject* make_semantic_statistics(const semantic::DocumentStatistics& statistics);
// A new list of new SemanticDiagnostic records, in order.
PyObject* semantic_diagnostic_list(std::span<const semantic::SemanticDiagnostic> diagnostics);

}  // namespace kavrel::python
