#pragma once
// Operand types that an operation's custom text leaves out: a shape that
// reads operands without their types gives each the placeholder type,
// which the value the operand names can often replace.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "semantic/lowering/lowering_context.hpp"

namespace kavrel::semantic::lowering {

// Whether a function type's spelling holds the placeholder type.
bool holds_placeholder_type(std::string_view function_type);

// The function type with each placeholder input replaced by the type of its
// operand's value, where that value is already lowered (a block argument,
// or a result of an operation before this one); none when the inputs do not
// pair with the operands or nothing is replaced.
std::optional<std::string> with_operand_types(const LoweringContext& context,
                                              std::string_view function_type,
                                              std::span<const ValueReference> operands);

// Once every operation is lowered, gives the operations of
// `pending_operand_types` the types of the values their placeholder
// operands name: values defined after the use in the text (later in a
// block that is not reached, in a later block, in an enclosing region's
// later operations) have their types by then.
void fill_pending_operand_types(LoweringContext& context);

}  // namespace kavrel::semantic::lowering
