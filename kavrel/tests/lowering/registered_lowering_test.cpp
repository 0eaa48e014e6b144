// Whole lowerings of registered custom forms: what the matching gives
// becomes the operation's types and attributes, operands still resolve
// through the file's names, and the clashes between a lowering and the
// written dictionary are reported.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lowering/driver_fixture.hpp"
#include "registered_fixture.hpp"

namespace kavrel::semantic {
namespace {

using testing::lower;
using testing::LowerOptions;
using Entries = std::vector<std::pair<std::string, std::string>>;

// The first operation defines %a as an i32 for the operations after it.
constexpr std::string_view DEFINE_A = "%a = \"t.a\"() : () -> i32\n";

// Runs whole texts through lower() and inspects the document that comes out: names, types,
// attributes, operands, blocks and regions, along with the messages. Operations are addressed by
// their index in text order, an enclosing operation before those of its body, so index 1 is the
// first one after DEFINE_A. This registry serves the rows that need formats; other tests use
// every_shape_registry or the baseline. It is a function-local static, built on the first call and
// alive until the program ends, because rows and LowerOptions hold plain pointers to it.
const dialect::DialectRegistry& format_registry() {
  static const dialect::DialectRegistry registry = testing::with_formats({
      {.name = "x.f0", .format = "$operands attr-dict `:` type($operands)"},
      {.name = "x.f2", .format = "$callee `(` $operands `)` attr-dict `:` type($operands)"},
      {.name = "x.f5", .format = "$attr(value) attr-dict `:` type($results)"},
  });
  return registry;
}

struct RecordCase {
  std::string_view name;
  // Not owned; the registry has to outlive the row.
  const dialect::DialectRegistry* registry;
  // Follows DEFINE_A; the operation checked is the second of the file.
  std::string_view input;
  // The registered name, which can differ from the spelling: `call @g(%a)` is expected as
  // `func.call`.
  std::string operation_name;
  std::vector<std::string> result_types = {};
  // The type of the operation itself. For func.func it is `() -> ()` whatever the signature, which
  // is kept in the `function_type` attribute.
  std::string function_type;
  // Compared entry by entry in sequence, so a row must list the names sorted: `{z, b = 2}` with
  // the captured value 1 is written as b, value, z.
  Entries attributes = {};
  // Left empty, it also asks for a semantically complete result.
  std::vector<std::string> messages = {};
};

TEST(RegisteredLoweringTest, MatchedOperationsTakeTheLoweringsTypesAndAttributes) {
  const dialect::DialectRegistry& shapes = testing::every_shape_registry();
  const dialect::DialectRegistry& formats = format_registry();
  const dialect::DialectRegistry& baseline = dialect::DialectRegistry::baseline();
  // In the two rows with a clash the written dictionary wins and one message is reported: `x.f5 1
  // {value = 2}` keeps 2 rather than the captured 1, and `@f` with `sym_name = "g"` keeps "g".
  const RecordCase cases[] = {
      {.name = "binary_operands",
       .registry = &shapes,
       .input = "%r = x.s2 %a, %a : i32",
       .operation_name = "x.s2",
       .result_types = {"i32"},
       .function_type = "(i32, i32) -> i32"},
      {.name = "unary_operand with a to clause",
       .registry = &shapes,
       .input = "%r = x.s5 %a : i32 to i64",
       .operation_name = "x.s5",
       .result_types = {"i64"},
       .function_type = "(i32) -> i64"},
      {.name = "type($operands) types three operands",
       .registry = &formats,
       .input = "x.f0 %a, %a, %a : i32",
       .operation_name = "x.f0",
       .function_type = "(i32, i32, i32) -> ()"},
      {.name = "a function's own dictionary is the one after `attributes`",
       .registry = &baseline,
       .input = "func.func @f() -> (i32 {z.w = 2}) attributes {foo = 1}",
       .operation_name = "func.func",
       .function_type = "() -> ()",
       .attributes = {{"foo", "1"},
                      {"function_type", "() -> (i32)"},
                      {"res_attrs", "[{z.w = 2}]"},
                      {"sym_name", "\"f\""}}},
      {.name = "a function without `attributes` has no dictionary of its own",
       .registry = &baseline,
       .input = "func.func @f(%x: i32 {y.z}) -> (i32 {z.w = 2}, f32)",
       .operation_name = "func.func",
       .function_type = "() -> ()",
       .attributes = {{"arg_attrs", "[{y.z}]"},
                      {"function_type", "(i32) -> (i32, f32)"},
                      {"res_attrs", "[{z.w = 2}, {}]"},
                      {"sym_name", "\"f\""}}},
      {.name = "a declaration's inputs written as types, with and without dictionaries",
       .registry = &baseline,
       .input = "func.func private @d(i32 {a.b = 1}, memref<4xf32, strided<[1]>>) -> i32",
       .operation_name = "func.func",
       .function_type = "() -> ()",
       .attributes = {{"arg_attrs", "[{a.b = 1}, {}]"},
                      {"function_type", "(i32, memref<4xf32, strided<[1]>>) -> i32"},
                      {"sym_name", "\"d\""},
                      {"sym_visibility", "\"private\""}}},
      {.name = "a function named by a quoted symbol stores the decoded name as a string",
       .registry = &baseline,
       .input = "func.func @\"a \\\"b\\\"\"()",
       .operation_name = "func.func",
       .function_type = "() -> ()",
       .attributes = {{"function_type", "() -> ()"}, {"sym_name", "\"a \\\"b\\\"\""}}},
      {.name = "a named module stores its name as a string",
       .registry = &baseline,
       .input = "module @m attributes {t.a} {\n}",
       .operation_name = "builtin.module",
       .function_type = "() -> ()",
       .attributes = {{"sym_name", "\"m\""}, {"t.a", "unit"}}},
      {.name = "a bare call is func.call",
       .registry = &baseline,
       .input = "%r = call @g(%a) : (i32) -> i32",
       .operation_name = "func.call",
       .result_types = {"i32"},
       .function_type = "(i32) -> i32",
       .attributes = {{"callee", "@g"}}},
      {.name = "attributes of a matched operation sorted by name",
       .registry = &shapes,
       .input = "%c = x.s7 1 {z, b = 2} : i32",
       .operation_name = "x.s7",
       .result_types = {"i32"},
       .function_type = "() -> i32",
       .attributes = {{"b", "2"}, {"value", "1"}, {"z", "unit"}}},
      {.name = "a duplicate inherent sym_name",
       .registry = &baseline,
       .input = "func.func @f() attributes {sym_name = \"g\"} {\n  func.return\n}",
       .operation_name = "func.func",
       .function_type = "() -> ()",
       .attributes = {{"function_type", "() -> ()"}, {"sym_name", "\"g\""}},
       .messages = {"duplicate inherent attribute `sym_name`"}},
      {.name = "a captured attribute also in the dictionary",
       .registry = &formats,
       .input = "%r = x.f5 1 {value = 2} : i32",
       .operation_name = "x.f5",
       .result_types = {"i32"},
       .function_type = "() -> i32",
       .attributes = {{"value", "2"}},
       .messages = {"captured attribute `value` conflicts with the explicit attribute "
                    "dictionary"}},
      {.name = "arith.constant keeps the type in its value",
       .registry = &baseline,
       .input = "%c = arith.constant 42 : i32",
       .operation_name = "arith.constant",
       .result_types = {"i32"},
       .function_type = "() -> i32",
       .attributes = {{"value", "42 : i32"}}},
      {.name = "arith.constant of an elements literal",
       .registry = &baseline,
       .input = "%c = arith.constant dense<[1, 2]> : tensor<2xi32>",
       .operation_name = "arith.constant",
       .result_types = {"tensor<2xi32>"},
       .function_type = "() -> tensor<2xi32>",
       .attributes = {{"value", "dense<[1, 2]> : tensor<2xi32>"}}},
      {.name = "arith.constant true is an i1",
       .registry = &baseline,
       .input = "%c = arith.constant true",
       .operation_name = "arith.constant",
       .result_types = {"i1"},
       .function_type = "() -> i1",
       .attributes = {{"value", "true"}}},
      {.name = "arith.constant of a bf16",
       .registry = &baseline,
       .input = "%c = arith.constant 1.5 : bf16",
       .operation_name = "arith.constant",
       .result_types = {"bf16"},
       .function_type = "() -> bf16",
       .attributes = {{"value", "1.5 : bf16"}}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto lowered = lower(std::string(DEFINE_A) + std::string(c.input) + "\n",
                         LowerOptions{.registry = c.registry});
    // ASSERT leaves the whole test function, so the rows after a failing one are not run. It is
    // needed here because the checks below read the document.
    ASSERT_TRUE(lowered.has_document());
    EXPECT_EQ(lowered.messages(), c.messages);
    // A clash still yields a document, but one that is not marked complete; without messages the
    // flag must be set.
    EXPECT_EQ(lowered.result.semantically_complete, c.messages.empty());
    // Not exactly two, since a body adds operations: the duplicate sym_name row has three, `t.a`,
    // `func.func` and `func.return`.
    ASSERT_GE(lowered.document().operations.size(), 2u);
    EXPECT_FALSE(*lowered.document().operation_is_unparsed(lowered.operation(1)));
    EXPECT_EQ(lowered.name(1), c.operation_name);
    EXPECT_EQ(lowered.result_types(1), c.result_types);
    EXPECT_EQ(lowered.function_type(1), c.function_type);
    EXPECT_EQ(lowered.attributes(1), c.attributes);
    // Every operand written is %a, the result of the first operation.
    for (const ValueReference& operand : lowered.operands(1)) {
      EXPECT_EQ(operand, lowered.result_of(0));
    }
  }
}

// The operands are named against the order of their definitions: `%b, %a` must give the result of
// operation 1 and then that of operation 0, so sorting or reusing one value would show.
TEST(RegisteredLoweringTest, OperandsOfMatchedOperationsResolveAsWritten) {
  auto lowered =
      lower(std::string(DEFINE_A) + "%b = \"t.b\"() : () -> i32\n%r = x.s2 %b, %a : i32\n",
            LowerOptions{.registry = &testing::every_shape_registry()});
  ASSERT_TRUE(lowered.has_document());
  EXPECT_TRUE(lowered.result.semantically_complete);
  EXPECT_EQ(lowered.operands(2),
            (std::vector<ValueReference>{lowered.result_of(1), lowered.result_of(0)}));
}

TEST(RegisteredLoweringTest, ACalleeFormatWithoutASymbolKeepsTheOperationUnparsed) {
  // `x.f2` has the format `$callee (...)`, and this text has no `@` symbol before the parenthesis.
  const std::string text = std::string(DEFINE_A) + "x.f2 (%a) : i32\n";
  // Without best effort, an operation that cannot be lowered costs the whole document, here with
  // no diagnostic in the result.
  auto strict = lower(text, LowerOptions{.best_effort = false, .registry = &format_registry()});
  EXPECT_FALSE(strict.has_document());
  EXPECT_TRUE(strict.result.diagnostics.empty());

  // The same text with best effort left at its default keeps the operation as unparsed, and the
  // incomplete flag is the only sign of it.
  auto lowered = lower(text, LowerOptions{.registry = &format_registry()});
  ASSERT_TRUE(lowered.has_document());
  EXPECT_FALSE(lowered.result.semantically_complete);
  EXPECT_TRUE(lowered.messages().empty());
  ASSERT_EQ(lowered.document().operations.size(), 2u);
  EXPECT_TRUE(*lowered.document().operation_is_unparsed(lowered.operation(1)));
  EXPECT_EQ(lowered.name(1), "x.f2");
  // Nothing of the written `i32` or `%a` reaches the type of an unparsed operation; both survive
  // only in its text, which runs up to and including the line break.
  EXPECT_EQ(lowered.function_type(1), "() -> ()");
  EXPECT_EQ(lowered.document().operation_unparsed_text(lowered.operation(1)), "x.f2 (%a) : i32\n");
}

// The body has no block label, so the entry block can get its arguments only from the signature.
TEST(RegisteredLoweringTest, FunctionSignatureArgumentsAreTheEntryBlocksArguments) {
  auto lowered = lower(
      "func.func @f(%x: i32, %y: f32) -> i32 {\n"
      "  func.return %x : i32\n"
      "}\n",
      LowerOptions{.best_effort = false, .registry = &dialect::DialectRegistry::baseline()});
  // The first message is read only if there is one, since indexing an empty vector is undefined.
  ASSERT_TRUE(lowered.has_document()) << (lowered.messages().empty() ? "" : lowered.messages()[0]);
  EXPECT_TRUE(lowered.messages().empty());
  ASSERT_EQ(lowered.document().operations.size(), 2u);
  EXPECT_EQ(lowered.name(0), "func.func");
  EXPECT_EQ(lowered.name(1), "func.return");
  EXPECT_EQ(lowered.function_type(0), "() -> ()");
  EXPECT_EQ(lowered.block_argument_types(0), (std::vector<std::string>{"i32", "f32"}));
  // `%x` in the body must resolve to argument 0 of block 0, which ties the signature's names to
  // the block's arguments.
  EXPECT_EQ(lowered.operands(1), std::vector<ValueReference>{lowered.argument(0, 0)});
  EXPECT_EQ(lowered.function_type(1), "(i32) -> ()");
}

// A signature `(%x: i32)` followed by the label `^bb0(%z: f32)` gives one block with i32 and then
// f32. In generic form the `function_type` attribute adds nothing, so the label's i64 stands
// alone.
TEST(RegisteredLoweringTest, SignatureArgumentsComeBeforeTheLabelsArguments) {
  struct Case {
    std::string_view name;
    std::string_view input;
    std::vector<std::string> arguments;
  } cases[] = {
      {"signature and label",
       "func.func @f(%x: i32) {\n^bb0(%z: f32):\n  func.return\n}\n",
       {"i32", "f32"}},
      {"generic form: the label only",
       "\"func.func\"() ({\n^bb0(%x: i64):\n  \"func.return\"() : () -> ()\n}) "
       "{function_type = (i64) -> (), sym_name = \"f\"} : () -> ()\n",
       {"i64"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lowered = lower(c.input, LowerOptions{.registry = &dialect::DialectRegistry::baseline()});
    ASSERT_TRUE(lowered.has_document());
    // The streamed text is evaluated only when the check fails, and then there is a first message
    // to index.
    EXPECT_TRUE(lowered.messages().empty()) << lowered.messages()[0];
    ASSERT_GE(lowered.document().blocks.size(), 1u);
    EXPECT_EQ(lowered.block_argument_types(0), c.arguments);
  }
}

TEST(RegisteredLoweringTest, ModulesHoldOneBlockAndDeclarationsOneRegionWithoutBlocks) {
  struct Case {
    std::string_view name;
    std::string_view input;
    // The operation looked at, and the blocks of each of its regions.
    std::uint32_t operation = 0;
    // The outer length is the number of regions: `{0}` is one region without blocks, as a
    // custom-form declaration has, and `{}` is no region, as a generic declaration written without
    // one has.
    std::vector<std::size_t> blocks;
  } cases[] = {
      {.name = "an empty module", .input = "module {}\n", .blocks = {1}},
      {.name = "a named empty module over lines", .input = "module @m {\n}\n", .blocks = {1}},
      {.name = "a module with attributes",
       .input = "builtin.module attributes {t.a} {}\n",
       .blocks = {1}},
      {.name = "an empty module inside a module",
       .input = "module {\n  module {}\n}\n",
       .operation = 1,
       .blocks = {1}},
      {.name = "a module holding an operation", .input = "module {\n  \"t.x\"() : () -> ()\n}\n",
       .blocks = {1}},
      {.name = "a generic module region without blocks stays so",
       .input = "\"builtin.module\"() ({}) : () -> ()\n",
       .blocks = {0}},
      {.name = "a declaration with inputs", .input = "func.func private @d(i32) -> i32\n",
       .blocks = {0}},
      {.name = "a declaration without inputs", .input = "func.func @d()\n", .blocks = {0}},
      {.name = "a declaration in generic form written without a region keeps none",
       .input = "\"func.func\"() {function_type = () -> (), sym_name = \"d\"} : () -> ()\n",
       .blocks = {}},
      {.name = "a definition", .input = "func.func @f() {\n  return\n}\n", .blocks = {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lowered = lower(
        c.input,
        LowerOptions{.best_effort = false, .registry = &dialect::DialectRegistry::baseline()});
    ASSERT_TRUE(lowered.has_document()) << (lowered.messages().empty() ? "" : lowered.messages()[0]);
    const Document& document = lowered.document();
    const auto regions = document.operation_regions(lowered.operation(c.operation));
    // Guards the dereference in the loop below; having no regions is a present but empty list.
    ASSERT_TRUE(regions.has_value());
    std::vector<std::size_t> blocks;
    for (const RegionId& region : *regions) {
      // region() gives a pointer, so null has to stop the test before the two lines that follow
      // it.
      ASSERT_NE(document.region(region), nullptr);
      // Checks the link back from the region as well, since a region listed by one operation could
      // name another as its parent.
      EXPECT_EQ(document.region(region)->parent, lowered.operation(c.operation));
      blocks.push_back(document.region(region)->blocks(document).value().size());
    }
    // Compares the number of regions and the block count of each at once.
    EXPECT_EQ(blocks, c.blocks);
  }
}

TEST(RegisteredLoweringTest, ABodyNamesItsArgumentsWhereADeclarationNeedNot) {
  // The first text has a body but no name for its argument. The second is a declaration that names
  // one input and leaves the other as a bare type.
  for (const std::string_view input : {"func.func @f(i32) {\n  return\n}\n",
                                       "func.func @f(%a: i32, f32)\n"}) {
    SCOPED_TRACE(input);
    auto lowered =
        lower(input, LowerOptions{.best_effort = false,
                                  .registry = &dialect::DialectRegistry::baseline()});
    EXPECT_FALSE(lowered.has_document());
    // The refusal has to come from parsing, so the diagnostics are looked for in the syntax result
    // and not among the lowering's messages.
    EXPECT_FALSE(lowered.parsed->syntax.diagnostics.empty());
  }
}

TEST(RegisteredLoweringTest, AConstantTypedThroughAnAliasIsTheAliasedType) {
  auto lowered =
      lower("!i = i32\n%c = arith.constant 1 : !i\n%d = \"t.d\"() : () -> i32\n",
            LowerOptions{.best_effort = false, .registry = &dialect::DialectRegistry::baseline()});
  ASSERT_TRUE(lowered.has_document()) << (lowered.messages().empty() ? "" : lowered.messages()[0]);
  // The alias line is no operation, so index 0 is the constant and index 1 is `t.d`, whose i32 is
  // written out.
  const auto constant = lowered.document().result_types(lowered.operation(0)).value();
  const auto written = lowered.document().result_types(lowered.operation(1)).value();
  // Both sizes are checked before the first entries are indexed below.
  ASSERT_EQ(constant.size(), 1u);
  ASSERT_EQ(written.size(), 1u);
  // One entry of the type table: the alias names the same type.
  EXPECT_EQ(constant[0], written[0]);
}

}  // namespace
}  // namespace kavrel::semantic
