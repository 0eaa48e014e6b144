#pragma once
// Appending lowering findings to the document under construction.

#include <string>

#include "semantic/document.hpp"
#include "semantic/document_reference.hpp"
#include "semantic/semantic_diagnostic.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {

// Appends {message, range, kind} to the document's diagnostics, clears its
// semantically_complete flag and returns the reference to the new entry.
// Messages quote names and strings, which may hold any bytes: bytes that
// are not UTF-8 are written as `\XX` escapes, so that every message is text.
// A list that can hold no more entries keeps its contents, and the
// reference names the slot past its limit, which no document holds.
DiagnosticId push_diagnostic(Document& document, SemanticDiagnosticKind kind,
                             source::TextRange range, std::string message);

}  // namespace kavrel::semantic::values
