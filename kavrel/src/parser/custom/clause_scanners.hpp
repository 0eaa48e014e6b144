#pragma once
// The clause scanners of the operand_clauses and region_clauses shapes: free
// sequences of operands, named clauses, dictionaries, regions and other
// tokens, and the look-aheads they decide with.

#include <string_view>

#include "parser/custom/form_primitives.hpp"

namespace kavrel::parser::custom {

// Operands, `key = value` clauses, dictionaries and plain tokens up to a
// type trailer or `->` result list at depth 0. Result: clean; reaching the
// end of the region or input first is not clean.
Result<bool> operand_clauses(Parser& parser, std::string_view name);

// Operands, block arguments, clauses and dictionaries with at least one
// region (stablehlo.reduce may end at its `applies` clause instead).
// Result: clean.
Result<bool> region_clauses(Parser& parser, std::string_view name);

// Whether the tokens ahead spell `key = (...)` whose delimited value holds
// an operand use before its matching closer. Consumes nothing.
bool named_delimited_rhs_contains_operand(const Parser& parser);

// After a region: whether another region of the same operation follows
// (`do`, `else`, `default`, `case N`, a comma, or with `adjacent` directly
// a balanced brace group). Consumes nothing.
bool region_continuation_follows(const Parser& parser, bool adjacent);

}  // namespace kavrel::parser::custom
