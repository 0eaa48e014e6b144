#pragma once
// Whether an operation has the shape the built-in descriptor of a name
// asks for.

#include <string_view>

#include "semantic/document.hpp"

namespace kavrel::semantic {

// True when the baseline registry describes `name`, the operation is
// current and named exactly `name`, its operand and result counts fit the
// descriptor's (unless variadic), and it carries every required attribute
// (as an attribute or, failing that, as a property). False otherwise.
bool registered_schema_matches(const Document& document, const OperationId& id,
                               std::string_view name);

}  // namespace kavrel::semantic
