#pragma once
// Where the custom form of an operation comes from. The printer asks a
// ProgramPrinter for the custom text of every operation whose descriptor
// names a built-in assembly program, and a descriptor's own print hook for
// the others; an operation that neither writes is printed in generic form.
//
// A custom text holds neither the operation's result names (the printer
// writes them first, for both forms) nor its regions: after the text of a
// module or function program the printer prints the operation's first
// region itself, with the function program's entry block header hidden
// (its arguments stand in the signature).

#include <string>

#include "dialect/operation_descriptor.hpp"
#include "printer/value_names.hpp"
#include "printer/value_numbering.hpp"
#include "semantic/document.hpp"

namespace kavrel::printer {

// What a custom text is written from: the document, the printer's names of
// its values and blocks (`%vN`, `^bbN`), and the operation. With `names`
// set, values and blocks are named by it instead: a custom text spliced
// into a retained source uses the source's names.
struct CustomFormRequest {
  const semantic::Document& document;
  const ValueNumbering& numbering;
  semantic::OperationId operation;
  ValueNames* names = nullptr;
};

class ProgramPrinter {
 public:
  virtual ~ProgramPrinter() = default;

  // Appends the custom form of the request's operation under `program` to
  // `text` (which is empty on entry) and answers true, or answers false to
  // have the operation printed in generic form (whatever it appended is
  // then dropped). It must decline every operation whose text could not be
  // read back to the same operation: one with a location, a property (but
  // the inherent attributes of a module or function, which MLIR keeps as
  // properties and its custom form states), or parts its program does not
  // have.
  virtual bool print(dialect::AssemblyProgram program, const CustomFormRequest& request,
                     std::string& text) const = 0;
};

// The printer of the built-in assembly programs.
const ProgramPrinter& builtin_program_printer();

}  // namespace kavrel::printer

namespace kavrel::dialect {

// What a descriptor's print hook receives: the request, and the text to
// append the custom form to (empty on entry). The hook answers true when it
// wrote the custom form, false to have the operation printed in generic
// form.
struct PrintHookContext {
  const printer::CustomFormRequest& request;
  std::string& text;
};

}  // namespace kavrel::dialect
