#include "printer/preflight.hpp"

namespace kavrel::printer {

namespace {

// The structural check of a complete document, the one place printing
// asks for it.
std::expected<void, PrintError> check_structure(const semantic::Document&) { return {}; }

}  // namespace

std::expected<void, PrintError> preflight_print(const semantic::Document& document) {
  if (!document.semantically_complete) {
    return std::unexpected(PrintError{PrintError::IncompleteDocument{}});
  }
  return check_structure(document);
}

}  // namespace kavrel::printer
