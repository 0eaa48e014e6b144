#include "printer/program_printer.hpp"

#include "printer/programs/program_printers.hpp"
#include "semantic/verify/program_verifiers.hpp"

namespace kavrel::printer {

namespace {

using dialect::AssemblyProgram;

// The operand and result counts of each program; none stands for any
// number.
struct Schema {
  std::optional<std::size_t> operands;
  std::optional<std::size_t> results;
};

constexpr Schema schema(AssemblyProgram program) {
  switch (program) {
    case AssemblyProgram::Module:
    case AssemblyProgram::Function:
    case AssemblyProgram::Successor: return {0, 0};
    case AssemblyProgram::Call: return {std::nullopt, std::nullopt};
    case AssemblyProgram::ConditionalBranch:
    case AssemblyProgram::OptionalOperand: return {std::nullopt, 0};
    case AssemblyProgram::TypedAttribute: return {0, 1};
  }
  return {0, 0};
}

bool counts_fit(std::optional<std::size_t> expected, std::uint32_t count) {
  return !expected || *expected == count;
}

// What every program needs of an operation before its text: the counts of
// its schema, and nothing the custom forms have no place for: properties,
// a location, kept custom text, regions beyond a body, successors beyond a
// branch's.
bool fits_program(AssemblyProgram program, const semantic::Operation& record) {
  const Schema counts = schema(program);
  const bool with_body = program == AssemblyProgram::Module || program == AssemblyProgram::Function;
  const bool with_successors =
      program == AssemblyProgram::ConditionalBranch || program == AssemblyProgram::Successor;
  return counts_fit(counts.operands, record.operands.length) &&
         counts_fit(counts.results, record.results.length) && record.properties.length == 0 &&
         !record.empty_properties_written && !record.location && !record.unparsed_text && (with_body || record.regions.length == 0) &&
         (with_successors || record.successors.length == 0);
}

bool print_program(AssemblyProgram program, programs::CustomText& text) {
  switch (program) {
    case AssemblyProgram::Module: return programs::print_module(text);
    case AssemblyProgram::Function: return programs::print_function(text);
    case AssemblyProgram::Call: return programs::print_call(text);
    case AssemblyProgram::ConditionalBranch: return programs::print_cond_branch(text);
    case AssemblyProgram::TypedAttribute: return programs::print_arith_constant(text);
    case AssemblyProgram::OptionalOperand: return programs::print_return(text);
    case AssemblyProgram::Successor: return programs::print_branch(text);
  }
  return false;
}

// The built-in programs write an operation's custom form only when it
// passes its program's checks, so that the text reads back as the
// operation; but for `func.return` and `func.call`, whose texts say the same
// whatever encloses them and whatever the callee resolves to. (Verification
// of a call resolves its callee through the document's own locks, which
// the printer never holds.)
class BuiltinProgramPrinter final : public ProgramPrinter {
 public:
  bool print(AssemblyProgram program, const CustomFormRequest& request,
             std::string& text) const override {
    const semantic::Operation* record = request.document.operation(request.operation);
    if (record == nullptr || !fits_program(program, *record)) {
      return false;
    }
    {
      programs::CustomText writer(request, *record, text);
      if (!print_program(program, writer)) {
        return false;
      }
    }
    return program == AssemblyProgram::OptionalOperand || program == AssemblyProgram::Call ||
           semantic::verify_program(request.document, request.operation, program).has_value();
  }
};

}  // namespace

const ProgramPrinter& builtin_program_printer() {
  static const BuiltinProgramPrinter printer;
  return printer;
}

}  // namespace kavrel::printer
