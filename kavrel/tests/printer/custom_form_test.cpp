// The custom form: which operations are asked for a custom text, where the
// text comes from (a program printer, a descriptor's print hook), the
// bodies of modules and functions, and the fall back to the generic form.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dialect/builtin_descriptors.hpp"
#include "printer/document_print_support.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using dialect::AssemblyProgram;

std::string value_name(const printer::CustomFormRequest& request,
                       const semantic::ValueReference& value) {
  return "%v" + std::to_string(*request.numbering.value(value));
}

// Writes fixed texts for the module, function and call programs and
// declines the others; counts what it was asked.
class FakeProgramPrinter final : public printer::ProgramPrinter {
 public:
  bool print(AssemblyProgram program, const printer::CustomFormRequest& request,
             std::string& text) const override {
    ++asked[static_cast<std::size_t>(program)];
    const semantic::Document& document = request.document;
    switch (program) {
      case AssemblyProgram::Module:
        text = "builtin.module ";
        return true;
      case AssemblyProgram::Function:
        text = "func.func @f(...) ";
        return true;
      case AssemblyProgram::Call:
        text = "func.call @g(" +
               value_name(request, document.operands(request.operation)->front()) +
               ") : (i32) -> i32";
        return true;
      default:
        // Whatever a declining printer leaves in the text is dropped.
        text = "junk";
        return false;
    }
  }

  mutable std::array<int, dialect::ASSEMBLY_PROGRAM_COUNT> asked{};
};

// Declines every operation.
class NoProgramPrinter final : public printer::ProgramPrinter {
 public:
  bool print(AssemblyProgram, const printer::CustomFormRequest&, std::string&) const override {
    return false;
  }
};

struct Sample {
  semantic::Document document;
  std::string baseline_custom;
};

// A module holding a function whose body calls, defines a constant and
// returns, beside an `arith.addi` (known by its shape only) and a function
// whose entry block is empty.
Sample sample() {
  DocumentBuilder b;
  const auto i32 = b.integer_type(32);
  const auto module = b.root("builtin.module", OpParts().regions(1));
  const auto module_block = b.add_block(b.region(module));
  const auto func = b.append(module_block, "func.func", OpParts().regions(1));
  const auto entry = b.add_block(b.region(func), {i32});
  const auto call =
      b.append(entry, "func.call", OpParts().operands({b.argument(entry)}).results({i32}));
  const auto constant =
      b.append(entry, "arith.constant",
               OpParts().results({i32}).attribute("value", b.integer_attribute(1, i32)));
  b.append(entry, "arith.addi",
           OpParts().operands({b.result(call), b.result(constant)}).results({i32}));
  b.append(entry, "func.return", OpParts().operands({b.result(call)}));
  const auto declaration = b.append(module_block, "func.func", OpParts().regions(1));
  b.add_block(b.region(declaration), {i32});
  return {std::move(b).finish(),
          "builtin.module {\n"
          "  func.func @f(...) {\n"
          "    %v0 = func.call @g(%v3) : (i32) -> i32\n"
          "    %v1 = \"arith.constant\"() {value = 1:i32} : () -> i32\n"
          "    %v2 = \"arith.addi\"(%v0, %v1) : (i32, i32) -> i32\n"
          "    \"func.return\"(%v0) : (i32) -> ()\n"
          "  }\n"
          "  \"func.func\"() ({\n"
          "    ^bb2(%v4 : i32):\n"
          "  }) : () -> ()\n"
          "}\n"};
}

TEST(CustomFormTest, WithoutCustomTextsTheCustomFormIsTheCanonicalForm) {
  const Sample s = sample();
  const std::string canonical = canonical_text(s.document);
  ASSERT_EQ(canonical.rfind("error", 0), std::string::npos) << canonical;
  EXPECT_EQ(custom_text(s.document, dialect::DialectRegistry::empty()), canonical);
  const NoProgramPrinter none;
  EXPECT_EQ(custom_text(s.document, dialect::DialectRegistry::baseline(), none), canonical);
  EXPECT_EQ(custom_text(s.document, dialect::DialectRegistry::core(), none), canonical);
  // A fake program printer under the empty registry is never asked.
  const FakeProgramPrinter fake;
  EXPECT_EQ(custom_text(s.document, dialect::DialectRegistry::empty(), fake), canonical);
  EXPECT_EQ(fake.asked, (std::array<int, dialect::ASSEMBLY_PROGRAM_COUNT>{}));
}

TEST(CustomFormTest, ProgramTextsWithBodiesAndFallbacks) {
  const Sample s = sample();
  const FakeProgramPrinter fake;
  EXPECT_EQ(custom_text(s.document, dialect::DialectRegistry::baseline(), fake), s.baseline_custom);
  // Module and the body function once each; the function with an empty
  // entry block is declined before its program is asked.
  EXPECT_EQ(fake.asked[static_cast<std::size_t>(AssemblyProgram::Module)], 1);
  EXPECT_EQ(fake.asked[static_cast<std::size_t>(AssemblyProgram::Function)], 1);
  EXPECT_EQ(fake.asked[static_cast<std::size_t>(AssemblyProgram::Call)], 1);
  EXPECT_EQ(fake.asked[static_cast<std::size_t>(AssemblyProgram::TypedAttribute)], 1);
  EXPECT_EQ(fake.asked[static_cast<std::size_t>(AssemblyProgram::OptionalOperand)], 1);

  const std::string compact = [&] {
    std::string text;
    EXPECT_TRUE(printer::print_with_registry(s.document, text, false, true,
                                             dialect::DialectRegistry::baseline(), fake));
    return text;
  }();
  EXPECT_EQ(compact,
            "builtin.module { func.func @f(...) { %v0 = func.call @g(%v3) : (i32) -> i32 %v1 = "
            "\"arith.constant\"() {value = 1:i32} : () -> i32 %v2 = \"arith.addi\"(%v0, %v1) : "
            "(i32, i32) -> i32 \"func.return\"(%v0) : (i32) -> () } \"func.func\"() ({ ^bb2(%v4 "
            ": i32): }) : () -> () }");
}

TEST(CustomFormTest, TheModuleBodyKeepsTheEntryHeaderRule) {
  DocumentBuilder b;
  const auto module = b.root("builtin.module", OpParts().regions(2));
  const auto entry = b.add_block(b.region(module), {b.index_type()});
  b.append(entry, "x");
  const semantic::Document document = std::move(b).finish();
  const FakeProgramPrinter fake;
  // Only the first region follows the text.
  EXPECT_EQ(custom_text(document, dialect::DialectRegistry::baseline(), fake),
            "builtin.module {\n  ^bb0(%v0 : index):\n    \"x\"() : () -> ()\n}\n");
}

std::expected<void, representation::CompactError> parse_hook(parser::custom::DialectParser&) {
  return {};
}

bool hook_text(dialect::PrintHookContext& context) {
  const auto& request = context.request;
  context.text =
      "my.op " + value_name(request, request.document.operands(request.operation)->front());
  return true;
}

bool hook_declines(dialect::PrintHookContext& context) {
  context.text = "junk";
  return false;
}

TEST(CustomFormTest, PrintHooksOfDescriptors) {
  dialect::OperationDescriptor printed;
  printed.name = "my.op";
  printed.parse = parse_hook;
  printed.print = hook_text;
  dialect::OperationDescriptor declined = printed;
  declined.name = "my.no";
  declined.print = hook_declines;
  // A program that declines hands over to the hook.
  dialect::OperationDescriptor call = *dialect::DialectRegistry::baseline().operation("func.call");
  call.print = hook_text;
  const std::array descriptors{printed, declined, call};
  const dialect::DialectRegistry registry = dialect::DialectRegistry::create(descriptors);

  DocumentBuilder b;
  const auto i32 = b.integer_type(32);
  const auto value = b.root("v", OpParts().results({i32}));
  b.root("my.op", OpParts().operands({b.result(value)}).results({i32}));
  b.root("my.no", OpParts().operands({b.result(value)}));
  b.root("func.call", OpParts().operands({b.result(value)}));
  const semantic::Document document = std::move(b).finish();

  EXPECT_EQ(custom_text(document, registry),
            "%v0 = \"v\"() : () -> i32\n"
            "%v1 = my.op %v0\n"
            "\"my.no\"(%v0) : (i32) -> ()\n"
            "my.op %v0\n");
}

}  // namespace
}  // namespace kavrel::testing
