#pragma once
// Lowering of custom operations read by a declarative format: the parser
// left one FunctionType node per type directive and one ArithConstantValue
// node per captured attribute, in format order; their texts type the
// operands and results and give the captured attributes.

#include <optional>
#include <string_view>

#include "dialect/format/operation_format.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::semantic::lowering {

// None when the directives do not type every operand and result exactly
// once, when the captured attributes and their texts differ in number, or
// when a `$callee` capture has no symbol; `call_target` names the callee
// attribute (`callee` when none).
std::optional<DeclarativeLowering> lower_operation_format(
    const dialect::format::OperationFormat& format, const RegisteredLoweringContext& context,
    std::optional<std::string_view> call_target);

}  // namespace kavrel::semantic::lowering
