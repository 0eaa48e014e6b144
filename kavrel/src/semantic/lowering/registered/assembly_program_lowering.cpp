/*
 * Builds the lowering of an operation that matched one of the built-in assembly programs. A switch
 * on the program picks the reader: modules, returns and the two branch forms are built here, while
 * functions, calls and typed attributes go to lowerings declared elsewhere that read the same
 * context. An empty optional passes back up when a reader finds that the text does not fit.
 */
#include "semantic/lowering/registered/assembly_program_lowering.hpp"

#include <string>

#include "semantic/lowering/registered/function_lowering.hpp"
#include "semantic/lowering/registered/shape_lowering.hpp"
#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::lowering {
namespace {

using dialect::AssemblyProgram;
using values::trim;

// Result types and attributes stay empty; lower_module then adds its name to this base.
RegisteredLowering without_results() {
  RegisteredLowering lowering;
  lowering.function_type = "() -> ()";
  return lowering;
}

// `module @name? attributes? region`
RegisteredLowering lower_module(const RegisteredLoweringContext& context) {
  RegisteredLowering lowering = without_results();
  if (context.symbol) {
    lowering.attributes.emplace_back("sym_name", symbol_name_spelling(*context.symbol));
  }
  return lowering;
}

// `func.return operands : types`: the types are the operands' inputs.
std::optional<RegisteredLowering> lower_return(const RegisteredLoweringContext& context) {
  const auto after = text_after_name(context.text_without_location, context.name);
  if (!after) {
    return std::nullopt;
  }
  const std::string_view rest = trim(*after);
  RegisteredLowering lowering;
  const auto clause = type_clause(rest);
  const std::string_view types = clause ? trim(*clause) : std::string_view();
  // With `: i32, f32` the inputs are those two types in parentheses, followed by ` -> ()`. A
  // missing or empty clause gives `() -> ()`.
  lowering.function_type = types.empty() ? std::string("()") : parenthesized(types);
  lowering.function_type += " -> ()";
  return lowering;
}

}  // namespace

std::optional<RegisteredLowering> lower_assembly_program(AssemblyProgram program,
                                                         const RegisteredLoweringContext& context) {
  switch (program) {
    case AssemblyProgram::Module: return lower_module(context);
    case AssemblyProgram::Function: return lower_func_like(context);
    case AssemblyProgram::Call: return lower_call_like(context);
    // Neither branch form reads its operands here, so the function type is `() -> ()` whatever the
    // text passes to the successors.
    case AssemblyProgram::ConditionalBranch:
    case AssemblyProgram::Successor: return without_results();
    case AssemblyProgram::TypedAttribute: return lower_typed_attribute(context);
    case AssemblyProgram::OptionalOperand: return lower_return(context);
  }
  return std::nullopt;
}

}  // namespace kavrel::semantic::lowering
