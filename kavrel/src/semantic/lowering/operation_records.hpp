#pragma once
// The record of one operation: its name, result and function types,
// operands, attributes, properties, regions, location, callee attribute
// and, for a custom operation the registry could not read, its text. The
// registry's custom lowering (when one matched) gives the name, the types
// and extra attributes; operands, dictionaries, regions and the location
// always come from the written syntax.

#include <cstdint>

#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// Appends the record of `operation` to the arena (at index `operation`,
// since operations are built in order) and its lists to the pools. Needs
// every result and block argument of the file bound.
void lower_operation_record(LoweringContext& context, std::uint32_t operation);

}  // namespace kavrel::semantic::lowering
