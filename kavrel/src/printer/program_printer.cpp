#include "printer/program_printer.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "dialect/builtin_descriptors.hpp"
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
// its schema, and nothing the custom forms have no place for: properties
// (but a module's or function's inherent attributes, see below), a
// location, kept custom text, regions beyond a body, successors beyond a
// branch's.
bool fits_program(AssemblyProgram program, const semantic::Operation& record) {
  const Schema counts = schema(program);
  const bool with_body = program == AssemblyProgram::Module || program == AssemblyProgram::Function;
  const bool with_successors =
      program == AssemblyProgram::ConditionalBranch || program == AssemblyProgram::Successor;
  return counts_fit(counts.operands, record.operands.length) &&
         counts_fit(counts.results, record.results.length) &&
         (with_body || record.properties.length == 0) &&
         !semantic::writes_empty_properties(record) && !record.location && !record.unparsed_text &&
         (with_body || record.regions.length == 0) &&
         (with_successors || record.successors.length == 0);
}

// The entries a module or function form states when some of them are
// properties: MLIR keeps `sym_name`, `function_type` and the other inherent
// attributes as properties (its generic form writes them in `<{...}>`) and
// reads them from the custom form's syntax and dictionary alike, so the
// custom form states them with the attributes. Sorted by name, as lowering
// stores a dictionary; none when a property is not inherent to the program
// or a name is stated twice, which the custom form cannot write.
std::optional<std::vector<semantic::NamedEntry>> stated_entries(
    AssemblyProgram program, const semantic::Document& document,
    std::span<const semantic::NamedEntry> attributes,
    std::span<const semantic::NamedEntry> properties) {
  using Named = std::pair<std::string_view, semantic::NamedEntry>;
  const auto inherent = dialect::inherent_attribute_names(program);
  std::vector<Named> named;
  named.reserve(attributes.size() + properties.size());
  for (const auto& [list, is_property] :
       {std::pair(attributes, false), std::pair(properties, true)}) {
    for (const semantic::NamedEntry& entry : list) {
      const auto name = document.string(entry.name);
      if (!name || (is_property && std::ranges::find(inherent, *name) == inherent.end())) {
        return std::nullopt;
      }
      named.emplace_back(*name, entry);
    }
  }
  std::ranges::stable_sort(named, {}, &Named::first);
  if (std::ranges::adjacent_find(named, {}, &Named::first) != named.end()) {
    return std::nullopt;
  }
  std::vector<semantic::NamedEntry> entries;
  entries.reserve(named.size());
  for (const Named& pair : named) {
    entries.push_back(pair.second);
  }
  return entries;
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
    const semantic::Document& document = request.document;
    const semantic::Operation* record = document.operation(request.operation);
    if (record == nullptr || !fits_program(program, *record)) {
      return false;
    }
    const auto attributes = document.named_entry_pool.list(record->attributes);
    if (!attributes) {
      return false;
    }
    std::optional<std::vector<semantic::NamedEntry>> merged;
    if (record->properties.length != 0) {
      const auto properties = document.named_entry_pool.list(record->properties);
      merged = properties ? stated_entries(program, document, *attributes, *properties)
                          : std::nullopt;
      if (!merged) {
        return false;
      }
    }
    {
      programs::CustomText writer(request, *record, merged ? *merged : *attributes, text);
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
