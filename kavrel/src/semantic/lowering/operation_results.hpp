#pragma once
// The results of one operation: their type spellings, and the binding of
// its result groups (`%a`, `%b:2`) to its results in the region that holds
// it. Every operation's results are bound before any operand is resolved,
// so a use may come before its definition in the text.

#include <cstdint>

#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// Appends the operation's result type spellings to the context's
// result_spellings and binds its groups in result_names. True when a group
// was empty or named twice, or the number of results the groups declare
// differs from the number of result types (what stops strict lowering).
bool bind_operation_results(LoweringContext& context, std::uint32_t operation);

}  // namespace kavrel::semantic::lowering
