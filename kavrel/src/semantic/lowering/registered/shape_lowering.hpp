#pragma once
// Lowering of custom operations written in one of the registry's ten
// shapes: the text is cut at the operation name, its last colon and its
// arrows, never read by a second grammar. A text that does not fit gives
// no lowering.

#include <cstddef>
#include <optional>
#include <string_view>

#include "dialect/operation_shape.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::semantic::lowering {

// The lowering of `shape` for the operation `name`; `call_target` renames
// the `callee` attribute of a call-like operation.
std::optional<DeclarativeLowering> lower_operation_shape(
    dialect::OperationShape shape, std::string_view name, const RegisteredLoweringContext& context,
    std::optional<std::string_view> call_target);

// `name operands : T` with `operand_count` operands: T alone types every
// operand and the one result, `A to B` types the operands A and the result
// B, and a function type is taken as written.
std::optional<DeclarativeLowering> lower_typed_operands(std::string_view name,
                                                        std::string_view text,
                                                        std::size_t operand_count);

// `name operands : types` without results; the types after the last colon
// at depth 0 type the operands.
std::optional<DeclarativeLowering> lower_optional_typed_operands(
    std::string_view name, const RegisteredLoweringContext& context);

// The text after the first occurrence of `name`; none without one.
std::optional<std::string_view> text_after_name(std::string_view text, std::string_view name);

// The text after the last colon outside brackets and strings; none
// without one.
std::optional<std::string_view> type_clause(std::string_view rest);

// What follows the first `name` of the text, and within it the type clause.
struct NamedTypeClause {
  std::string_view rest;
  std::string_view types;
};
std::optional<NamedTypeClause> type_clause_after(std::string_view text, std::string_view name);

}  // namespace kavrel::semantic::lowering
