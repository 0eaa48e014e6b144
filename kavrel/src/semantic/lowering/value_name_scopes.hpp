#pragma once
// The scopes of value names, as MLIR's parser keeps them: a name is defined
// where it is written, is visible from there to the end of its region and
// in the regions nested in that stretch, and may not be defined again while
// it is visible. Regions isolated from above do not hide the names around
// them from this rule: `func.func @f(%c: i32)` after a top-level `%c`
// redefines it.

#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// Reports every result group or block argument whose name an earlier
// definition still in scope holds ("redefinition of SSA value `%{}`",
// DuplicateDefinition, at the later definition). Definitions meet in text
// order: the arguments of a block where its label stands (those of an entry
// block where its region opens), an operation's results after its regions.
// Runs after the results and block arguments of every operation and block
// are bound.
void report_redefined_values(LoweringContext& context);

}  // namespace kavrel::semantic::lowering
