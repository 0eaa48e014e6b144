// Programs that MLIR's own verifier accepts verify under the baseline
// registry, each beside an invalid neighbour that still fails with its
// message: modules without a name, elements literals and numbers as
// constants of their own type, signless constants, names of definitions as
// strings, function blocks ending in operations the registry does not
// describe, callees of the nearest symbol table, and the top level of a
// file read as the body of the module MLIR wraps around it.

#include <gtest/gtest.h>

#include <format>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "dialect/registry.hpp"
#include "verify/strict_outcome.hpp"

namespace kavrel::semantic {
namespace {

using dialect::DialectRegistry;

// One text and its outcome. Views are enough where the text is a literal; the tests that put texts
// together at run time keep them in a `std::string` of their own and pass a `Case` that lives only
// for the call of `check`.
struct Case {
  std::string_view name;
  std::string_view text;
  // "ok", or the error with the failing operation named.
  std::string_view expected = "ok";
};

constexpr std::string_view OK = "ok";

// Under the baseline registry the case gives its outcome. None of these
// rules holds under the empty registry, so a text that lowers there (the
// generic form) verifies.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  // The outcome is an optional that is empty when strict lowering refuses the text, and an empty
  // one equals no expected string. A text that does not lower under the baseline registry
  // therefore fails the check, whether `expected` is `ok` or an error.
  EXPECT_EQ(testing::strict_outcome(c.text, DialectRegistry::baseline()), c.expected);
  const auto unregistered = testing::strict_outcome(c.text, DialectRegistry::empty());
  // Here an empty outcome passes: a text in custom form may not lower without its dialect, and
  // `value_or` turns that into `ok`. A text that does lower must give `ok`, also where the
  // baseline registry expects an error.
  EXPECT_EQ(unregistered.value_or(std::string(OK)), OK);
}

// A module may go without a name, and unnamed modules do not clash with each other; a function
// without one breaks its schema, which has a message of its own. Functions and modules share one
// set of names, so a module `a` clashes with a function `a` just as it does with another module
// `a`.
TEST(MlirValidityTest, ModulesWithoutAName) {
  const Case cases[] = {
      {.name = "a nested module without a name", .text = R"("builtin.module"() ({
  "builtin.module"() ({
    "test.op"() : () -> ()
  }) : () -> ()
}) : () -> ()
)"},
      {.name = "two unnamed modules side by side in a named one", .text = R"("builtin.module"() ({
  "builtin.module"() ({
    "builtin.module"() ({
    ^bb0:
    }) : () -> ()
    "builtin.module"() ({
      "test.op"() : () -> ()
    }) : () -> ()
  }) {sym_name = "m"} : () -> ()
}) : () -> ()
)"},
      {.name = "unnamed modules at the top level of a file",
       .text = "module {\n  \"test.a\"() : () -> ()\n}\nmodule {\n  \"test.b\"() : () -> ()\n}\n"},
      {.name = "two nested modules of one name",
       .text = R"("builtin.module"() ({
  "builtin.module"() ({
    "test.op"() : () -> ()
  }) {sym_name = "a"} : () -> ()
  "builtin.module"() ({
    "test.op"() : () -> ()
  }) {sym_name = "a"} : () -> ()
}) : () -> ()
)",
       .expected = "operation `builtin.module` failed verification: duplicate symbol in registered "
                   "symbol table"},
      {.name = "a module and a function of one name",
       .text = R"("builtin.module"() ({
  "func.func"() <{function_type = () -> (), sym_name = "a"}> ({
    "func.return"() : () -> ()
  }) : () -> ()
  "builtin.module"() ({
    "test.op"() : () -> ()
  }) {sym_name = "a"} : () -> ()
}) : () -> ()
)",
       .expected = "operation `builtin.module` failed verification: duplicate symbol in registered "
                   "symbol table"},
      {.name = "a function without a name",
       .text = R"("builtin.module"() ({
  "func.func"() <{function_type = () -> ()}> ({
    "func.return"() : () -> ()
  }) : () -> ()
}) : () -> ()
)",
       .expected = "operation `func.func` violates its schema: a required registered attribute is "
                   "missing"},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// The constant's result type, then its value, as the generic form writes
// them.
#define CONSTANT(VALUE, TYPE) "%0 = \"arith.constant\"() <{value = " VALUE "}> : () -> " TYPE "\n"

// The value's own type must equal the result type in container, shape and element type:
// `tensor<2xi32>` is refused for `tensor<2xi64>`, for `tensor<3xi32>` and for `vector<2xi32>`.
// Spelling does not count, so white space inside the type and an alias `!t` of the same type
// verify.
TEST(MlirValidityTest, ElementsLiteralsAsConstants) {
  constexpr std::string_view MISMATCH =
      "operation `arith.constant` failed verification: arith.constant elements value type does "
      "not match its result type";
  // Covers values that are neither a number nor an elements literal with a type: a string, and
  // `array<i32: 1, 2>`, which carries no tensor type to compare.
  constexpr std::string_view NOT_A_NUMBER =
      "operation `arith.constant` failed verification: arith.constant value must be an integer "
      "or floating-point attribute";
  // `CONSTANT` pastes string literals together, so its arguments must be literals, and a line
  // defining an alias can stand right before it. A `tensor<i32>` holds one number but is still no
  // `i32`, and `1.5 : f32` for `i32` gets a message of its own rather than a mismatch of types.
  const Case cases[] = {
      {.name = "dense tensor", .text = CONSTANT("dense<[1, 2]> : tensor<2xi32>", "tensor<2xi32>")},
      {.name = "dense splat vector", .text = CONSTANT("dense<1> : vector<2xi32>", "vector<2xi32>")},
      {.name = "dense floats of rank 0",
       .text = CONSTANT("dense<1.000000e+00> : tensor<f32>", "tensor<f32>")},
      {.name = "sparse", .text = CONSTANT("sparse<0, 1> : tensor<2x2xi32>", "tensor<2x2xi32>")},
      {.name = "dense resource",
       .text = CONSTANT("dense_resource<blob1> : tensor<2xi32>", "tensor<2xi32>")},
      {.name = "custom form", .text = "%0 = arith.constant dense<[1, 2]> : tensor<2xi32>\n"},
      {.name = "custom form with white space in the type",
       .text = "%0 = arith.constant dense<[1, 2]> : tensor<2 x i32>\n"},
      {.name = "a result type named by an alias",
       .text = "!t = tensor<2xi32>\n" CONSTANT("dense<[1, 2]> : tensor<2xi32>", "!t")},
      {.name = "a value written as an attribute",
       .text =
           "%0 = \"arith.constant\"() {value = dense<1> : tensor<2xi32>} : () -> tensor<2xi32>\n"},
      {.name = "another element type",
       .text = CONSTANT("dense<[1, 2]> : tensor<2xi32>", "tensor<2xi64>"),
       .expected = MISMATCH},
      {.name = "another shape",
       .text = CONSTANT("dense<1> : tensor<2xi32>", "tensor<3xi32>"),
       .expected = MISMATCH},
      {.name = "a tensor for a vector",
       .text = CONSTANT("dense<1> : tensor<2xi32>", "vector<2xi32>"),
       .expected = MISMATCH},
      {.name = "a scalar result",
       .text = CONSTANT("dense<1> : tensor<i32>", "i32"),
       .expected = MISMATCH},
      {.name = "a dense array, which has no type of its own",
       .text = CONSTANT("array<i32: 1, 2>", "tensor<2xi32>"),
       .expected = NOT_A_NUMBER},
      {.name = "a string", .text = CONSTANT("\"x\"", "i32"), .expected = NOT_A_NUMBER},
      {.name = "an integer", .text = CONSTANT("7 : i32", "i32")},
      {.name = "a float for an integer",
       .text = CONSTANT("1.5 : f32", "i32"),
       .expected = "operation `arith.constant` failed verification: arith.constant "
                   "floating-point value requires a floating-point result"},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// What the registry does not describe might be a terminator, so a block that ends in it passes.
// The rule bites when the last operation is described and is no terminator, as with
// `arith.constant` and `func.call`.
TEST(MlirValidityTest, FunctionBlocksEndingInUndescribedOperations) {
  // The operation named in the error depends on what the block holds. A described last operation
  // is named itself; an empty block has none, so `func.func` is named instead. In the last case
  // the block ends in an undescribed operation, which alone would pass, but the `cf.br` ahead of
  // it is refused for its place.
  const Case cases[] = {
      {.name = "a terminator of another dialect",
       .text = "func.func @f() {\n  \"test.unknown_br\"() : () -> ()\n}\n"},
      {.name = "an unknown branch ending the entry block",
       .text = "func.func @f(%c: i32) {\n"
               "  \"cf.switch\"(%c)[^bb1] <{case_operand_segments = array<i32>, "
               "operandSegmentSizes = array<i32: 1, 0>}> : (i32) -> ()\n"
               "^bb1:\n"
               "  func.return\n"
               "}\n"},
      {.name = "the second block ends in an unknown operation",
       .text = "func.func @f() {\n  cf.br ^bb1\n^bb1:\n  \"test.return\"() : () -> ()\n}\n"},
      {.name = "a described operation that is no terminator",
       .text = "func.func @f() {\n  %0 = arith.constant 1 : i32\n}\n",
       .expected = "operation `arith.constant` failed verification: function block must end with "
                   "a registered terminator"},
      {.name = "a call that ends the block",
       .text = "module {\n  func.func @g() {\n    func.return\n  }\n"
               "  func.func @f() {\n    func.call @g() : () -> ()\n  }\n}\n",
       .expected = "operation `func.call` failed verification: function block must end with a "
                   "registered terminator"},
      {.name = "an empty body block",
       .text = "\"func.func\"() <{function_type = () -> (), sym_name = \"f\"}> ({\n^bb0:\n}) : () "
               "-> ()\n",
       .expected = "operation `func.func` failed verification: function block must end with a "
                   "registered terminator"},
      {.name = "a terminator before the last operation",
       .text = "func.func @f() {\n  cf.br ^bb1\n  \"test.unknown_br\"() : () -> ()\n"
               "^bb1:\n  func.return\n}\n",
       .expected = "operation `cf.br` failed verification: terminator must be the final operation "
                   "in its block"},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// These texts have no module around them, yet names at the top level resolve and clash as they
// would inside one. A call may stand ahead of its callee, so finding the callee must not depend on
// the order of the definitions.
TEST(MlirValidityTest, TheTopLevelIsASymbolTable) {
  // Each refused call fails on its own ground: `@m::@k` for its form, although the function
  // exists; `@missing` because nothing has the name; `@g` because it takes an i32 and the call
  // passes nothing; `@m` because the name belongs to a module and not to a function. For
  // duplicates the error names the kind of operation that is doubled, `func.func` or
  // `builtin.module`, as no operation stands around them.
  const Case cases[] = {
      {.name = "a call of a top-level function",
       .text = "func.func @g() {\n  func.return\n}\n"
               "func.func @f() {\n  func.call @g() : () -> ()\n  func.return\n}\n"},
      {.name = "a call ahead of its callee",
       .text = "func.func @f() -> i32 {\n  %0 = func.call @g() : () -> i32\n"
               "  func.return %0 : i32\n}\n"
               "func.func @g() -> i32 {\n  %0 = arith.constant 1 : i32\n"
               "  func.return %0 : i32\n}\n"},
      {.name = "the generic form",
       .text = R"("func.func"() <{function_type = () -> (), sym_name = "g"}> ({
  "func.return"() : () -> ()
}) : () -> ()
"func.func"() <{function_type = () -> (), sym_name = "f"}> ({
  "func.call"() <{callee = @g}> : () -> ()
  "func.return"() : () -> ()
}) : () -> ()
)"},
      {.name = "a path into a top-level module, which no call may name",
       .text = "module @m {\n  func.func @k() {\n    func.return\n  }\n}\n"
               "func.func @f() {\n  func.call @m::@k() : () -> ()\n  func.return\n}\n",
       .expected = "operation `func.call` failed verification: func.call callee must be a flat "
                   "symbol reference"},
      {.name = "a call of a missing function",
       .text = "func.func @f() {\n  func.call @missing() : () -> ()\n  func.return\n}\n",
       .expected = "operation `func.call` failed verification: func.call callee does not resolve "
                   "in an enclosing symbol table"},
      {.name = "a call of another signature",
       .text = "func.func @g(%a: i32) {\n  func.return\n}\n"
               "func.func @f() {\n  func.call @g() : () -> ()\n  func.return\n}\n",
       .expected = "operation `func.call` failed verification: func.call type does not match the "
                   "resolved function signature"},
      {.name = "a call of a module",
       .text = "module @m {\n  \"test.op\"() : () -> ()\n}\n"
               "func.func @f() {\n  func.call @m() : () -> ()\n  func.return\n}\n",
       .expected = "operation `func.call` failed verification: func.call callee does not resolve "
                   "in an enclosing symbol table"},
      {.name = "two top-level functions of one name",
       .text = "func.func @g() {\n  func.return\n}\nfunc.func @g() {\n  func.return\n}\n",
       .expected = "operation `func.func` failed verification: duplicate symbol in registered "
                   "symbol table"},
      {.name = "two top-level modules of one name",
       .text = "module @a {\n  \"test.op\"() : () -> ()\n}\n"
               "module @a {\n  \"test.op\"() : () -> ()\n}\n",
       .expected = "operation `builtin.module` failed verification: duplicate symbol in registered "
                   "symbol table"},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// Lookup ends at the nearest module around the call, named or not, and does not go on to what lies
// outside it. So `f` in an inner module cannot call a `g` of the outer module or of the top level.
// One name in two tables is no clash: a top-level `g` beside the `g` of `@m` verifies.
TEST(MlirValidityTest, CalleesOfTheNearestSymbolTable) {
  constexpr std::string_view NOT_RESOLVED =
      "operation `func.call` failed verification: func.call callee does not resolve in an "
      "enclosing symbol table";
  constexpr std::string_view G = "func.func @g() {\n  func.return\n}\n";
  constexpr std::string_view F = "func.func @f() {\n  func.call @g() : () -> ()\n  func.return\n}\n";
  // Wraps `body` in a module that opens with `head`, so the head `module @m` gives a named module
  // and `module` an unnamed one. The body has to end in a line break, as `G` and `F` do, for the
  // closing brace to stand on a line of its own.
  const auto module = [](std::string_view head, std::string_view body) {
    return std::string(head) + " {\n" + std::string(body) + "}\n";
  };
  const std::string g(G);
  const std::string f(F);
  // Owns its texts: they are temporaries made by `+` and `module`, and the view in a `Case` would
  // outlive them.
  const struct {
    std::string_view name;
    std::string text;
    std::string_view expected = OK;
  } cases[] = {
      {.name = "a callee of the same named module", .text = module("module @m", g + f)},
      {.name = "a callee of the same module beside a top-level one of its name",
       .text = g + module("module @m", g + f)},
      {.name = "a callee of the top level from inside a named module",
       .text = g + module("module @m", f),
       .expected = NOT_RESOLVED},
      {.name = "a callee of the outer module from an unnamed inner one",
       .text = module("module", g + module("module", f)),
       .expected = NOT_RESOLVED},
      {.name = "a callee of the outer module from a named inner one",
       .text = module("module", g + module("module @m", f)),
       .expected = NOT_RESOLVED},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .text = c.text, .expected = c.expected});
  }
}

// Types are compared and not converted, even where the number would fit: `1 : i64` is refused for
// `i32` and for `index` alike.
TEST(MlirValidityTest, NumbersOfTheResultType) {
  constexpr std::string_view MISMATCH =
      "operation `arith.constant` failed verification: arith.constant value type does not match "
      "its result type";
  // A number without a type has one by default: `1` is i64 and `2.5` is f64, so they verify for
  // those results and fail for i32 and f16. `true` is i1 and is refused for i32. An alias stands
  // for its type: with `!t = i64`, `1 : !t` fails for i32, and with `!t = i32` it verifies for
  // `!t`. The custom form writes at most one type, so value and result cannot differ there.
  const Case cases[] = {
      {.name = "i64 for i32", .text = CONSTANT("1 : i64", "i32"), .expected = MISMATCH},
      {.name = "true for i32", .text = CONSTANT("true", "i32"), .expected = MISMATCH},
      {.name = "i32 for i1", .text = CONSTANT("7 : i32", "i1"), .expected = MISMATCH},
      {.name = "i64 for index", .text = CONSTANT("1 : i64", "index"), .expected = MISMATCH},
      {.name = "f64 for f32", .text = CONSTANT("1.0 : f64", "f32"), .expected = MISMATCH},
      {.name = "an integer without a type, i64, for i32",
       .text = CONSTANT("1", "i32"),
       .expected = MISMATCH},
      {.name = "a float without a type, f64, for f16",
       .text = CONSTANT("2.5", "f16"),
       .expected = MISMATCH},
      {.name = "a wide integer of another width",
       .text = CONSTANT("0xffff : i16", "i32"),
       .expected = MISMATCH},
      {.name = "an alias of another type",
       .text = "!t = i64\n" CONSTANT("1 : !t", "i32"),
       .expected = MISMATCH},
      {.name = "i32", .text = CONSTANT("7 : i32", "i32")},
      {.name = "true", .text = CONSTANT("true", "i1")},
      {.name = "index", .text = CONSTANT("1 : index", "index")},
      {.name = "f32", .text = CONSTANT("1.0 : f32", "f32")},
      {.name = "an integer without a type for i64", .text = CONSTANT("1", "i64")},
      {.name = "a float without a type for f64", .text = CONSTANT("2.5", "f64")},
      {.name = "a hexadecimal float", .text = CONSTANT("0x3C00 : f16", "f16")},
      {.name = "an alias of the result type", .text = "!t = i32\n" CONSTANT("1 : !t", "!t")},
      {.name = "custom form", .text = "%0 = arith.constant 1 : i32\n"},
      {.name = "custom boolean", .text = "%0 = arith.constant false\n"},
      {.name = "custom float", .text = "%0 = arith.constant 1.0 : f32\n"},
      {.name = "custom index", .text = "%0 = arith.constant 1 : index\n"},
      {.name = "custom alias", .text = "!t = i8\n%0 = arith.constant 1 : !t\n"},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// Signed and unsigned integers are refused as results even when value and result agree, as in `-1
// : si32` for `si32`. When they disagree the mismatch is reported instead, whichever side is the
// signed one, so a change to which of the two errors comes first shows up here.
TEST(MlirValidityTest, SignlessIntegerConstants) {
  // Given also for a tensor or vector, where the element type is what counts: `tensor<2xsi32>` and
  // `vector<2xui8>` are refused.
  constexpr std::string_view SIGNED =
      "operation `arith.constant` failed verification: arith.constant integer result type must "
      "be signless";
  constexpr std::string_view MISMATCH =
      "operation `arith.constant` failed verification: arith.constant value type does not match "
      "its result type";
  // The accepted cases keep the rule to integers that carry a sign in their type: `f32` and
  // `index` pass, and `-1 : i32` shows that a negative value needs no signed type.
  const Case cases[] = {
      {.name = "si32", .text = "%0 = arith.constant 1 : si32\n", .expected = SIGNED},
      {.name = "ui8", .text = "%0 = arith.constant 0 : ui8\n", .expected = SIGNED},
      {.name = "a tensor of si32",
       .text = "%0 = arith.constant dense<1> : tensor<2xsi32>\n",
       .expected = SIGNED},
      {.name = "a vector of ui8",
       .text = "%0 = arith.constant dense<[10, 20]> : vector<2xui8>\n",
       .expected = SIGNED},
      {.name = "si32, generic", .text = CONSTANT("-1 : si32", "si32"), .expected = SIGNED},
      {.name = "si32 written as an attribute",
       .text = "%0 = \"arith.constant\"() {value = -1 : si32} : () -> si32\n",
       .expected = SIGNED},
      {.name = "an alias of si16",
       .text = "!t = si16\n" CONSTANT("1 : !t", "!t"),
       .expected = SIGNED},
      {.name = "a signless value for a signed result",
       .text = CONSTANT("1 : i32", "si32"),
       .expected = MISMATCH},
      {.name = "a signed value for a signless result",
       .text = CONSTANT("1 : si32", "i32"),
       .expected = MISMATCH},
      {.name = "i32", .text = "%0 = arith.constant 1 : i32\n"},
      {.name = "a tensor of i32", .text = "%0 = arith.constant dense<1> : tensor<2xi32>\n"},
      {.name = "a vector of f32", .text = "%0 = arith.constant dense<1.0> : vector<2xf32>\n"},
      {.name = "f32", .text = "%0 = arith.constant 1.0 : f32\n"},
      {.name = "index", .text = "%0 = arith.constant 1 : index\n"},
      {.name = "true", .text = "%0 = arith.constant true\n"},
      {.name = "i32, generic", .text = CONSTANT("-1 : i32", "i32")},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

// A definition's name, `sym_name`, is a string in MLIR, whether written as
// an attribute or as a property; a symbol reference or any other value is
// refused.
TEST(MlirValidityTest, SymbolNamesAreStrings) {
  constexpr std::string_view FUNCTION =
      "operation `func.func` failed verification: func.func sym_name must be a string attribute";
  constexpr std::string_view MODULE =
      "operation `builtin.module` failed verification: builtin.module sym_name must be a string "
      "attribute";
  // The inherent attributes as properties, or all of them as attributes:
  // beside a property dictionary MLIR takes an attribute of an inherent
  // name for a discardable one.
  const auto function = [](std::string_view name, bool properties) {
    // The private visibility and the empty region written below make the function a declaration,
    // so there is no body that has to end in a terminator and only the name can fail.
    const std::string entries =
        std::format("function_type = () -> (), sym_name = {}, sym_visibility = \"private\"", name);
    // In a format string `{{` and `}}` stand for single braces, so `<{{{}}}>` gives `<{...}>` with
    // `entries` inside, and `({{}})` gives `({})`. Properties come before the region and the
    // attribute dictionary after it.
    return properties ? std::format("\"func.func\"() <{{{}}}> ({{}}) : () -> ()\n", entries)
                      : std::format("\"func.func\"() ({{}}) {{{}}} : () -> ()\n", entries);
  };
  const auto module = [](std::string_view name, bool properties) {
    // Passed as an argument and not written into the format string, so its own braces need no
    // doubling.
    constexpr std::string_view BODY = "({\n  \"test.op\"() : () -> ()\n})";
    return properties
               ? std::format("\"builtin.module\"() <{{sym_name = {}}}> {} : () -> ()\n", name, BODY)
               : std::format("\"builtin.module\"() {} {{sym_name = {}}} : () -> ()\n", BODY, name);
  };
  // The flag given to the two lambdas chooses a property (true) or an attribute (false), and the
  // outcome is the same for both: `@f` is refused and a quoted name passes either way. The custom
  // form writes `@f` and still verifies, since that spelling gives a string there and not a
  // reference.
  const struct {
    std::string_view name;
    std::string text;
    std::string_view expected = OK;
  } cases[] = {
      {.name = "a function named by a symbol reference",
       .text = function("@f", false),
       .expected = FUNCTION},
      {.name = "a function named by a symbol reference as a property",
       .text = function("@f", true),
       .expected = FUNCTION},
      {.name = "a function named by a nested reference",
       .text = function("@m::@f", false),
       .expected = FUNCTION},
      {.name = "a function named by an integer",
       .text = function("3 : i32", false),
       .expected = FUNCTION},
      {.name = "a function named by a string", .text = function("\"f\"", false)},
      {.name = "a function named by a string as a property", .text = function("\"f\"", true)},
      {.name = "a function in custom form", .text = "func.func private @f()\n"},
      {.name = "a module named by a symbol reference",
       .text = module("@m", false),
       .expected = MODULE},
      {.name = "a module named by a symbol reference as a property",
       .text = module("@m", true),
       .expected = MODULE},
      {.name = "a module named by an integer",
       .text = module("3 : i32", false),
       .expected = MODULE},
      {.name = "a nested module named by a symbol reference",
       .text = "module {\n" + module("@m", false) + "}\n",
       .expected = MODULE},
      {.name = "a module named by a string", .text = module("\"m\"", false)},
      {.name = "a module named by a string as a property", .text = module("\"m\"", true)},
      {.name = "a module without a name",
       .text = "\"builtin.module\"() ({\n  \"test.op\"() : () -> ()\n}) : () -> ()\n"},
      {.name = "a module in custom form", .text = "module @m {\n  \"test.op\"() : () -> ()\n}\n"},
  };
  for (const auto& c : cases) {
    check({.name = c.name, .text = c.text, .expected = c.expected});
  }
}

TEST(MlirValidityTest, ValuesOfTheTopLevelInLaterRegions) {
  constexpr std::string_view NOT_DOMINATED =
      "failed verification: SSA definition does not dominate its use";
  constexpr std::string_view DEFINE = "%a = \"test.op\"() : () -> index\n";
  // The use is one region down from where `%a` is defined. `test.r` is not described and so not
  // isolated, and the use is judged by where `test.r` stands.
  constexpr std::string_view NESTED =
      "\"test.r\"() ({\n  \"test.use\"(%a) : (index) -> ()\n}) : () -> ()\n";
  constexpr std::string_view DIRECT = "\"test.use\"(%a) : (index) -> ()\n";
  const auto join = [](std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
      text += part;
    }
    return text;
  };
  // `%a` is visible however many regions down the use is, as long as the outermost holder comes
  // after the definition and no isolated region lies between. Isolation decides the function case,
  // order the last two.
  const struct {
    std::string_view name;
    std::string text;
    // The name of the operation that fails, empty for a text that verifies. The loop puts it in
    // front of `NOT_DOMINATED` to make the whole message.
    std::string_view refused;
  } cases[] = {
      {.name = "a nested use after the definition", .text = join({DEFINE, NESTED}), .refused = ""},
      {.name = "a direct use after the definition", .text = join({DEFINE, DIRECT}), .refused = ""},
      {.name = "both in a module",
       .text = join({"module {\n", DEFINE, NESTED, "}\n"}),
       .refused = ""},
      {.name = "two regions deep",
       .text = join({DEFINE, "\"test.o\"() ({\n", NESTED, "}) : () -> ()\n"}),
       .refused = ""},
      {.name = "in a function, which is isolated",
       .text = join({DEFINE, "func.func @f() {\n", DIRECT, "func.return\n}\n"}),
       .refused = "test.use"},
      {.name = "a nested use ahead of the definition",
       .text = join({NESTED, DEFINE}),
       .refused = "test.use"},
      {.name = "a direct use ahead of the definition",
       .text = join({DIRECT, DEFINE}),
       .refused = "test.use"},
  };
  // Dominance asks the registry only which regions are isolated, so the
  // generic texts give the same outcome without one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = c.refused.empty() ? std::string(OK)
                                                   : std::format("operation `{}` {}", c.refused,
                                                                 NOT_DOMINATED);
    EXPECT_EQ(testing::strict_outcome(c.text, DialectRegistry::baseline()), expected);
    const auto unregistered = testing::strict_outcome(c.text, DialectRegistry::empty());
    // `check` would not do here, as it asks for `ok` under the empty registry. The fallback is
    // `expected` instead: a text in custom form that does not lower there passes, and one that
    // does lower must give the same error as above.
    EXPECT_EQ(unregistered.value_or(expected), expected);
  }
}

#undef CONSTANT

}  // namespace
}  // namespace kavrel::semantic
