// The built-in descriptor tables and the check that ties a descriptor to
// the schema of its assembly program.

#include "dialect/builtin_descriptors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "dialect/operation_shape.hpp"
#include "dialect/registry.hpp"

namespace kavrel::dialect {
namespace {

// Gives the descriptors below a parse hook that is not null. It consumes no input and reports
// success.
std::expected<void, representation::CompactError> parse_hook(parser::custom::DialectParser&) {
  return {};
}

// Holds the same two names as the function schema in the opposite order, which shows that the
// check compares the order and not just the set.
constexpr std::array<std::string_view, 2> SWAPPED_FUNCTION_ATTRIBUTES{"function_type", "sym_name"};
// The two region lists differ from each other in both kind and flag, and the module check has to
// refuse either one.
constexpr std::array<RegionSpec, 1> NOT_ISOLATED{RegionSpec{RegionKind::Ssa, false}};
constexpr std::array<RegionSpec, 1> GRAPH_ISOLATED{RegionSpec{RegionKind::Graph, true}};

// Finds a descriptor by name, so the cases do not depend on the order of the table.
const OperationDescriptor& baseline(std::string_view name) {
  for (const OperationDescriptor& d : BASELINE_DESCRIPTORS) {
    if (d.name == name) {
      return d;
    }
  }
  // ADD_FAILURE is used because the fatal ASSERT macros need a function that returns void. The
  // test is marked as failed, and the first entry is returned just to have a valid reference.
  ADD_FAILURE() << "no baseline descriptor " << name;
  return BASELINE_DESCRIPTORS[0];
}

// Each case starts from a valid built-in descriptor, applies one change and names the message
// expected. An empty optional means that the changed descriptor still passes.
struct Case {
  std::string_view label;
  std::string_view base;
  std::function<void(OperationDescriptor&)> change;
  std::optional<std::string_view> message;
};

// Several changes break more than one rule, so the order of the checks matters. An empty name on
// `cf.br` also no longer fits its program, yet the name message wins. Giving `func.func` the
// module program breaks the module schema too, but the wrong operation is reported first.
TEST(BuiltinDescriptorsTest, CheckReportsTheFirstBrokenRule) {
  const Case cases[] = {
      {"empty name", "cf.br", [](auto& d) { d.name = ""; }, "operation name must not be empty"},
      {"no program", "cf.br", [](auto& d) { d.program.reset(); },
       "registered custom operation needs syntax handling"},
      {"no program with parse hook", "cf.br",
       [](auto& d) {
         // Without a program, a parse hook is enough to count as syntax handling. The case before
         // this one differs only in having no hook, and it is refused.
         d.program.reset();
         d.parse = parse_hook;
       },
       std::nullopt},
      {"wrong operation", "func.func", [](auto& d) { d.program = AssemblyProgram::Module; },
       "assembly program is attached to the wrong operation"},
      {"module region not isolated", "builtin.module", [](auto& d) { d.regions = NOT_ISOLATED; },
       "module schema is inconsistent"},
      {"module graph region", "builtin.module", [](auto& d) { d.regions = GRAPH_ISOLATED; },
       "module schema is inconsistent"},
      {"function attributes reordered", "func.func",
       [](auto& d) { d.required_attributes = SWAPPED_FUNCTION_ATTRIBUTES; },
       "function schema is inconsistent"},
      {"call not referencing", "func.call", [](auto& d) { d.references_symbol = false; },
       "call schema is inconsistent"},
      {"call exact operands", "func.call", [](auto& d) { d.operands = Arity::exact(2); },
       "call schema is inconsistent"},
      {"conditional branch not terminator", "cf.cond_br", [](auto& d) { d.terminator = false; },
       "conditional branch schema is inconsistent"},
      {"constant results", "arith.constant", [](auto& d) { d.results = Arity::exact(2); },
       "typed attribute schema is inconsistent"},
      {"return results", "func.return", [](auto& d) { d.results = Arity::any(); },
       "optional operand schema is inconsistent"},
      {"branch operands", "cf.br", [](auto& d) { d.operands = Arity::any(); },
       "successor schema is inconsistent"},
      {"branch defines a symbol", "cf.br", [](auto& d) { d.defines_symbol = true; },
       "successor schema is inconsistent"},
      {"module symbol table", "builtin.module", [](auto& d) { d.symbol_table = false; },
       "module schema is inconsistent"},
      // A variadic schema ignores the count; hooks and syntax kind are not checked.
      {"variadic count ignored", "func.return", [](auto& d) { d.operands = Arity{true, 5}; },
       std::nullopt},
      {"hook and kind ignored", "func.call",
       [](auto& d) {
         d.parse = parse_hook;
         d.syntax_kind = representation::SyntaxKind::Error;
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Works on a copy, so a change cannot leak into the shared table or into the next case.
    OperationDescriptor descriptor = baseline(c.base);
    c.change(descriptor);
    EXPECT_EQ(check_descriptor(descriptor), c.message);
  }
}

// The table and the lookup by program must describe the same objects. Since each entry is the very
// object returned for its program, no two entries can share a program, and the size check then
// ties the table to the number of programs.
TEST(BuiltinDescriptorsTest, EveryBuiltInDescriptorIsItsProgramsSchema) {
  ASSERT_EQ(BASELINE_DESCRIPTORS.size(), ASSEMBLY_PROGRAM_COUNT);
  for (const OperationDescriptor& d : BASELINE_DESCRIPTORS) {
    SCOPED_TRACE(d.name);
    EXPECT_EQ(check_descriptor(d), std::nullopt);
    // Has to stop the test when it fails, because the next check dereferences the optional.
    ASSERT_TRUE(d.program.has_value());
    // Compares addresses: an equal copy held in a second table would not pass.
    EXPECT_EQ(&program_schema(*d.program), &d);
    // check_descriptor ignores the syntax kind and the hooks, so their built-in values are pinned
    // here instead.
    EXPECT_EQ(d.syntax_kind, representation::SyntaxKind::DialectOperation);
    EXPECT_EQ(d.parse, nullptr);
    EXPECT_EQ(d.lower, nullptr);
    EXPECT_EQ(d.verify, nullptr);
    EXPECT_EQ(d.print, nullptr);
  }
  // The core table has to be a prefix of the baseline table, with the same names at the same
  // indexes.
  for (std::size_t i = 0; i < CORE_DESCRIPTORS.size(); ++i) {
    EXPECT_EQ(CORE_DESCRIPTORS[i].name, BASELINE_DESCRIPTORS[i].name);
  }
  EXPECT_EQ(assembly_program_name(AssemblyProgram::ConditionalBranch), "ConditionalBranch");
}

// Spells out the expected schema by hand. check_descriptor alone could not notice a wrong table
// entry, because the entries themselves are the schemas it works with.
TEST(BuiltinDescriptorsTest, SchemaTableHoldsEachProgramsOperation) {
  struct Row {
    AssemblyProgram program;
    std::string_view operation;
    Arity operands;
    Arity results;
    std::size_t regions;
    SymbolRole role;
    bool terminator;
  };
  // The three flags of a role are, in order, defines a symbol, is a symbol table and references a
  // symbol. The module has the first two, the function only the first and the call only the last.
  const Row rows[] = {
      {AssemblyProgram::Module,
       "builtin.module",
       Arity::exact(0),
       Arity::exact(0),
       1,
       {true, true, false},
       false},
      {AssemblyProgram::Function,
       "func.func",
       Arity::exact(0),
       Arity::exact(0),
       1,
       {true, false, false},
       false},
      {AssemblyProgram::Call,
       "func.call",
       Arity::any(),
       Arity::any(),
       0,
       {false, false, true},
       false},
      {AssemblyProgram::ConditionalBranch,
       "cf.cond_br",
       Arity::any(),
       Arity::exact(0),
       0,
       {},
       true},
      {AssemblyProgram::TypedAttribute,
       "arith.constant",
       Arity::exact(0),
       Arity::exact(1),
       0,
       {},
       false},
      {AssemblyProgram::OptionalOperand, "func.return", Arity::any(), Arity::exact(0), 0, {}, true},
      {AssemblyProgram::Successor, "cf.br", Arity::exact(0), Arity::exact(0), 0, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.operation);
    const OperationDescriptor& d = program_schema(row.program);
    EXPECT_EQ(d.name, row.operation);
    EXPECT_EQ(d.operands, row.operands);
    EXPECT_EQ(d.results, row.results);
    EXPECT_EQ(d.regions.size(), row.regions);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((SymbolRole{d.defines_symbol, d.symbol_table, d.references_symbol}), row.role);
    EXPECT_EQ(d.terminator, row.terminator);
  }
  // Copied into vectors so that the comparison covers both content and order; `sym_name` has to
  // come first.
  EXPECT_EQ(std::vector<std::string_view>(
                program_schema(AssemblyProgram::Function).required_attributes.begin(),
                program_schema(AssemblyProgram::Function).required_attributes.end()),
            (std::vector<std::string_view>{"sym_name", "function_type"}));
}

// A static table with an inconsistent entry is a programming error, so create ends the process
// instead of returning an error. EXPECT_DEATH runs the call in a child process and matches the
// message against its error output.
TEST(BuiltinDescriptorsDeathTest, CreateStopsOnABrokenStaticTable) {
  static constexpr std::array<OperationDescriptor, 1> BROKEN{[] {
    // The expected message is the one for calls, so index 3 has to stay the call entry. If the
    // baseline table is reordered, this index must follow.
    OperationDescriptor d = BASELINE_DESCRIPTORS[3];
    d.references_symbol = false;
    return d;
  }()};
  EXPECT_DEATH(DialectRegistry::create(BROKEN), "call schema is inconsistent");
}

// Ties together the enum value, the configuration name, the debug name and the call class of every
// shape. Only `func_like` and `call_like` have a class of their own; the other eight are plain.
TEST(OperationShapeTest, NamesRoundTripAndClassifyCalls) {
  struct Row {
    OperationShape shape;
    std::string_view name;
    std::string_view debug;
    CallClass call_class;
  };
  const Row rows[] = {
      {OperationShape::FuncLike, "func_like", "FuncLike", CallClass::FunctionLike},
      {OperationShape::CallLike, "call_like", "CallLike", CallClass::DirectCall},
      {OperationShape::BinaryOperands, "binary_operands", "BinaryOperands", CallClass::Plain},
      {OperationShape::OptionalTypedOperands, "optional_typed_operands", "OptionalTypedOperands",
       CallClass::Plain},
      {OperationShape::AttrFirstOptionalTypedOperands, "attr_first_optional_typed_operands",
       "AttrFirstOptionalTypedOperands", CallClass::Plain},
      {OperationShape::UnaryOperand, "unary_operand", "UnaryOperand", CallClass::Plain},
      {OperationShape::VariadicOperands, "variadic_operands", "VariadicOperands", CallClass::Plain},
      {OperationShape::LiteralAttribute, "literal_attribute", "LiteralAttribute", CallClass::Plain},
      {OperationShape::OperandClauses, "operand_clauses", "OperandClauses", CallClass::Plain},
      {OperationShape::RegionClauses, "region_clauses", "RegionClauses", CallClass::Plain},
  };
  // Adding a shape without a row here stops the build, so the table cannot fall behind the enum.
  static_assert(std::size(rows) == OPERATION_SHAPE_COUNT);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    // Rows have to follow the numeric order of the enum, from 0 without gaps.
    EXPECT_EQ(static_cast<std::size_t>(row.shape), i);
    EXPECT_EQ(operation_shape_name(row.shape), row.name);
    EXPECT_EQ(operation_shape_debug_name(row.shape), row.debug);
    EXPECT_EQ(operation_shape_from_name(row.name), row.shape);
    EXPECT_EQ(operation_shape_call_class(row.shape), row.call_class);
  }
  // The lookup is exact: a capital letter, a trailing space or an empty name gives no shape, not a
  // near match.
  EXPECT_EQ(operation_shape_from_name("Call_like"), std::nullopt);
  EXPECT_EQ(operation_shape_from_name("call_like "), std::nullopt);
  EXPECT_EQ(operation_shape_from_name(""), std::nullopt);
}

}  // namespace
}  // namespace kavrel::dialect
