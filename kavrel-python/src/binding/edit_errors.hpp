#pragma once
// The pending errors of checked handles: the fixed texts of the handle and
// view classes, and the exception type each core EditError maps to.

#include <string_view>

#include "binding/errors.hpp"
#include "semantic/edit_error.hpp"

namespace kavrel::python {

// StaleHandleError "stale semantic {} handle", {} naming the handle kind
// ("operation", "block", "region", "value", "type", "attribute").
PendingError stale_handle_error(std::string_view kind);
// ForeignHandleError "semantic handle belongs to another document".
PendingError foreign_handle_error();
// Stale handles StaleHandleError, handles of another document
// ForeignHandleError, a structurally or semantically invalid result the
// verification error types with the wrapped error's own text, everything
// else SemanticEditError with the error's display text.
PendingError edit_error(const semantic::EditError& error);

}  // namespace kavrel::python
