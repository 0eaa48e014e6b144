#pragma once
// The aliases that the file's alias definitions name. MLIR reads each
// definition when it meets it, so a definition that names an alias the file
// never defines is refused even when nothing uses it; lowering expands a
// definition only where it is used, so it looks for such names here.

#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// For every alias named in the value of an AliasDefinition node that the
// context's tables do not hold, the diagnostic that an unresolved alias in
// use gives, over the name: "unresolved type alias `!u`" (Type),
// "unresolved attribute alias `#a`" (Attribute) or, inside `loc(...)`,
// "unresolved location alias `#l`" (UnresolvedReference). Dialect
// attributes and types (`#foo.bar`, `#foo<...>`) name no alias, nor does
// anything inside their bodies. Call after the tables are filled.
void report_undefined_alias_references(LoweringContext& context);

}  // namespace kavrel::semantic::lowering
