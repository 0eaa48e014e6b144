#pragma once
// The control-flow skeleton of a document: block arguments (a function's
// signature arguments become its entry block's first arguments), block
// records with their labels, region records, and successors with their
// arguments and checks.

#include <cstdint>

#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// Binds the block's arguments in argument_names and keeps their types and
// names for its record. Run for every block, in order, before operands are
// resolved.
void lower_block_arguments(LoweringContext& context, std::uint32_t block);

// Appends the block's record (at index `block`) and defines its label in
// its region. Run for every block in order, after all operations.
void lower_block_record(LoweringContext& context, std::uint32_t block);

// Appends the region's record (at index `region`).
void lower_region_record(LoweringContext& context, std::uint32_t region);

// Appends the region without blocks of a function declaration; run for the
// declarations in order, after the written regions.
void lower_declaration_region(LoweringContext& context, std::uint32_t operation);

// Lowers the operation's successors and sets its record's successor range.
// Needs every block record and label of the file.
void lower_successors(LoweringContext& context, std::uint32_t operation);

}  // namespace kavrel::semantic::lowering
