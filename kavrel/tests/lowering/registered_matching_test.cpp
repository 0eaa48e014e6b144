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

namespace kavrel::testing {
namespace {

using dialect::DialectRegistry;
using dialect::OperationShape;

struct MatchCase {
  std::string_view name;
  const DialectRegistry* registry = nullptr;  // the baseline registry when null
  std::string_view input;
  // One description per operation (see describe), joined by " | ".
  std::string_view matches;
};

void run_cases(std::span<const MatchCase> cases) {
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const DialectRegistry& registry = c.registry != nullptr ? *c.registry : DialectRegistry::baseline();
    EXPECT_EQ(describe_matches(c.input, registry), c.matches);
  }
}

TEST(RegisteredMatching, BuiltInPrograms) {
  static const DialectRegistry no_module_alias =
      DialectRegistry::create(dialect::BASELINE_DESCRIPTORS);
  const MatchCase cases[] = {
      {.name = "module with a symbol",
       .input = "module @m {\n}",
       .matches = "builtin.module [] () -> () {sym_name=@m}"},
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
      {.name = "call with two results",
       .input = "%r:2 = func.call @f(%a) : (i32) -> (i32, i32)",
       .matches = "func.call [i32, i32] (i32) -> (i32, i32) {callee=@f}"},
      {.name = "call with a nested symbol and no results",
       .input = "func.call @m::@f() : () -> ()",
       .matches = "func.call [] () -> () {callee=@m::@f}"},
      {.name = "branches keep their operands and successors for the driver",
       .input = "cf.br ^bb1(%x : i32)\ncf.cond_br %c, ^bb1, ^bb2(%y : f32)",
       .matches = "cf.br [] () -> () | cf.cond_br [] () -> ()"},
      {.name = "function with the operations of its body",
       .input = "func.func @f(%a: i32, %b: f32) -> i32 {\n  %0 = arith.addi %a, %a : i32\n"
                "  return %0 : i32\n}",
       .matches = "func.func [] () -> () {sym_name=@f; function_type=(i32, f32) -> i32} | "
                  "arith.addi [i32] (i32, i32) -> i32 #2 | func.return [] (i32) -> ()"},
      {.name = "a duplicate sym_name stays in the dictionary for the driver to report",
       .input = "func.func @f() attributes {sym_name = \"g\"}",
       .matches = "func.func [] () -> () {sym_name=@f; function_type=() -> ()}"},
      {.name = "generic forms are never matched, registered names or not",
       .input = "\"arith.addi\"(%a, %b) : (i32, i32) -> i32\n\"func.return\"() : () -> ()",
       .matches = "- | -"},
      {.name = "an unknown custom operation",
       .input = "%0 = foo.bar %a : i32",
       .matches = "-"},
      {.name = "a program that rejects the text gives no match",
       .input = "%c = arith.constant 1\n",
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

TEST(RegisteredMatching, ArithConstant) {
  const MatchCase cases[] = {
      {.name = "integer with its type in the value",
       .input = "%c = arith.constant 42 : i32",
       .matches = "arith.constant [i32] () -> i32 {value=42 : i32}"},
      {.name = "integer of index type",
       .input = "%c = arith.constant -7 : index",
       .matches = "arith.constant [index] () -> index {value=-7 : index}"},
      {.name = "integer with a float type loses the result type",
       .input = "%c = arith.constant 42 : f32",
       .matches = "arith.constant [] () -> f32 {value=42 : f32}"},
      {.name = "float with an integer type loses the result type",
       .input = "%c = arith.constant 1.5 : i32",
       .matches = "arith.constant [] () -> i32 {value=1.5 : i32}"},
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
                  "arith.constant [] () -> !f {value=1 : !f} | "
                  "arith.constant [!f] () -> !f {value=1.0 : !f} | "
                  "arith.constant [] () -> !i {value=1.0 : !i}"},
      {.name = "an alias defined after its use, and an alias of an alias",
       .input = "%a = arith.constant 1 : !j\n!i = i64\n!j = !i",
       .matches = "arith.constant [!j] () -> !j {value=1 : !j}"},
      {.name = "a dialect type is neither integer nor float",
       .input = "%a = arith.constant 1 : !llvm.ptr",
       .matches = "arith.constant [] () -> !llvm.ptr {value=1 : !llvm.ptr}"},
      {.name = "hexadecimal integers are typed but not classified",
       .input = "%a = arith.constant 0x7F : i8\n%b = arith.constant 0x7F : f32",
       .matches = "arith.constant [i8] () -> i8 {value=0x7F : i8} | "
                  "arith.constant [f32] () -> f32 {value=0x7F : f32}"},
      {.name = "integers up to the signed 128-bit range",
       .input = "%a = arith.constant 170141183460469231731687303715884105727 : i128\n"
                "%b = arith.constant -170141183460469231731687303715884105728 : i128\n"
                "%c = arith.constant 170141183460469231731687303715884105728 : i128",
       .matches = "arith.constant [i128] () -> i128 "
                  "{value=170141183460469231731687303715884105727 : i128} | "
                  "arith.constant [i128] () -> i128 "
                  "{value=-170141183460469231731687303715884105728 : i128} | "
                  "arith.constant [] () -> i128 "
                  "{value=170141183460469231731687303715884105728 : i128}"},
  };
  run_cases(cases);
}

TEST(RegisteredMatching, FunctionSignatures) {
  const MatchCase cases[] = {
      {.name = "argument and result dictionaries and visibility",
       .input = "func.func private @f(%a: i32 {x.y}, %b: f32 {z}) -> (i32 {r}, f32 {s}) {\n}",
       .matches = "func.func [] () -> () {sym_name=@f; function_type=(i32, f32) -> (i32, f32); "
                  "sym_visibility=\"private\"; arg_attrs=[{x.y}, {z}]; res_attrs=[{r}, {s}]}"},
      {.name = "dictionaries on some arguments only: the others get empty ones",
       .input = "func.func @f(%a: i32, %b: f32 {z}) -> (i32, f32 {s})",
       .matches = "func.func [] () -> () {sym_name=@f; function_type=(i32, f32) -> (i32, f32); "
                  "arg_attrs=[{}, {z}]; res_attrs=[{}, {s}]}"},
      {.name = "a single result with blanks in its type",
       .input = "func.func @f(%a: memref<?xf32, strided<[1], offset: ?>>) -> memref<?xf32, "
                "strided<[1], offset: ?>> attributes {llvm.emit_c_interface}",
       .matches = "func.func [] () -> () {sym_name=@f; function_type=(memref<?xf32, "
                  "strided<[1], offset: ?>>) -> memref<?xf32, strided<[1], offset: ?>>}"},
      {.name = "arguments with locations, and public visibility",
       .input = "func.func public @f(%a: i32 loc(\"x\":1:2), %b: index loc(unknown)) {\n}",
       .matches = "func.func [] () -> () {sym_name=@f; function_type=(i32, index) -> (); "
                  "sym_visibility=\"public\"}"},
      {.name = "a quoted symbol",
       .input = "func.func @\"a b\"()",
       .matches = "func.func [] () -> () {sym_name=@\"a b\"; function_type=() -> ()}"},
      {.name = "empty result parentheses",
       .input = "func.func @f() -> ()",
       .matches = "func.func [] () -> () {sym_name=@f; function_type=() -> ()}"},
  };
  run_cases(cases);
}

TEST(RegisteredMatching, Shapes) {
  const DialectRegistry& shapes = every_shape_registry();
  static const DialectRegistry call_target =
      every_shape_registry().with_call_target_attributes({{"x.s1", "target"}});
  const MatchCase cases[] = {
      {.name = "func_like",
       .registry = &shapes,
       .input = "x.s0 @f(%a: i32 {q}) -> (i32 {r}) {\n}",
       .matches = "x.s0 [] () -> () {sym_name=@f; function_type=(i32) -> (i32); arg_attrs=[{q}]; "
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

}  // namespace
}  // namespace kavrel::testing
