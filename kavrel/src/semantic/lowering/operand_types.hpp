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

// The function type with each placeholder input replaced by the type of its
// operand's value, where that value is already lowered (a block argument,
// or a result of an operation before this one); none when the inputs do not
// pair with the operands or nothing is replaced.
std::optional<std::string> with_operand_types(const LoweringContext& context,
                                              std::string_view function_type,
                                              std::span<const ValueReference> operands);

}  // namespace kavrel::semantic::lowering
