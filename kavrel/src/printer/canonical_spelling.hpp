#pragma once
// The canonical text of one type, attribute or location: the text the
// value printer writes for it, on one line, with references into the
// document's tables (affine maps, integer sets) resolved in `document`.
// The cost is that of the value alone: nothing else of the document is
// read, and an incomplete document serves as well as a complete one.

#include <expected>
#include <string>

#include "printer/print_error.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

// `value` may be stored in `document` or be a copy of a value of it.
// PrintError::Format when the value cannot be printed (an invalid value, a
// reference that does not resolve in `document`, a dialect text that is not
// UTF-8).
std::expected<std::string, PrintError> canonical_type_spelling(const semantic::Document& document,
                                                               const semantic::TypeValue& value);
std::expected<std::string, PrintError> canonical_attribute_spelling(
    const semantic::Document& document, const semantic::AttributeValue& value);
// A location as written after an operation or a block argument:
// `loc("x.py":1:2)`.
std::expected<std::string, PrintError> canonical_location_spelling(
    const semantic::Document& document, const semantic::LocationValue& value);

}  // namespace kavrel::printer
