// Matching operations of parsed texts against registries: which list of
// the registry decides, what its lowering gives, and when nothing matches.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialect/builtin_descriptors.hpp"
#include "dialect/operation_descriptor.hpp"
#include "parser/custom/dialect_parser.hpp"
#include "registered_fixture.hpp"
#include "semantic/lowering/registered/lower_hook_context.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "support/hostile_inputs.hpp"

namespace kavrel::testing {
namespace {

using dialect::DialectRegistry;
using dialect::OperationShape;

// Parses short texts, matches their operations against a registry and compares a one-line
// description of each match with the expected text. A description gives the name, result types,
// function type, attributes in `{}`, properties in `<{}>` and, for a match made through a shape,
// `#` with the shape's number; "-" stands for no match. Rows go through run_cases, which hands
// text and registry to describe_matches. Tests that need more than the description call match_text
// or match_registered_operations themselves. Types a form does not state appear as
// `!kavrel.unparsed<>`.
struct MatchCase {
  std::string_view name;
  const DialectRegistry* registry = nullptr;  // the baseline registry when null
  std::string_view input;
  // One description per operation (see describe), joined by " | ".
  std::string_view matches;
};

// Takes a span so that tables of different lengths share one loop. A failing row does not stop the
// others, and the trace puts its name into the failure message.
void run_cases(std::span<const MatchCase> cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const DialectRegistry& registry =
        c.registry != nullptr ? *c.registry : DialectRegistry::baseline();
    // Because the descriptions are joined into one string, a missing or additional operation fails
    // the comparison too, not only a wrong one.
    EXPECT_EQ(describe_matches(c.input, registry), c.matches);
  }
}

// Rows for the names the baseline registry knows. A bare `return` or `call` is described under its
// registered name, and what belongs to the driver, such as branch operands or the written
// dictionary, is left out of the match.
TEST(RegisteredMatching, BuiltInPrograms) {
  // Made from the same descriptors as the baseline but without its alias for the bare word
  // `module`, so `module {` matches nothing here while the baseline takes it.
  static const DialectRegistry no_module_alias =
      DialectRegistry::create(dialect::BASELINE_DESCRIPTORS);
  // The function row gives three entries for one text: func.func with its own type `() -> ()` and
  // the signature as an attribute, then `arith.addi %a, %a : i32` with its one type used for both
  // operands and the result, then func.return. Only arith.addi ends in a shape number. In the last
  // row the text `(i32, i32)` after the colon is taken as one type and repeated in the same way,
  // which is why it appears in doubled parentheses.
  const MatchCase cases[] = {
      {.name = "module with a symbol",
       .input = "module @m {\n}",
       .matches = "builtin.module [] () -> () {sym_name=\"m\"}"},
      {.name = "module without a symbol, by its full name",
       .input = "builtin.module attributes {a} {\n}",
       .matches = "builtin.module [] () -> ()"},
      {.name = "bare module without the registry's alias is not matched",
       .registry = &no_module_alias,
       .input = "module {\n}",
       .matches = "-"},
      {.name = "bare return takes the descriptor's name",
       .input = "return",
       .matches = "func.return [] () -> ()"},
      {.name = "return types without parentheses",
       .input = "func.return %0#0, %0#1 : index, index",
       .matches = "func.return [] (index, index) -> ()"},
      {.name = "return types with parentheses",
       .input = "return %a, %b : (i32, f32)",
       .matches = "func.return [] (i32, f32) -> ()"},
      {.name = "return types holding colons of their own",
       .input = "return %a, %b : memref<?xi32, strided<[?], offset: ?>>, i8",
       .matches = "func.return [] (memref<?xi32, strided<[?], offset: ?>>, i8) -> ()"},
      {.name = "call with two results",
       .input = "%r:2 = func.call @f(%a) : (i32) -> (i32, i32)",
       .matches = "func.call [i32, i32] (i32) -> (i32, i32) {callee=@f}"},
      {.name = "bare call takes the descriptor's name",
       .input = "%r = call @f(%a) : (i32) -> i32",
       .matches = "func.call [i32] (i32) -> i32 {callee=@f}"},
      {.name = "call with a nested symbol and no results",
       .input = "func.call @m::@f() : () -> ()",
       .matches = "func.call [] () -> () {callee=@m::@f}"},
      {.name = "branches keep their operands and successors for the driver",
       .input = "cf.br ^bb1(%x : i32)\ncf.cond_br %c, ^bb1, ^bb2(%y : f32)",
       .matches = "cf.br [] () -> () | cf.cond_br [] () -> ()"},
      {.name = "function with the operations of its body",
       .input = "func.func @f(%a: i32, %b: f32) -> i32 {\n  %0 = arith.addi %a, %a : i32\n"
                "  return %0 : i32\n}",
       .matches = "func.func [] () -> () {sym_name=\"f\"; function_type=(i32, f32) -> i32} | "
                  "arith.addi [i32] (i32, i32) -> i32 #2 | func.return [] (i32) -> ()"},
      {.name = "a duplicate sym_name stays in the dictionary for the driver to report",
       .input = "func.func @f() attributes {sym_name = \"g\"}",
       .matches = "func.func [] () -> () {sym_name=\"f\"; function_type=() -> ()}"},
      {.name = "generic forms are never matched, registered names or not",
       .input = "\"arith.addi\"(%a, %b) : (i32, i32) -> i32\n\"func.return\"() : () -> ()",
       .matches = "- | -"},
      {.name = "an unknown custom operation", .input = "%0 = foo.bar %a : i32", .matches = "-"},
      {.name = "a program that rejects the text gives no match",
       .input = "%c = arith.constant \"s\"\n",
       .matches = "-"},
      {.name = "a trailing location changes nothing",
       .input = "%0 = arith.addi %a, %b : i32 loc(\"f\":1:2)\nreturn %0 : i32 loc(unknown)",
       .matches = "arith.addi [i32] (i32, i32) -> i32 #2 | func.return [] (i32) -> ()"},
      {.name = "an unparsed operation with a registered name is matched all the same",
       .input = "%0 = arith.addi %a, %b : (i32, i32)\n",
       .matches = "arith.addi [(i32, i32)] ((i32, i32), (i32, i32)) -> (i32, i32) #2"},
  };
  run_cases(cases);
}

// Follows the pair of result type and `value` text that a constant yields. Matching does not judge
// whether the number suits the type: `42 : f32` and an i128 one past the largest value both match,
// with their text unchanged.
TEST(RegisteredMatching, ArithConstant) {
  // The type is kept as written, never expanded, however many aliases it
  // names.
  const std::string doubling_constant =
      testing::doubling_aliases(testing::DoublingAlias::Type, 60) + "%c = arith.constant 1 : !t59";
  // For a number, `value` is the literal, a colon and the type, with anything between them cut:
  // `42 {tag = 1 : i64} : i32` gives `42 : i32`. A number written without a type gets one added,
  // so `0x1F` becomes `0x1F : i64` and `1.5` becomes `1.5 : f64`. Booleans go the other way: `true
  // : i1` gives just `true`. Blanks after a minus are kept, even a line break, whereas `+2 : i32`
  // is not read as a signed number and its value stays `+2` without the type.
  const MatchCase cases[] = {
      {.name = "integer with its type in the value",
       .input = "%c = arith.constant 42 : i32",
       .matches = "arith.constant [i32] () -> i32 {value=42 : i32}"},
      {.name = "integer of index type",
       .input = "%c = arith.constant -7 : index",
       .matches = "arith.constant [index] () -> index {value=-7 : index}"},
      // The type stays, so that the value's own reading refuses the number
      // its type does not hold.
      {.name = "integer with a float type keeps the result type",
       .input = "%c = arith.constant 42 : f32",
       .matches = "arith.constant [f32] () -> f32 {value=42 : f32}"},
      {.name = "float with an integer type keeps the result type",
       .input = "%c = arith.constant 1.5 : i32",
       .matches = "arith.constant [i32] () -> i32 {value=1.5 : i32}"},
      {.name = "a blank after the minus",
       .input = "%c = arith.constant - 2 : i32\n%d = arith.constant -\n 2.5 : f32",
       .matches = "arith.constant [i32] () -> i32 {value=- 2 : i32} | "
                  "arith.constant [f32] () -> f32 {value=-\n 2.5 : f32}"},
      {.name = "a plus is no sign",
       .input = "%c = arith.constant +2 : i32",
       .matches = "arith.constant [i32] () -> i32 {value=+2}"},
      {.name = "float of every float type name",
       .input = "%a = arith.constant 1.0 : bf16\n%b = arith.constant -2.5e3 : tf32\n"
                "%c = arith.constant 0.5 : f8E4M3FN\n%d = arith.constant 1.0 : f4E2M1FN",
       .matches = "arith.constant [bf16] () -> bf16 {value=1.0 : bf16} | "
                  "arith.constant [tf32] () -> tf32 {value=-2.5e3 : tf32} | "
                  "arith.constant [f8E4M3FN] () -> f8E4M3FN {value=0.5 : f8E4M3FN} | "
                  "arith.constant [f4E2M1FN] () -> f4E2M1FN {value=1.0 : f4E2M1FN}"},
      {.name = "dense literal keeps its type",
       .input = "%c = arith.constant dense<[1, 2]> : tensor<2xi32>",
       .matches = "arith.constant [tensor<2xi32>] () -> tensor<2xi32> "
                  "{value=dense<[1, 2]> : tensor<2xi32>}"},
      {.name = "splat dense literal",
       .input = "%c = arith.constant dense<4.0> : tensor<4xf32>",
       .matches = "arith.constant [tensor<4xf32>] () -> tensor<4xf32> "
                  "{value=dense<4.0> : tensor<4xf32>}"},
      // A number without a type has MLIR's: i64 for an integer, f64 for a
      // float.
      {.name = "integers without a type are i64",
       .input = "%a = arith.constant 1\n%b = arith.constant - 3\n%c = arith.constant 0x1F\n"
                "%d = arith.constant -0x1F loc(\"x\")",
       .matches = "arith.constant [i64] () -> i64 {value=1 : i64} | "
                  "arith.constant [i64] () -> i64 {value=- 3 : i64} | "
                  "arith.constant [i64] () -> i64 {value=0x1F : i64} | "
                  "arith.constant [i64] () -> i64 {value=-0x1F : i64}"},
      {.name = "floats without a type are f64",
       .input = "%a = arith.constant 1.5\n%b = arith.constant -2.\n%c = arith.constant 1.0e-3",
       .matches = "arith.constant [f64] () -> f64 {value=1.5 : f64} | "
                  "arith.constant [f64] () -> f64 {value=-2. : f64} | "
                  "arith.constant [f64] () -> f64 {value=1.0e-3 : f64}"},
      {.name = "words are no numbers without a type",
       .input = "%a = arith.constant inf\n%b = arith.constant nan",
       .matches = "- | -"},
      {.name = "true and false are i1 without a type",
       .input = "%t = arith.constant true\n%f = arith.constant false {a}",
       .matches = "arith.constant [i1] () -> i1 {value=true} | "
                  "arith.constant [i1] () -> i1 {value=false}"},
      {.name = "a boolean written with its type",
       .input = "%t = arith.constant true : i1",
       .matches = "arith.constant [i1] () -> i1 {value=true}"},
      {.name = "a dictionary between value and colon is cut off",
       .input = "%c = arith.constant 42 {tag = 1 : i64} : i32",
       .matches = "arith.constant [i32] () -> i32 {value=42 : i32}"},
      {.name = "a trailing location is no part of the type",
       .input = "%c = arith.constant 3 : i8 loc(\"x\":1:1)",
       .matches = "arith.constant [i8] () -> i8 {value=3 : i8}"},
      {.name = "type aliases count as the types they name",
       .input = "!i = i32\n!f = type f16\n%a = arith.constant 1 : !i\n%b = arith.constant 1 : !f\n"
                "%c = arith.constant 1.0 : !f\n%d = arith.constant 1.0 : !i",
       .matches = "arith.constant [!i] () -> !i {value=1 : !i} | "
                  "arith.constant [!f] () -> !f {value=1 : !f} | "
                  "arith.constant [!f] () -> !f {value=1.0 : !f} | "
                  "arith.constant [!i] () -> !i {value=1.0 : !i}"},
      {.name = "an alias defined after its use, and an alias of an alias",
       .input = "%a = arith.constant 1 : !j\n!i = i64\n!j = !i",
       .matches = "arith.constant [!j] () -> !j {value=1 : !j}"},
      {.name = "aliases that name each other name no scalar type",
       .input = "!a = !b\n!b = !a\n%c = arith.constant 1 : !a",
       .matches = "arith.constant [!a] () -> !a {value=1 : !a}"},
      {.name = "a type alias whose attribute twin is defined names no type",
       .input = "!i = i32\n#i = 1\n%c = arith.constant 1 : !i",
       .matches = "arith.constant [!i] () -> !i {value=1 : !i}"},
      {.name = "a type built of aliases naming aliases twice is kept",
       .input = doubling_constant,
       .matches = "- | arith.constant [!t59] () -> !t59 {value=1 : !t59}"},
      {.name = "a dialect type is neither integer nor float",
       .input = "%a = arith.constant 1 : !llvm.ptr",
       .matches = "arith.constant [!llvm.ptr] () -> !llvm.ptr {value=1 : !llvm.ptr}"},
      {.name = "hexadecimal integers are typed but not classified",
       .input = "%a = arith.constant 0x7F : i8\n%b = arith.constant 0x7F : f32",
       .matches = "arith.constant [i8] () -> i8 {value=0x7F : i8} | "
                  "arith.constant [f32] () -> f32 {value=0x7F : f32}"},
      // Decimal integers of any length keep their type; the value's reading
      // refuses those the type does not hold.
      {.name = "integers of any length",
       .input = "%a = arith.constant 170141183460469231731687303715884105727 : i128\n"
                "%b = arith.constant -170141183460469231731687303715884105728 : i128\n"
                "%c = arith.constant 170141183460469231731687303715884105728 : i128",
       .matches = "arith.constant [i128] () -> i128 "
                  "{value=170141183460469231731687303715884105727 : i128} | "
                  "arith.constant [i128] () -> i128 "
                  "{value=-170141183460469231731687303715884105728 : i128} | "
                  "arith.constant [i128] () -> i128 "
                  "{value=170141183460469231731687303715884105728 : i128}"},
  };
  run_cases(cases);
}

// The `value` spellings of constants read as typed attributes.
TEST(RegisteredMatching, ConstantValuesReadAsTypedAttributes) {
  using semantic::AttributeValue;
  struct Case {
    std::string_view input;
    // The kind the attribute reader must give to the value text that matching produced.
    AttributeValue::Kind kind;
  };
  // Joins two steps: the spelling comes from matching and the kind from resolve_attribute. `7` and
  // `0x7F` both reach the reader as i64 numbers, yet the decimal one reads as Integer and the
  // hexadecimal one as WideNumber.
  const Case cases[] = {
      {.input = "%c = arith.constant 42 : i32", .kind = AttributeValue::Kind::Integer},
      {.input = "%c = arith.constant -1.5e3 : bf16", .kind = AttributeValue::Kind::Float},
      {.input = "%c = arith.constant true", .kind = AttributeValue::Kind::Boolean},
      {.input = "%c = arith.constant 7", .kind = AttributeValue::Kind::Integer},
      {.input = "%c = arith.constant -7.5", .kind = AttributeValue::Kind::Float},
      {.input = "%c = arith.constant 0x7F", .kind = AttributeValue::Kind::WideNumber},
      {.input = "%c = arith.constant dense<[1, 2]> : tensor<2xi32>",
       .kind = AttributeValue::Kind::ElementsLiteral},
      {.input = "%c = arith.constant dense<4.0> : tensor<4xf32>",
       .kind = AttributeValue::Kind::ElementsLiteral},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto matches = match_text(c.input, DialectRegistry::baseline());
    // The three checks guard the indexing and dereferencing below: one operation, a match for it,
    // and `value` as its only attribute.
    ASSERT_EQ(matches.size(), 1U);
    ASSERT_TRUE(matches[0]);
    ASSERT_EQ(matches[0]->lowering.attributes.size(), 1U);
    // None of the inputs names an alias, so one empty table can serve for both alias parameters.
    const semantic::values::AliasTable none;
    // Made anew for each row, so that nothing counted while reading one value carries over to the
    // next.
    semantic::values::AliasExpansionState state(64);
    // `second` is the attribute's text, for instance `42 : i32`; `first` would be its name.
    const auto value = semantic::values::attributes::resolve_attribute(
        matches[0]->lowering.attributes[0].second, none, none, state);
    // Stops before the value is read, and the streamed error is evaluated only when there is no
    // value.
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(value->kind(), c.kind);
  }
}

// Function headers without regard to their bodies: which attributes a header gives, in which
// order, and which are left out. A function with no visibility word gets no `sym_visibility`, and
// one whose arguments have no dictionaries gets no `arg_attrs`.
TEST(RegisteredMatching, FunctionSignatures) {
  // Once one argument has a dictionary, the list needs an entry per argument to stay aligned:
  // `(%a: i32, %b: f32 {z})` gives `[{}, {z}]`. Results follow the same rule separately. Argument
  // locations are dropped from the types, and the `attributes {...}` dictionary is not repeated in
  // the match. A signature without a result list and one with `-> ()` both end in `-> ()`.
  const MatchCase cases[] = {
      {.name = "argument and result dictionaries and visibility",
       .input = "func.func private @f(%a: i32 {x.y}, %b: f32 {z}) -> (i32 {r}, f32 {s}) {\n}",
       .matches = "func.func [] () -> () {sym_name=\"f\"; function_type=(i32, f32) -> (i32, f32); "
                  "sym_visibility=\"private\"; arg_attrs=[{x.y}, {z}]; res_attrs=[{r}, {s}]}"},
      {.name = "dictionaries on some arguments only: the others get empty ones",
       .input = "func.func @f(%a: i32, %b: f32 {z}) -> (i32, f32 {s})",
       .matches = "func.func [] () -> () {sym_name=\"f\"; function_type=(i32, f32) -> (i32, f32); "
                  "arg_attrs=[{}, {z}]; res_attrs=[{}, {s}]}"},
      {.name = "a single result with blanks in its type",
       .input = "func.func @f(%a: memref<?xf32, strided<[1], offset: ?>>) -> memref<?xf32, "
                "strided<[1], offset: ?>> attributes {llvm.emit_c_interface}",
       .matches = "func.func [] () -> () {sym_name=\"f\"; function_type=(memref<?xf32, "
                  "strided<[1], offset: ?>>) -> memref<?xf32, strided<[1], offset: ?>>}"},
      {.name = "arguments with locations, and public visibility",
       .input = "func.func public @f(%a: i32 loc(\"x\":1:2), %b: index loc(unknown)) {\n}",
       .matches = "func.func [] () -> () {sym_name=\"f\"; function_type=(i32, index) -> (); "
                  "sym_visibility=\"public\"}"},
      {.name = "a quoted symbol",
       .input = "func.func @\"a b\"()",
       .matches = "func.func [] () -> () {sym_name=\"a b\"; function_type=() -> ()}"},
      {.name = "empty result parentheses",
       .input = "func.func @f() -> ()",
       .matches = "func.func [] () -> () {sym_name=\"f\"; function_type=() -> ()}"},
  };
  run_cases(cases);
}

// One operation name per shape, where the digit in the name is also the number after `#`: `x.s5`
// is expected with `#5`. Renumbering the shapes would change both the names to use and the
// expected texts.
TEST(RegisteredMatching, Shapes) {
  const DialectRegistry& shapes = every_shape_registry();
  // Gives a second registry and leaves the shared one as it is, so the plain call_like row still
  // expects `callee` while this one puts the same symbol under `target`.
  static const DialectRegistry call_target =
      every_shape_registry().with_call_target_attributes({{"x.s1", "target"}});
  // The type text after the colon has three readings for `x.s2 %a, %b`: `i32` serves operands and
  // result, `i32 to i64` gives operands and result apart, and `(i32, i32) -> i1` is used as
  // written. For `x.s6` the results decide: `%r = x.s6 %a, %b, %c : i32` repeats i32 for the three
  // operands, but without a result the same tail is a list of one type, giving `(i32) -> ()`. In
  // `x.s9` without types each operand and result gets the placeholder, and `%r:3` counts as three
  // results.
  const MatchCase cases[] = {
      {.name = "func_like",
       .registry = &shapes,
       .input = "x.s0 @f(%a: i32 {q}) -> (i32 {r}) {\n}",
       .matches = "x.s0 [] () -> () {sym_name=\"f\"; function_type=(i32) -> (i32); arg_attrs=[{q}]; "
                  "res_attrs=[{r}]} #0"},
      {.name = "call_like",
       .registry = &shapes,
       .input = "%r = x.s1 @g(%a, %b) : (i32, i32) -> f32",
       .matches = "x.s1 [f32] (i32, i32) -> f32 {callee=@g} #1"},
      {.name = "call_like with a registered call-target attribute",
       .registry = &call_target,
       .input = "%r = x.s1 @g(%a) : (i32) -> f32",
       .matches = "x.s1 [f32] (i32) -> f32 {target=@g} #1"},
      {.name = "binary_operands with one type",
       .registry = &shapes,
       .input = "%r = x.s2 %a, %b : i32",
       .matches = "x.s2 [i32] (i32, i32) -> i32 #2"},
      {.name = "binary_operands with a conversion",
       .registry = &shapes,
       .input = "%r = x.s2 %a, %b : i32 to i64",
       .matches = "x.s2 [i64] (i32, i32) -> i64 #2"},
      {.name = "binary_operands with a function type",
       .registry = &shapes,
       .input = "%r = x.s2 %a, %b : (i32, i32) -> i1",
       .matches = "x.s2 [i1] (i32, i32) -> i1 #2"},
      {.name = "optional_typed_operands",
       .registry = &shapes,
       .input = "x.s3 %a, %b : (i32, f32)\nx.s3 %a : i32\nx.s3 {a = 1 : i32}",
       .matches = "x.s3 [] (i32, f32) -> () #3 | x.s3 [] (i32) -> () #3 | x.s3 [] () -> () #3"},
      {.name = "attr_first_optional_typed_operands",
       .registry = &shapes,
       .input = "x.s4 {x = 1 : i8} %a : i32",
       .matches = "x.s4 [] (i32) -> () #4"},
      {.name = "unary_operand with a conversion",
       .registry = &shapes,
       .input = "%r = x.s5 %x : i32 to i64",
       .matches = "x.s5 [i64] (i32) -> i64 #5"},
      {.name = "unary_operand with a layout holding a colon",
       .registry = &shapes,
       .input = "%r = x.s5 %x : memref<4xf32> to memref<4xf32, strided<[1], offset: ?>>",
       .matches = "x.s5 [memref<4xf32, strided<[1], offset: ?>>] (memref<4xf32>) -> "
                  "memref<4xf32, strided<[1], offset: ?>> #5"},
      {.name = "unary_operand with one type and with a function type",
       .registry = &shapes,
       .input = "%r = x.s5 %x : f32\n%s = x.s5 %x#1 : (i32) -> f32",
       .matches = "x.s5 [f32] (f32) -> f32 #5 | x.s5 [f32] (i32) -> f32 #5"},
      {.name = "variadic_operands with results",
       .registry = &shapes,
       .input = "%r = x.s6 %a, %b, %c : i32",
       .matches = "x.s6 [i32] (i32, i32, i32) -> i32 #6"},
      {.name = "variadic_operands without results",
       .registry = &shapes,
       .input = "x.s6 %a, %b, %c : i32",
       .matches = "x.s6 [] (i32) -> () #6"},
      {.name = "variadic_operands with a function type",
       .registry = &shapes,
       .input = "%r = x.s6 %a, %b : (i32, f32) -> f32",
       .matches = "x.s6 [f32] (i32, f32) -> f32 #6"},
      {.name = "literal_attribute",
       .registry = &shapes,
       .input = "%c = x.s7 1 : i32\n%d = x.s7 2 {a} : i64",
       .matches = "x.s7 [i32] () -> i32 {value=1} #7 | x.s7 [i64] () -> i64 {value=2} #7"},
      {.name = "literal_attribute takes an elements literal from its own node",
       .registry = &shapes,
       .input = "%c = x.s7 dense<[1, 2]> : tensor<2xi32>",
       .matches = "x.s7 [tensor<2xi32>] () -> tensor<2xi32> "
                  "{value=dense<[1, 2]> : tensor<2xi32>} #7"},
      {.name = "literal_attribute without a type",
       .registry = &shapes,
       .input = "%c = x.s7 1\n",
       .matches = "-"},
      {.name = "region_clauses without a function type",
       .registry = &shapes,
       .input = "%r = x.s9 %a, %b {\n}",
       .matches = "x.s9 [!kavrel.unparsed<>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "!kavrel.unparsed<> #9"},
      {.name = "region_clauses counts grouped results",
       .registry = &shapes,
       .input = "%r:3 = x.s9 {\n}\n%a, %b = x.s9 {\n}\nx.s9 {\n}",
       .matches = "x.s9 [!kavrel.unparsed<>, !kavrel.unparsed<>, !kavrel.unparsed<>] () -> "
                  "(!kavrel.unparsed<>, !kavrel.unparsed<>, !kavrel.unparsed<>) #9 | "
                  "x.s9 [!kavrel.unparsed<>, !kavrel.unparsed<>] () -> (!kavrel.unparsed<>, "
                  "!kavrel.unparsed<>) #9 | x.s9 [] () -> () #9"},
  };
  run_cases(cases);
}

// The forms MLIR prints for operations of the presets, under a registry
// that gives their names the presets' shapes.
TEST(RegisteredMatching, FormsMlirPrints) {
  // Static, and with the names spelled in full, because some results depend on the name and not on
  // the shape alone: the condition's added i1 appears for `scf.condition` but not for `scf.yield`,
  // though both have the same shape. Likewise, `arith.subi` and `llvm.add` share a shape and an
  // `overflow<...>` clause but store it differently.
  static const DialectRegistry registry = with_shapes({
      {"scf.yield", OperationShape::OptionalTypedOperands},
      {"scf.condition", OperationShape::OptionalTypedOperands},
      {"scf.reduce", OperationShape::RegionClauses},
      {"t.attr_first", OperationShape::AttrFirstOptionalTypedOperands},
      {"t.binary", OperationShape::BinaryOperands},
      {"arith.subi", OperationShape::BinaryOperands},
      {"arith.addf", OperationShape::BinaryOperands},
      {"arith.divsi", OperationShape::BinaryOperands},
      {"arith.negf", OperationShape::UnaryOperand},
      {"arith.truncf", OperationShape::UnaryOperand},
      {"arith.index_castui", OperationShape::UnaryOperand},
      {"llvm.or", OperationShape::BinaryOperands},
      {"llvm.add", OperationShape::BinaryOperands},
      {"llvm.trunc", OperationShape::UnaryOperand},
      {"llvm.uitofp", OperationShape::UnaryOperand},
      {"math.powf", OperationShape::BinaryOperands},
      {"complex.neg", OperationShape::UnaryOperand},
      {"stablehlo.composite", OperationShape::VariadicOperands},
      {"ub.poison", OperationShape::VariadicOperands},
  });
  // Flag words are put into a fixed order, duplicates go, and `none` counts only when it is alone:
  // `overflow<nsw, none, nsw>` gives `<nsw>`. `fast` absorbs the other fast-math words, and the
  // seven single ones together become `fast`. On llvm operations the flags are a number instead:
  // `nuw` alone is 2 and `nsw, nuw` is 3. `scf.condition(%c) %a, %b : i32, f32` types only the
  // values after the parentheses, so an i1 is put in front and the result is `(i1, i32, f32)`.
  const MatchCase cases[] = {
      {.name = "a bare type list gives one type per value",
       .registry = &registry,
       .input = "scf.yield %a, %b, %c : i32, f32, index\nscf.yield %a : i32\nscf.yield\n"
                "t.attr_first {x} %a, %b : i32, f32",
       .matches = "scf.yield [] (i32, f32, index) -> () #3 | scf.yield [] (i32) -> () #3 | "
                  "scf.yield [] () -> () #3 | t.attr_first [] (i32, f32) -> () #4"},
      {.name = "the condition is an i1 that the text does not type",
       .registry = &registry,
       .input = "scf.condition(%c) %a, %b : i32, f32\nscf.condition(%c) %a : (i32)\n"
                "scf.condition(%c)\n",
       .matches = "scf.condition [] (i1, i32, f32) -> () #3 | scf.condition [] (i1, i32) -> () #3 | "
                  "scf.condition [] (i1) -> () #3"},
      {.name = "reduce without regions",
       .registry = &registry,
       .input = "scf.reduce\n",
       .matches = "scf.reduce [] () -> () #9"},
      {.name = "dialect flags keep their words",
       .registry = &registry,
       .input = "%r = arith.subi %a, %b overflow<nsw,nuw> : i32\n"
                "%s = arith.addf %a, %b fastmath<nnan, ninf> {x = 1} : f32\n"
                "%t = arith.negf %a fastmath<fast> : f32",
       .matches = "arith.subi [i32] (i32, i32) -> i32 <{overflowFlags=#arith.overflow<nsw, nuw>}> "
                  "#2 | arith.addf [f32] (f32, f32) -> f32 <{fastmath=#arith.fastmath<nnan,ninf>}> "
                  "#2 | arith.negf [f32] (f32) -> f32 <{fastmath=#arith.fastmath<fast>}> #5"},
      {.name = "dialect flags as the dialect prints them: in its order, once, none alone",
       .registry = &registry,
       .input = "%r = arith.subi %a, %b overflow<nuw, nsw> : i32\n"
                "%s = arith.subi %a, %b overflow<nsw, none, nsw> : i32\n"
                "%t = arith.subi %a, %b overflow<none, none> : i32\n"
                "%u = arith.negf %a fastmath<ninf, nnan, ninf> : f32\n"
                "%v = arith.negf %a fastmath<nnan, fast, none> : f32\n"
                "%w = arith.negf %a fastmath<afn,contract,arcp,nsz,ninf,nnan,reassoc> : f32",
       .matches = "arith.subi [i32] (i32, i32) -> i32 <{overflowFlags=#arith.overflow<nsw, nuw>}> "
                  "#2 | arith.subi [i32] (i32, i32) -> i32 <{overflowFlags=#arith.overflow<nsw>}> "
                  "#2 | arith.subi [i32] (i32, i32) -> i32 <{overflowFlags=#arith.overflow<none>}> "
                  "#2 | arith.negf [f32] (f32) -> f32 <{fastmath=#arith.fastmath<nnan,ninf>}> #5 | "
                  "arith.negf [f32] (f32) -> f32 <{fastmath=#arith.fastmath<fast>}> #5 | "
                  "arith.negf [f32] (f32) -> f32 <{fastmath=#arith.fastmath<fast>}> #5"},
      {.name = "a rounding mode is its code",
       .registry = &registry,
       .input = "%r = arith.truncf %a to_nearest_away : f64 to f32\n"
                "%s = arith.truncf %a downward fastmath<afn> : f64 to f32\n"
                "%t = arith.truncf %a : f64 to f32",
       .matches = "arith.truncf [f32] (f64) -> f32 <{roundingmode=4 : i32}> #5 | "
                  "arith.truncf [f32] (f64) -> f32 <{roundingmode=1 : i32; "
                  "fastmath=#arith.fastmath<afn>}> #5 | arith.truncf [f32] (f64) -> f32 #5"},
      {.name = "words alone are unit properties",
       .registry = &registry,
       .input = "%r = arith.divsi %a, %b exact : i32\n"
                "%s = arith.index_castui %a nneg : i32 to index\n"
                "%t = llvm.or disjoint %a, %b : i64\n%u = llvm.uitofp nneg %a : i32 to f32",
       .matches = "arith.divsi [i32] (i32, i32) -> i32 <{isExact=unit}> #2 | "
                  "arith.index_castui [index] (i32) -> index <{nonNeg=unit}> #5 | "
                  "llvm.or [i64] (i64, i64) -> i64 <{isDisjoint=unit}> #2 | "
                  "llvm.uitofp [f32] (i32) -> f32 <{nonNeg=unit}> #5"},
      {.name = "LLVM overflow flags are the union of their codes",
       .registry = &registry,
       .input = "%r = llvm.add %a, %b overflow<nsw, nuw> : i32\n"
                "%s = llvm.add %a, %b overflow<nuw> : i32\n"
                "%t = llvm.trunc %a overflow<none> : i64 to i32\n"
                "%u = llvm.add %a, %b : i32",
       .matches = "llvm.add [i32] (i32, i32) -> i32 <{overflowFlags=3 : i32}> #2 | "
                  "llvm.add [i32] (i32, i32) -> i32 <{overflowFlags=2 : i32}> #2 | "
                  "llvm.trunc [i32] (i64) -> i32 <{overflowFlags=0 : i32}> #5 | "
                  "llvm.add [i32] (i32, i32) -> i32 #2"},
      {.name = "math and complex operations take fast-math flags",
       .registry = &registry,
       .input = "%r = math.powf %a, %b fastmath<reassoc> : f32\n"
                "%s = complex.neg %c fastmath<nsz> : complex<f32>",
       .matches = "math.powf [f32] (f32, f32) -> f32 <{fastmath=#arith.fastmath<reassoc>}> #2 | "
                  "complex.neg [complex<f32>] (complex<f32>) -> complex<f32> "
                  "<{fastmath=#arith.fastmath<nsz>}> #5"},
      {.name = "a composite's name is an attribute beside its dictionary's",
       .registry = &registry,
       .input = "%r = stablehlo.composite \"a.b\" %a {decomposition = @f} : "
                "(tensor<2xf32>) -> tensor<2xf32>",
       .matches = "stablehlo.composite [tensor<2xf32>] (tensor<2xf32>) -> tensor<2xf32> "
                  "{name=\"a.b\"} #6"},
      {.name = "a poison's value is its property",
       .registry = &registry,
       .input = "%p = ub.poison <#ub.poison> : i32\n%q = ub.poison {a} <#ub.poison<>> : f32\n"
                "%r = ub.poison : vector<4xi64>",
       .matches = "ub.poison [i32] () -> i32 <{value=#ub.poison}> #6 | "
                  "ub.poison [f32] () -> f32 <{value=#ub.poison<>}> #6 | "
                  "ub.poison [vector<4xi64>] () -> vector<4xi64> #6"},
  };
  run_cases(cases);
}

// A `->` list before the first region or after the last gives the results'
// types when it names each result; otherwise they keep the placeholder.
TEST(RegisteredMatching, RegionClauseResultTypes) {
  const DialectRegistry& shapes = every_shape_registry();
  // The number of types must equal the number of results, otherwise the list is ignored as a
  // whole: `%r = x.s9 -> (i32, i32)` keeps the placeholder, and without a named result `-> i32`
  // gives no result. A written function type goes before such a list. Only values used count as
  // operands: `iter_args(%a = %x, %b = %y)` has two, `%x` and `%y`, not four. An arrow followed by
  // a value, as in `-> (%a)`, is no type list, and `%a` is counted as an operand.
  const MatchCase cases[] = {
      {.name = "a parenthesised list before the region",
       .registry = &shapes,
       .input = "%r = x.s9 %c -> (i32) {\n}",
       .matches = "x.s9 [i32] (!kavrel.unparsed<>) -> i32 #9"},
      {.name = "one type before the region",
       .registry = &shapes,
       .input = "%r = x.s9 %c -> tensor<2xf32> {\n} else {\n}",
       .matches = "x.s9 [tensor<2xf32>] (!kavrel.unparsed<>) -> tensor<2xf32> #9"},
      {.name = "two types for two results",
       .registry = &shapes,
       .input = "%r:2 = x.s9 iter_args(%a = %x, %b = %y) -> (i32, !t.t<f32>) {\n}",
       .matches = "x.s9 [i32, !t.t<f32>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "(i32, !t.t<f32>) #9"},
      {.name = "types without parentheses before the continuations",
       .registry = &shapes,
       .input = "%a, %b = x.s9 %i -> i32, f32 case 1 {\n} default {\n}",
       .matches = "x.s9 [i32, f32] (!kavrel.unparsed<>) -> (i32, f32) #9"},
      {.name = "a type after the region",
       .registry = &shapes,
       .input = "%r = x.s9 ins(%a : tensor<4xf32>) outs(%b : tensor<1xf32>) {\n} -> "
                "tensor<1xf32>",
       .matches = "x.s9 [tensor<1xf32>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "tensor<1xf32> #9"},
      {.name = "a dictionary and then types after the region",
       .registry = &shapes,
       .input = "%r:2 = x.s9 {\n} {a = 1} -> (i8, i16)",
       .matches = "x.s9 [i8, i16] () -> (i8, i16) #9"},
      {.name = "fewer types than results",
       .registry = &shapes,
       .input = "%r:2 = x.s9 -> i32 {\n}",
       .matches = "x.s9 [!kavrel.unparsed<>, !kavrel.unparsed<>] () -> "
                  "(!kavrel.unparsed<>, !kavrel.unparsed<>) #9"},
      {.name = "more types than results",
       .registry = &shapes,
       .input = "%r = x.s9 -> (i32, i32) {\n}\nx.s9 -> i32 {\n}",
       .matches = "x.s9 [!kavrel.unparsed<>] () -> !kavrel.unparsed<> #9 | x.s9 [] () -> () #9"},
      {.name = "an arrow before values, passed as tokens",
       .registry = &shapes,
       .input = "%r = x.s9 -> (%a) {\n}",
       .matches = "x.s9 [!kavrel.unparsed<>] (!kavrel.unparsed<>) -> !kavrel.unparsed<> #9"},
      {.name = "a written function type comes first",
       .registry = &shapes,
       .input = "%r = x.s9 (%a = %x) : (i8) -> i8 {\n} do {\n}",
       .matches = "x.s9 [i8] (i8) -> i8 #9"},
      {.name = "types inside a clause are not a result list",
       .registry = &shapes,
       .input = "%r = x.s9 ins(%a : tensor<4xf32>) {\n}",
       .matches = "x.s9 [!kavrel.unparsed<>] (!kavrel.unparsed<>) -> !kavrel.unparsed<> #9"},
  };
  run_cases(cases);
}

// Operations whose form decides their results: one per destination of
// ranked tensor type, named or not, of its type (through the file's type
// aliases); none for memrefs; the structured operations that take a `->`
// list have the results it gives, and none without it.
TEST(RegisteredMatching, DerivedResults) {
  // The real operation names are needed, since names of one shape behave differently:
  // linalg.transpose and linalg.matmul are both OperandClauses, but only the first derives a
  // result from its `outs` type.
  static const DialectRegistry registry = with_shapes({
      {"linalg.map", OperationShape::RegionClauses},
      {"linalg.reduce", OperationShape::RegionClauses},
      {"linalg.transpose", OperationShape::OperandClauses},
      {"linalg.broadcast", OperationShape::OperandClauses},
      {"linalg.pack", OperationShape::OperandClauses},
      {"linalg.unpack", OperationShape::OperandClauses},
      {"linalg.matmul", OperationShape::OperandClauses},
      {"linalg.softmax", OperationShape::OperandClauses},
      {"linalg.index", OperationShape::OperandClauses},
      {"memref.generic_atomic_rmw", OperationShape::RegionClauses},
  });
  // Names on the left do not decide the count: linalg.map into a `tensor<4xf32>` has one result
  // though none is named, and into a memref it has none despite `%r`. With `outs(%b, %d :
  // tensor<4xf32>, memref<4xi8>)` only the first destination gives a result. `!u` is followed
  // through `!t` to a tensor but the result is still spelled `!u`; the undefined `!v` gives none.
  // An atomic update on `memref<4x?xvector<2xf32>, strided<[?, 1]>>` drops dimensions and layout
  // and leaves `vector<2xf32>`. If `outs` has no types, the named results keep the placeholder.
  const MatchCase cases[] = {
      {.name = "a map on tensors has its result without a name",
       .registry = &registry,
       .input = "linalg.map ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) (%x: f32, %y: f32) "
                "{\n}",
       .matches = "linalg.map [tensor<4xf32>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "tensor<4xf32> #9"},
      {.name = "a named result takes the destination's type",
       .registry = &registry,
       .input = "%r = linalg.reduce ins(%a : tensor<4x4xf32>) outs(%b : tensor<4xf32>) "
                "dimensions = [1] (%x: f32, %y: f32) {\n}",
       .matches = "linalg.reduce [tensor<4xf32>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "tensor<4xf32> #9"},
      {.name = "one result per tensor destination, none per memref",
       .registry = &registry,
       .input = "linalg.reduce ins(%a, %c : tensor<4x4xf32>, memref<4x4xi8>) outs(%b, %d : "
                "tensor<4xf32>, memref<4xi8>) dimensions = [1] (%x: f32, %y: i8, %z: f32, "
                "%w: i8) {\n}\n"
                "%r:2 = linalg.reduce ins(%a, %a : T, T) outs(%b, %e : tensor<?xf32, #enc>, "
                "tensor<i8>) dimensions = [1] (%x: f32, %y: f32, %z: f32, %w: i8) {\n}",
       .matches = "linalg.reduce [tensor<4xf32>] (!kavrel.unparsed<>, !kavrel.unparsed<>, "
                  "!kavrel.unparsed<>, !kavrel.unparsed<>) -> tensor<4xf32> #9 | "
                  "linalg.reduce [tensor<?xf32, #enc>, tensor<i8>] (!kavrel.unparsed<>, "
                  "!kavrel.unparsed<>, !kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "(tensor<?xf32, #enc>, tensor<i8>) #9"},
      {.name = "memrefs and unranked tensors give none, even with a name",
       .registry = &registry,
       .input = "%r = linalg.map ins(%a : memref<4xf32>) outs(%b : memref<4xf32>) (%x: f32, "
                "%y: f32) {\n}\n"
                "linalg.transpose ins(%a : tensor<*xf32>) outs(%b : tensor<*xf32>) "
                "permutation = [0]",
       .matches = "linalg.map [] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> () #9 | "
                  "linalg.transpose [] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> () #8"},
      {.name = "a type alias is followed to what it names",
       .registry = &registry,
       .input = "!t = tensor<4x4xf32>\n!u = !t\n!m = memref<4xf32>\n"
                "linalg.transpose ins(%a : !u) outs(%b : !u) permutation = [1, 0]\n"
                "linalg.broadcast ins(%a : !m) outs(%b : !m) dimensions = [0]\n"
                "linalg.broadcast ins(%a : !v) outs(%b : !v) dimensions = [0]",
       .matches = "linalg.transpose [!u] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> !u #8 | "
                  "linalg.broadcast [] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> () #8 | "
                  "linalg.broadcast [] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> () #8"},
      {.name = "a result list or a type trailer is no part of these forms",
       .registry = &registry,
       .input = "%r = linalg.broadcast ins(%a : tensor<4xf32>) outs(%b : tensor<4x4xf32>) "
                "dimensions = [1] -> tensor<4x4xf32>\n"
                "linalg.transpose ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) "
                "permutation = [0] : tensor<4xf32>",
       .matches = "- | -"},
      {.name = "a pack takes its result from its destination's type",
       .registry = &registry,
       .input = "%r = linalg.pack %s padding_value(%p : f32) inner_dims_pos = [0] "
                "inner_tiles = [8] into %d : tensor<9xf32> -> tensor<2x8xf32>\n"
                "linalg.unpack %s inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "memref<2x8xf32> -> memref<16xf32>",
       .matches = "linalg.pack [tensor<2x8xf32>] (!kavrel.unparsed<>, !kavrel.unparsed<>, "
                  "!kavrel.unparsed<>) -> tensor<2x8xf32> #8 | "
                  "linalg.unpack [] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> () #8"},
      {.name = "a structured operation has the results of its list, none without",
       .registry = &registry,
       .input = "%r = linalg.matmul ins(%a, %a : T, T) outs(%b : tensor<4x4xf32>)\n"
                "%s = linalg.matmul ins(%a, %a : T, T) outs(%b : T) -> tensor<4x4xf32>\n"
                "%t = linalg.softmax dimension(1) ins(%a : T) outs(%b : T) -> tensor<2xf32>",
       .matches = "linalg.matmul [] (!kavrel.unparsed<>, !kavrel.unparsed<>, "
                  "!kavrel.unparsed<>) -> () #8 | "
                  "linalg.matmul [tensor<4x4xf32>] (!kavrel.unparsed<>, !kavrel.unparsed<>, "
                  "!kavrel.unparsed<>) -> tensor<4x4xf32> #8 | "
                  "linalg.softmax [tensor<2xf32>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "tensor<2xf32> #8"},
      {.name = "an index is typed after its colon as before",
       .registry = &registry,
       .input = "%i = linalg.index 0 : index",
       .matches = "linalg.index [index] () -> index #8"},
      {.name = "an atomic update has one result of its memref's element type",
       .registry = &registry,
       .input = "!m = memref<4x?xvector<2xf32>, strided<[?, 1]>>\n"
                "memref.generic_atomic_rmw %m[%i, %j] : !m {\n}\n"
                "%r = memref.generic_atomic_rmw %m[%i] : memref<4xi32> {\n} {tag}",
       .matches = "memref.generic_atomic_rmw [vector<2xf32>] (!kavrel.unparsed<>, "
                  "!kavrel.unparsed<>, !kavrel.unparsed<>) -> vector<2xf32> #9 | "
                  "memref.generic_atomic_rmw [i32] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "i32 #9"},
      {.name = "a destination written without types keeps the named results",
       .registry = &registry,
       .input = "%r = linalg.map ins(%a) outs(%b) (%x: f32, %y: f32) {\n}",
       .matches = "linalg.map [!kavrel.unparsed<>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                  "!kavrel.unparsed<> #9"},
  };
  run_cases(cases);
}

TEST(RegisteredMatching, Formats) {
  // The same grammars a registry user can write as text, here run from the parser on. The expected
  // texts have no `#`, because these operations have a format and no shape.
  static const DialectRegistry formats = with_formats({
      {.name = "x.f0", .format = "$operands attr-dict `:` type($operands)"},
      {.name = "x.f1", .format = "$operands attr-dict `:` type($operands) `to` type($results)"},
      {.name = "x.f2", .format = "$callee `(` $operands `)` attr-dict `:` type($operands)"},
      {.name = "x.f3", .format = "$operands attr-dict `:` type($operands, $results)"},
      {.name = "x.f4", .format = "attr-dict"},
      {.name = "x.f5", .format = "$attr(value) attr-dict `:` type($results)"},
      {.name = "x.f6", .format = "$operands attr-dict `:` types($operands)"},
      {.name = "x.f7",
       .format = "$operands[0] `,` $operands[1] `,` $operands[2] attr-dict `:` type($operands[0]) "
                 "`,` type($operands[1], $operands[2], $results)"},
  });
  // Built from the registry above, so it must be declared after it. Only `x.f2` gets another
  // attribute name for its symbol.
  static const DialectRegistry call_target =
      formats.with_call_target_attributes({{"x.f2", "target"}});
  // The longest format shows how directives and values pair up. For `%r = x.f7 %c, %a, %b : i1,
  // f32` the first directive gives i1 to operand 0, and the second gives f32 to operands 1 and 2
  // and to the result, hence `[f32] (i1, f32, f32) -> f32`. Two types for three operands fit
  // neither rule, one for all or one each, so that row is unmatched. `%r = x.f0 %a : i32` fails
  // because its format has no directive for results.
  const MatchCase cases[] = {
      {.name = "one type for three operands",
       .registry = &formats,
       .input = "x.f0 %a, %b, %c : i32",
       .matches = "x.f0 [] (i32, i32, i32) -> ()"},
      {.name = "three types in order",
       .registry = &formats,
       .input = "x.f0 %a, %b, %c : (i32, f32, index)",
       .matches = "x.f0 [] (i32, f32, index) -> ()"},
      {.name = "two types for three operands",
       .registry = &formats,
       .input = "x.f0 %a, %b, %c : (i32, f32)",
       .matches = "-"},
      {.name = "a declared result that no directive types",
       .registry = &formats,
       .input = "%r = x.f0 %a : i32",
       .matches = "-"},
      {.name = "operands and results from two directives",
       .registry = &formats,
       .input = "%r = x.f1 %a : i32 to f32",
       .matches = "x.f1 [f32] (i32) -> f32"},
      {.name = "one directive naming operands and results",
       .registry = &formats,
       .input = "%r = x.f3 %a, %b : i32",
       .matches = "x.f3 [i32] (i32, i32) -> i32"},
      {.name = "the callee after the captured attributes",
       .registry = &formats,
       .input = "x.f2 @g(%a) : i32",
       .matches = "x.f2 [] (i32) -> () {callee=@g}"},
      {.name = "the callee under the registered call-target name",
       .registry = &call_target,
       .input = "x.f2 @g(%a) : i32",
       .matches = "x.f2 [] (i32) -> () {target=@g}"},
      {.name = "$callee without a symbol leaves the operation unparsed and unmatched",
       .registry = &formats,
       .input = "x.f2 (%a) : i32\n",
       .matches = "-"},
      {.name = "no operands, results or directives",
       .registry = &formats,
       .input = "x.f4 {a}",
       .matches = "x.f4 [] () -> ()"},
      {.name = "a captured attribute",
       .registry = &formats,
       .input = "%r = x.f5 42 : i32\n%s = x.f5 \"s\" {a} : i32",
       .matches = "x.f5 [i32] () -> i32 {value=42} | x.f5 [i32] () -> i32 {value=\"s\"}"},
      {.name = "types(...) types the operands one by one",
       .registry = &formats,
       .input = "x.f6 %a, %b : i32, f32",
       .matches = "x.f6 [] (i32, f32) -> ()"},
      {.name = "single operands and a shared directive",
       .registry = &formats,
       .input = "%r = x.f7 %c, %a, %b : i1, f32",
       .matches = "x.f7 [f32] (i1, f32, f32) -> f32"},
  };
  run_cases(cases);
}

// An operation with several grammars must be lowered by the one that read it. The description
// tells which one that was: the shape ends in `#2` and a format has no number.
TEST(RegisteredMatching, Alternatives) {
  // Each entry sets either a shape or a format and leaves the other empty. Their order gives the
  // index under which a parsed operation refers back to its grammar.
  const std::vector<dialect::OperationGrammarConfig> two = {
      {.shape = OperationShape::BinaryOperands, .format = std::nullopt},
      {.shape = std::nullopt, .format = "$operands attr-dict `:` type($operands)"},
  };
  static const DialectRegistry alternatives = with_alternatives("x.al", two);
  std::vector<dialect::OperationGrammarConfig> three = two;
  // Added at the end, so the indices of the first two grammars are the same in both registries and
  // only index 2 is new.
  three.push_back({.shape = std::nullopt,
                   .format = "$operands attr-dict `:` type($operands) `->` type($results)"});
  static const DialectRegistry three_alternatives = with_alternatives("x.al", three);
  const MatchCase cases[] = {
      {.name = "the first grammar",
       .registry = &alternatives,
       .input = "%r = x.al %a, %b : i32",
       .matches = "x.al [i32] (i32, i32) -> i32 #2"},
      {.name = "the second grammar, a format",
       .registry = &alternatives,
       .input = "x.al %a, %b, %c : i32",
       .matches = "x.al [] (i32, i32, i32) -> ()"},
  };
  run_cases(cases);

  // Names the remaining part of the test in failure messages, as it does not go through run_cases.
  SCOPED_TRACE("an alternative index past the registry's grammars");
  // `x.al %a : i32 -> f32` is read by the third grammar, the only one with an arrow between
  // operand and result types. The parse result is kept so that it can be matched twice.
  const ParsedText parsed = parse_text("%r = x.al %a : i32 -> f32", three_alternatives);
  // With the registry used for parsing, index 2 exists and the format gives i32 for the operand
  // and f32 for the result.
  const auto with_three = semantic::lowering::match_registered_operations(
      parsed.operations, parsed.source, three_alternatives);
  ASSERT_EQ(with_three.size(), 1U);
  EXPECT_EQ(describe(with_three[0]), "x.al [f32] (i32) -> f32");
  // Now the same operations meet a registry with two grammars, so the remembered index 2 lies one
  // past the last. Matching has to check the range and report no match; reading the list at that
  // index would be out of bounds.
  const auto with_two = semantic::lowering::match_registered_operations(
      parsed.operations, parsed.source, alternatives);
  ASSERT_EQ(with_two.size(), 1U);
  EXPECT_EQ(describe(with_two[0]), "-");
}

// A descriptor without a program, read like a constant, whose hook lowers
// it from its constant text.
std::expected<void, representation::CompactError> parse_like_constant(
    parser::custom::DialectParser& parser) {
  // Uses the reader for constants, so `t.hooked 7 : i64` leaves one constant text, `7`, for the
  // hook to find.
  return parser.parse_zero_operand_constant();
}

// A hook reports through its return value: true means that `hook.lowering` has been filled in,
// false that the operation stays unmatched.
bool lower_from_constant(dialect::LowerHookContext& hook) {
  // Both conditions come before any use of the constant: front() on an empty list is undefined.
  // The name check makes the hook decline operations other than `t.hooked`, which matters where it
  // is attached to another descriptor.
  if (hook.context.constant_values.size() != 1 || hook.context.name != "t.hooked") {
    return false;
  }
  semantic::lowering::RegisteredLowering lowering;
  // The type is fixed here and not taken from the text, and it has to agree with the function type
  // below; the row's `7 : i64` merely happens to say the same.
  lowering.result_types.emplace_back("i64");
  lowering.function_type = "() -> i64";
  // Makes an owned string of the constant's text. The name `seen` occurs in no other lowering
  // here, so it proves that the hook ran.
  lowering.attributes.emplace_back("seen", std::string(hook.context.constant_values.front()));
  // Moved in only once it is complete, so a declining call leaves `hook.lowering` untouched.
  hook.lowering = std::move(lowering);
  return true;
}

// Stands for a hook that is present but refuses, to be told apart from a null hook; both must end
// in "-".
bool decline(dialect::LowerHookContext& /*hook*/) { return false; }

// Covers the ways a descriptor's `lower` member can take part: it lowers, it is null, it declines,
// or it stands beside a program that is tried first.
TEST(RegisteredMatching, NativeLoweringHooks) {
  // Builds descriptors that differ only in name and hook, so a difference between the rows cannot
  // come from reading the text.
  const auto hooked_descriptor = [](std::string_view name, dialect::LowerHook lower) {
    dialect::OperationDescriptor made;
    made.name = name;
    made.parse = parse_like_constant;
    made.lower = lower;
    return made;
  };
  // Static like the registry created from them, so the descriptors live as long as it does.
  static const dialect::OperationDescriptor descriptors[] = {
      hooked_descriptor("t.hooked", lower_from_constant),
      hooked_descriptor("t.silent", nullptr),
      hooked_descriptor("t.declining", decline),
  };
  static const DialectRegistry hooked = DialectRegistry::create(descriptors);
  // The program of arith.constant first; the hook when it gives nothing.
  static const dialect::OperationDescriptor constant_with_hook = [] {
    // Picks the entry by position, so it depends on the order of the baseline list: the rows below
    // need the descriptor of arith.constant. If an entry is inserted before it, this index must
    // move along.
    dialect::OperationDescriptor descriptor = dialect::BASELINE_DESCRIPTORS[4];
    // Adds the hook to a copy of the descriptor; the baseline list itself is not changed.
    descriptor.lower = lower_from_constant;
    return descriptor;
  }();
  // Views the single descriptor as a span of length one, which saves an array for one element.
  static const DialectRegistry program_and_hook =
      DialectRegistry::create(std::span(&constant_with_hook, 1));
  // With `arith.constant 7 : i64` the attribute is `value`, not `seen`, which shows that the
  // program's lowering was used. For the string constant the program gives nothing, and the hook
  // cannot rescue it: the name is not `t.hooked`, so lower_from_constant returns false and the row
  // expects "-". The rows for `t.silent` and `t.declining` differ from the first one in the hook
  // alone.
  const MatchCase cases[] = {
      {.name = "a hook's lowering",
       .registry = &hooked,
       .input = "%r = t.hooked 7 : i64",
       .matches = "t.hooked [i64] () -> i64 {seen=7}"},
      {.name = "no hook", .registry = &hooked, .input = "%r = t.silent 7 : i64", .matches = "-"},
      {.name = "a hook that declines",
       .registry = &hooked,
       .input = "%r = t.declining 7 : i64",
       .matches = "-"},
      {.name = "a program that lowers leaves the hook alone",
       .registry = &program_and_hook,
       .input = "%r = arith.constant 7 : i64",
       .matches = "arith.constant [i64] () -> i64 {value=7 : i64}"},
      {.name = "the hook of a program that gives nothing",
       .registry = &program_and_hook,
       .input = "%r = arith.constant \"s\"\n",
       .matches = "-"},
  };
  run_cases(cases);
}

// Callers pair matches with operations by index, so an operation without a match must still take
// up an entry, an empty one, instead of being skipped.
TEST(RegisteredMatching, OneEntryPerOperation) {
  EXPECT_TRUE(match_text("", DialectRegistry::baseline()).empty());
  // Comments and alias definitions are not operations and add no entry, not even an empty one.
  EXPECT_TRUE(match_text("// only a comment\n!t = i32\n", DialectRegistry::baseline()).empty());
  // Four operations, with the module before the ones nested in it: a matched module, a generic
  // form, an unknown custom name and a matched addition.
  const auto matches =
      match_text("module {\n  \"t.a\"() : () -> ()\n  t.b\n  %0 = arith.addi %x, %y : i8\n}",
                 DialectRegistry::baseline());
  // The size is asserted first because the lines below index up to 3.
  ASSERT_EQ(matches.size(), 4U);
  EXPECT_TRUE(matches[0].has_value());
  // Empty for different reasons: `"t.a"` is in generic form, which is not matched, and `t.b` has a
  // name the registry does not know. The addition after them must still be found at index 3.
  EXPECT_FALSE(matches[1].has_value());
  EXPECT_FALSE(matches[2].has_value());
  EXPECT_TRUE(matches[3].has_value());
}

}  // namespace
}  // namespace kavrel::testing
