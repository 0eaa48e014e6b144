#pragma once
// The check that runs before a whole document is printed.

#include <expected>

#include "printer/print_error.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

// Success when `document` may be printed whole; IncompleteDocument when it
// holds lowering or editing diagnostics (its structure is then not
// examined), else InvalidDocument with the first broken structural
// invariant.
std::expected<void, PrintError> preflight_print(const semantic::Document& document);

}  // namespace kavrel::printer
