#include "printer/program_printer.hpp"

namespace kavrel::printer {

namespace {

// No built-in program writes its custom text yet: each declines, so every
// operation prints in generic form, which reads back to the same operation
// under every registry.
class BuiltinProgramPrinter final : public ProgramPrinter {
 public:
  bool print(dialect::AssemblyProgram, const CustomFormRequest&, std::string&) const override {
    return false;
  }
};

}  // namespace

const ProgramPrinter& builtin_program_printer() {
  static const BuiltinProgramPrinter printer;
  return printer;
}

}  // namespace kavrel::printer
