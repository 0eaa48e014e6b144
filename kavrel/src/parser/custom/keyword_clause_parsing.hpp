#pragma once
// The keyword clauses that some operations write beside their operands
// (`overflow<nsw>`, `fastmath<fast>`, `exact`, a rounding mode, a name
// string), read for the shapes that take them.

#include <span>

#include "dialect/keyword_clauses.hpp"
#include "parser/custom/form_primitives.hpp"

namespace kavrel::parser::custom {

// The clauses of `clauses` that stand at `place`, each read when the current
// token opens it, in the table's order. A clause whose flags are not the
// table's words is diagnosed. Result: clean.
Result<bool> parse_keyword_clauses(Parser& parser, std::span<const dialect::KeywordClause> clauses,
                                   dialect::ClausePlace place);

}  // namespace kavrel::parser::custom
