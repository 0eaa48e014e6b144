#pragma once
// Format attempts (the compiled steps of a declarative operation format) and
// alternatives (several grammars tried in order).

#include <span>
#include <string_view>

#include "dialect/format/operation_format.hpp"
#include "dialect/operation_grammar.hpp"
#include "parser/custom/form_primitives.hpp"

namespace kavrel::parser::custom {

// Runs the steps of one compiled format for the operation whose node
// `operation` is open and whose name is the current token. All or nothing,
// like a shape attempt. Result: matched.
Result<bool> formatted_operation_attempt(Parser& parser, Marker operation,
                                         std::span<const dialect::format::FormatStep> steps);

// Tries the grammars in order; the first match completes the operation,
// preceded by one empty FormatAlternative node per grammar tried before it.
// When none matches, the operation is recovered with a FormatMismatch. The
// operation node is always completed.
Status alternative_operation(Parser& parser, Marker operation,
                             std::span<const dialect::OperationGrammar> grammars,
                             std::string_view name);

}  // namespace kavrel::parser::custom
