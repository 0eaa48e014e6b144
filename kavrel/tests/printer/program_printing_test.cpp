// The custom forms of the built-in core operations: the text of each
// program, the operations it leaves to the generic form, and that every
// custom text reads back with the baseline registry's forms without a
// finding.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "printer/compare/structural_equality.hpp"
#include "printer/document_print_support.hpp"
#include "printer/registered_parse_support.hpp"
#include "support/document_builder.hpp"

namespace kavrel::testing {
namespace {

using semantic::AttributeValue;
using semantic::BlockId;
using semantic::OperationId;
using semantic::TypeId;
using semantic::TypeValue;

// A function and the entry block of its body.
struct Body {
  // The func.func operation itself, kept so that a caller can add more blocks to its region.
  OperationId function;
  BlockId entry;
};

// A document whose one root is a module with one block, which the cases
// fill.
struct ModuleBuilder {
  // Has to stay above the type ids: members are initialized in the order of declaration, and the
  // initializers of i1, i32 and f32 already call the builder.
  DocumentBuilder b;
  // Means nothing until module() has set it. function() appends to this block, so module() must
  // run before it, while signatures and attributes may be made earlier.
  BlockId body{};
  TypeId i1 = b.integer_type(1);
  TypeId i32 = b.integer_type(32);
  TypeId f32 = b.float_type("f32");

  // Makes the module; called once, before anything goes into it.
  ModuleBuilder& module(OpParts parts = {}) {
    // Reads from the inside out: the root operation is made with one region, that region is looked
    // up, and an empty block is added to it. Attributes in `parts` end up on the module.
    body = b.add_block(b.region(b.root("builtin.module", std::move(parts).regions(1))));
    return *this;
  }
  // A function `@name` whose `function_type` attribute holds `type`, as
  // lowering makes one: named by a string, with one region, which has no
  // blocks until a body is added.
  OperationId function(std::string name, TypeId type, OpParts extra = {}) {
    // The extra parts come first, then function_type, then sym_name. The generic form keeps this
    // order, as in `{sym_visibility = "secret", function_type = () -> (), sym_name = "d"}`, so
    // reordering the calls changes expected texts.
    return b.append(body, "func.func",
                    std::move(extra)
                        .attribute("function_type", b.type_attribute(type))
                        .attribute("sym_name", b.string_attribute(name))
                        .regions(1));
  }
  // The same with a body; its entry block takes `arguments`.
  Body function_with_body(std::string name, TypeId type, std::vector<TypeId> arguments,
                          OpParts extra = {}) {
    // The signature and the entry block's argument types are passed separately and nothing here
    // compares them. One case makes them disagree on purpose.
    const OperationId f = function(std::move(name), type, std::move(extra));
    return {f, b.add_block(b.region(f), std::move(arguments))};
  }
  TypeId signature(std::vector<TypeId> inputs, std::vector<TypeId> results) {
    return b.function_type(inputs, results);
  }
  TypeId no_signature() { return signature({}, {}); }
  // Can be called only on an rvalue, as `std::move(m).finish()`, because the builder is given
  // away; the ModuleBuilder is not to be used afterwards.
  semantic::Document finish() && { return std::move(b).finish(); }
};

// `@f(%v0: i1, %v1: i32)` whose entry block ends in a branch that the
// caller appends, to two more blocks that return, the first taking an i32.
struct BranchingFunction {
  // Comes first because the initializers of the other three members use it.
  ModuleBuilder m;
  Body f;
  // Printed as `^bb2`, after the entry block, which counts as `^bb1`. Its argument is `%v2`,
  // following the function's two.
  BlockId first;
  // Printed as `^bb3`; takes nothing, so a branch can reach it without passing arguments.
  BlockId second;

  // module() has to run within the first initializer, since function_with_body appends to the
  // block it makes. The entry block is left without a terminator, so a case that forgets its
  // branch gets a function that does not match the expected text.
  BranchingFunction()
      : f(m.module().function_with_body("f", m.signature({m.i1, m.i32}, {}), {m.i1, m.i32})),
        first(m.b.add_block(m.b.region(f.function), {m.i32})),
        second(m.b.add_block(m.b.region(f.function))) {
    m.b.append(first, "func.return");
    m.b.append(second, "func.return");
  }
  semantic::Document finish() && { return std::move(m).finish(); }
};

// The function printed by a BranchingFunction, around the branch's line.
std::string branching_text(std::string_view branch) {
  // The entry block has no label here, because its arguments stand in the function's header. The
  // branch is the only part that varies, so a branch case still compares the text of the whole
  // module.
  return "builtin.module {\n  func.func @f(%v0: i1, %v1: i32) {\n    " + std::string(branch) +
         "\n    ^bb2(%v2 : i32):\n      func.return\n    ^bb3:\n      func.return\n  }\n}\n";
}

// `@g(%v1: i32) -> i32` returning its argument, and `@f(%v2: i32) -> i32`
// whose body calls `callee` with its argument and returns the result.
semantic::Document calling_module(const std::string& callee) {
  ModuleBuilder m;
  m.module();
  // Both functions share one signature, `(i32) -> i32`, so the call's operand and result fit `g`.
  const TypeId type = m.signature({m.i32}, {m.i32});
  const Body g = m.function_with_body("g", type, {m.i32});
  m.b.append(g.entry, "func.return", OpParts().operands({m.b.argument(g.entry)}));
  const Body f = m.function_with_body("f", type, {m.i32});
  // The call's result prints as `%v0` and the arguments of `g` and `f` as `%v1` and `%v2`, though
  // `g` comes first in the text: operation results are numbered ahead of block arguments.
  const OperationId call = m.b.append(f.entry, "func.call",
                                      OpParts()
                                          .operands({m.b.argument(f.entry)})
                                          .results({m.i32})
                                          .attribute("callee", m.b.symbol_attribute({callee})));
  m.b.append(f.entry, "func.return", OpParts().operands({m.b.result(call)}));
  return std::move(m).finish();
}

// Constants at the top of a module, each with its result type and value.
struct ConstantSpec {
  TypeValue type;
  // Stored beside the type value as its source spelling. The alias cases show that the printed
  // text follows the value and not this string.
  std::string type_spelling;
  AttributeValue value;
};

// Taken by value so that the loop can move each type and value out of its spec into the builder.
semantic::Document constants(std::vector<ConstantSpec> specs) {
  ModuleBuilder m;
  m.module();
  for (ConstantSpec& spec : specs) {
    const TypeId type = m.b.type(std::move(spec.type), spec.type_spelling);
    // The attributes are all given the spelling `v`, which no expected text shows as a value. A
    // printer that wrote the spelling instead of the value would fail in each of the constant
    // cases.
    m.b.append(m.body, "arith.constant",
               OpParts().results({type}).attribute("value",
                                                   m.b.attribute(std::move(spec.value), "v")));
  }
  return std::move(m).finish();
}

// One document and the exact text it must print as with the baseline registry. That text may mix
// both forms, since the choice between custom and generic is made for each operation on its own.
struct Case {
  const char* name;
  // A plain function pointer: the lambdas capture nothing, so a case holds no document, and each
  // call builds a new one that a test may change freely.
  semantic::Document (*build)();
  std::string custom;
};

// Two tests walk this table. The first compares the texts, parses them and lowers them strictly;
// the second edits the operations one at a time. A new case therefore has to print a text that
// parses without findings and lowers, not merely one that looks right.
const Case CASES[] = {
    {.name = "a module without attributes",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // `x` has no custom form, so the module's custom form has to hold a generic line in its
           // body.
           m.b.append(m.body, "x");
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  \"x\"() : () -> ()\n}\n"},
    {.name = "a module with a symbol and attributes",
     .build =
         [] {
           ModuleBuilder m;
           // sym_name is lifted out of the attributes wherever it stands, here behind `t.a`, and
           // written as `@m`. Only what is left goes into the dictionary after `attributes`.
           m.module(OpParts()
                        .attribute("t.a", m.b.bool_attribute(true))
                        .attribute("sym_name", m.b.string_attribute("m")));
           m.b.append(m.body, "x");
           return std::move(m).finish();
         },
     .custom = "builtin.module @m attributes {t.a = true} {\n  \"x\"() : () -> ()\n}\n"},
    {.name = "a name that is no bare identifier is quoted after the at-sign",
     .build =
         [] {
           ModuleBuilder m;
           // The blank keeps this name from being a bare identifier; in `1st` below it is the
           // leading digit.
           m.module(OpParts().attribute("sym_name", m.b.string_attribute("a b")));
           m.function("1st", m.no_signature());
           return std::move(m).finish();
         },
     .custom = "builtin.module @\"a b\" {\n  func.func @\"1st\"()\n}\n"},
    {.name = "a function with a body",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // The signature is taken apart: its input types appear beside the entry block's
           // arguments and its result after the arrow. Of the attributes, only `a` is left for the
           // dictionary.
           const Body f =
               m.function_with_body("f", m.signature({m.i32}, {m.i32}), {m.i32},
                                    OpParts().attribute("a", m.b.bool_attribute(false)));
           m.b.append(f.entry, "func.return", OpParts().operands({m.b.argument(f.entry)}));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func @f(%v0: i32) -> i32 attributes {a = false} {\n"
               "    func.return %v0 : i32\n  }\n}\n"},
    {.name = "a private declaration without inputs",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // The visibility moves in front of the name as a word. Two results need parentheses,
           // where a single `i32` would be written bare.
           m.function("d", m.signature({}, {m.i32, m.f32}),
                      OpParts().attribute("sym_visibility", m.b.string_attribute("private")));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func private @d() -> (i32, f32)\n}\n"},
    {.name = "no_inline is written by its name alone, last",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           const semantic::AttributeId unit =
               m.b.attribute(AttributeValue::Opaque{semantic::SharedBytes("unit")}, "unit");
           m.function("d", m.no_signature(), OpParts().attribute("no_inline", unit));
           // Stated before `a` but printed after it: `{a = true, no_inline}`. The function above
           // shows the name standing alone.
           m.function("e", m.no_signature(),
                      OpParts()
                          .attribute("no_inline", unit)
                          .attribute("a", m.b.bool_attribute(true)));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func @d() attributes {no_inline}\n"
               "  func.func @e() attributes {a = true, no_inline}\n}\n"},
    {.name = "a declaration writes its inputs' types",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // Without an entry block there are no arguments to name, so the types from the
           // signature are written by themselves.
           m.function("d", m.signature({m.i32, m.f32}, {}));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func @d(i32, f32)\n}\n"},
    {.name = "a visibility the form has no word for is generic",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // The custom form could neither write this value nor drop it without changing the
           // function. Only the function falls back; the module around it stays custom.
           m.function("d", m.no_signature(),
                      OpParts().attribute("sym_visibility", m.b.string_attribute("secret")));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  \"func.func\"() ({}) {sym_visibility = \"secret\", function_type = "
               "() -> (), sym_name = \"d\"} : () -> ()\n}\n"},
    {.name = "a name that is no string is generic: `@name` would read back as one",
     .build =
         [] {
           ModuleBuilder m;
           // A symbol reference, not a string. Written as `@m`, it would come back as the string
           // `"m"`, a different attribute.
           m.module(OpParts().attribute("sym_name", m.b.symbol_attribute({"m"})));
           // Built by hand because function() always stores the name as a string.
           m.b.append(m.body, "func.func",
                      OpParts()
                          .attribute("function_type", m.b.type_attribute(m.no_signature()))
                          .attribute("sym_name", m.b.symbol_attribute({"f"}))
                          .attribute("sym_visibility", m.b.string_attribute("private"))
                          .regions(1));
           // The contrast to the function above: with a string for its name it prints custom, even
           // inside a module that is generic.
           m.function("g", m.no_signature(),
                      OpParts().attribute("sym_visibility", m.b.string_attribute("private")));
           return std::move(m).finish();
         },
     .custom = "\"builtin.module\"() ({\n  \"func.func\"() ({}) {function_type = () -> (), "
               "sym_name = @f, sym_visibility = \"private\"} : () -> ()\n"
               "  func.func private @g()\n}) {sym_name = @m} : () -> ()\n"},
    {.name = "entry arguments of other types than the signature's are generic",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // The signature says i32 while the entry block takes another type. The custom header
           // writes each argument's type once, for both, so it cannot express the difference.
           const Body f = m.function_with_body("f", m.signature({m.i32}, {}),
                                               {m.b.opaque_type("!kavrel.unparsed<>")});
           m.b.append(f.entry, "func.return");
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  \"func.func\"() ({\n    ^bb1(%v0 : !kavrel.unparsed<>):\n"
               "      func.return\n  }) {function_type = (i32) -> (), sym_name = \"f\"} : () -> "
               "()\n}\n"},
    {.name = "a single result whose type holds a blank is parenthesized",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // The encoding brings a blank into the printed type, and that calls for the
           // parentheses. The expected text has a blank before the closing `>` that the spelling
           // given here lacks: the text is made from the value.
           const TypeId tensor = m.b.type(
               TypeValue::Tensor{{{4, false, std::nullopt}},
                                 TypeValue::Float{"f32"},
                                 AttributeValue(AttributeValue::String{"\"enc\""}),
                                 false},
               "tensor<4xf32, \"enc\">");
           m.function("t", m.signature({}, {tensor}));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func @t() -> (tensor<4xf32, \"enc\" >)\n}\n"},
    {.name = "a call",
     .build = [] { return calling_module("g"); },
     .custom = "builtin.module {\n  func.func @g(%v1: i32) -> i32 {\n    func.return %v1 : i32\n"
               "  }\n  func.func @f(%v2: i32) -> i32 {\n    %v0 = func.call @g(%v2) : (i32) -> "
               "i32\n    func.return %v0 : i32\n  }\n}\n"},
    {.name = "a call of a declaration, with attributes",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           const TypeId type = m.signature({m.i32}, {m.i32});
           // A declaration is enough as a callee: the call's own text carries the operand and
           // result types.
           m.function("g", type,
                      OpParts().attribute("sym_visibility", m.b.string_attribute("private")));
           const Body f = m.function_with_body("f", m.signature({}, {m.i32}), {});
           const OperationId x = m.b.append(f.entry, "x", OpParts().results({m.i32}));
           // The callee is lifted out as `@g`, and the remaining attribute stands between the
           // operands and the colon: `@g(%v0) {a = true} : (i32) -> i32`.
           const OperationId call =
               m.b.append(f.entry, "func.call",
                          OpParts()
                              .operands({m.b.result(x)})
                              .results({m.i32})
                              .attribute("a", m.b.bool_attribute(true))
                              .attribute("callee", m.b.symbol_attribute({"g"})));
           m.b.append(f.entry, "func.return", OpParts().operands({m.b.result(call)}));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func private @g(i32) -> i32\n"
               "  func.func @f() -> i32 {\n    %v0 = \"x\"() : () -> i32\n"
               "    %v1 = func.call @g(%v0) {a = true} : (i32) -> i32\n"
               "    func.return %v1 : i32\n  }\n}\n"},
    // Its text reads back as the call whatever the callee resolves to.
    {.name = "a call whose callee does not resolve",
     .build = [] { return calling_module("h"); },
     .custom = "builtin.module {\n  func.func @g(%v1: i32) -> i32 {\n    func.return %v1 : i32\n"
               "  }\n  func.func @f(%v2: i32) -> i32 {\n    %v0 = func.call @h(%v2) : (i32) -> "
               "i32\n    func.return %v0 : i32\n  }\n}\n"},
    {.name = "a conditional branch",
     .build =
         [] {
           BranchingFunction f;
           // Typed `() -> ()` in spite of its i1 operand, because that is the type the custom form
           // lowers to. Both successors are the same block, which must still be written twice.
           f.m.b.append(f.f.entry, "cf.cond_br",
                        OpParts()
                            .operands({f.m.b.argument(f.f.entry, 0)})
                            .successor(f.second)
                            .successor(f.second)
                            .attribute("a", f.m.b.bool_attribute(true))
                            .function_type(f.m.no_signature()));
           return std::move(f).finish();
         },
     .custom = branching_text("cf.cond_br %v0, ^bb3, ^bb3 {a = true}")},
    {.name = "a conditional branch passing arguments",
     .build =
         [] {
           BranchingFunction f;
           // Only the successor that passes arguments gets a list after its label, with the type
           // inside: `^bb2(%v1 : i32)`.
           f.m.b.append(f.f.entry, "cf.cond_br",
                        OpParts()
                            .operands({f.m.b.argument(f.f.entry, 0)})
                            .successor(f.second)
                            .successor(f.first, {f.m.b.argument(f.f.entry, 1)})
                            .function_type(f.m.no_signature()));
           return std::move(f).finish();
         },
     .custom = branching_text("cf.cond_br %v0, ^bb3, ^bb2(%v1 : i32)")},
    {.name = "a conditional branch with one successor is generic",
     .build =
         [] {
           BranchingFunction f;
           // The form has a place for two targets, so a single one cannot be written in it.
           f.m.b.append(f.f.entry, "cf.cond_br",
                        OpParts()
                            .operands({f.m.b.argument(f.f.entry, 0)})
                            .successor(f.second)
                            .function_type(f.m.no_signature()));
           return std::move(f).finish();
         },
     .custom = branching_text("\"cf.cond_br\"(%v0) [^bb3] : () -> ()")},
    {.name = "a conditional branch typed by its condition is generic: the form lowers to () -> ()",
     .build =
         [] {
           BranchingFunction f;
           // With no function type stated, the operation is typed by its operand as `(i1) -> ()`.
           // The argument passed to `^bb2` is not an operand here and does not count towards the
           // type.
           f.m.b.append(f.f.entry, "cf.cond_br",
                        OpParts()
                            .operands({f.m.b.argument(f.f.entry, 0)})
                            .successor(f.first, {f.m.b.argument(f.f.entry, 1)})
                            .successor(f.second));
           return std::move(f).finish();
         },
     .custom = branching_text("\"cf.cond_br\"(%v0) [^bb2 : (%v1 : i32), ^bb3] : (i1) -> ()")},
    {.name = "a registered conditional branch that is generic passes its arguments as operands",
     .build =
         [] {
           BranchingFunction f;
           // successor_operands() moves the passed arguments into the operand list, giving `(%v0,
           // %v1)`. The segment sizes `1, 1, 0` divide it again: one condition, one argument for
           // the first target and none for the second.
           f.m.b.append(f.f.entry, "cf.cond_br",
                        OpParts()
                            .operands({f.m.b.argument(f.f.entry, 0)})
                            .successor(f.first, {f.m.b.argument(f.f.entry, 1)})
                            .successor(f.second)
                            .successor_operands());
           return std::move(f).finish();
         },
     .custom = branching_text("\"cf.cond_br\"(%v0, %v1) [^bb2, ^bb3] <{operandSegmentSizes = "
                              "array<i32: 1, 1, 0>}> : (i1, i32) -> ()")},
    {.name = "a branch",
     .build =
         [] {
           BranchingFunction f;
           // Needs no stated function type, unlike the conditional branches: without operands of
           // its own, the branch is `() -> ()` anyway.
           f.m.b.append(f.f.entry, "cf.br",
                        OpParts().successor(f.second).attribute("a", f.m.b.bool_attribute(false)));
           return std::move(f).finish();
         },
     .custom = branching_text("cf.br ^bb3 {a = false}")},
    {.name = "a branch passing arguments",
     .build =
         [] {
           BranchingFunction f;
           // The i32 argument of `f` matches the one that `^bb2` takes; the argument is written at
           // the label, not as an operand.
           f.m.b.append(f.f.entry, "cf.br",
                        OpParts().successor(f.first, {f.m.b.argument(f.f.entry, 1)}));
           return std::move(f).finish();
         },
     .custom = branching_text("cf.br ^bb2(%v1 : i32)")},
    {.name = "a registered branch that is generic passes its arguments as operands",
     .build =
         [] {
           BranchingFunction f;
           // The location is there to force the generic form. The passed argument then becomes the
           // operand `%v1` with type `(i32) -> ()`, and no segment sizes are written, as there is
           // just one list.
           f.m.b.append(f.f.entry, "cf.br",
                        OpParts()
                            .successor(f.first, {f.m.b.argument(f.f.entry, 1)})
                            .location(f.m.b.location(semantic::LocationValue::Unknown{}, "unknown"))
                            .successor_operands());
           return std::move(f).finish();
         },
     // A location keeps any operation generic.
     .custom = branching_text("\"cf.br\"(%v1) [^bb2] : (i32) -> () loc(unknown)")},
    {.name = "constants of every number form that reads back",
     .build =
         [] {
           // The type after each number's colon is also the constant's result type, so `42:i32`
           // can print as `42 : i32` and read back the same. The wide number already holds blanks
           // around its colon, and the boolean is written without a type.
           return constants({
               {TypeValue::Integer{32}, "i32", AttributeValue::Integer{"42:i32"}},
               {TypeValue::Index{}, "index", AttributeValue::Integer{"-7:index"}},
               {TypeValue::Float{"f32"}, "f32", AttributeValue::Float{"1.5e-3:f32"}},
               {TypeValue::Float{"f16"}, "f16", AttributeValue::Float{"0x3C00:f16"}},
               {TypeValue::Integer{64}, "i64",
                AttributeValue::WideNumber{semantic::SharedBytes("0xFFFF : i64")}},
               {TypeValue::Integer{1}, "i1", AttributeValue::Boolean{true}},
           });
         },
     .custom = "builtin.module {\n  %v0 = arith.constant 42 : i32\n  %v1 = arith.constant -7 : "
               "index\n  %v2 = arith.constant 1.5e-3 : f32\n  %v3 = arith.constant 0x3C00 : f16\n"
               "  %v4 = arith.constant 0xFFFF : i64\n  %v5 = arith.constant true\n}\n"},
    {.name = "constants MLIR would read otherwise are generic: a typed boolean, attributes beside the value",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // Without a type, `true` would read back as an i1, but the result here is i32.
           m.b.append(m.body, "arith.constant",
                      OpParts().results({m.i32}).attribute("value", m.b.bool_attribute(true)));
           // `3:i32` would suit the custom form by itself; the additional attribute `x` is what
           // makes this one generic.
           m.b.append(m.body, "arith.constant",
                      OpParts()
                          .results({m.i32})
                          .attribute("value", m.b.attribute(AttributeValue::Integer{"3:i32"}, "3"))
                          .attribute("x", m.b.bool_attribute(false)));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  %v0 = \"arith.constant\"() {value = true} : () -> i32\n"
               "  %v1 = \"arith.constant\"() {value = 3:i32, x = false} : () -> i32\n}\n"},
    {.name = "constants whose value the form would read back otherwise are generic",
     .build =
         [] {
           // Each of these has a custom text that looks plausible but lowers to something else.
           // `42 : i32`, for instance, reads back as `42:i32`, neither the bare `42` nor `42:i64`.
           // The last number has 40 digits, while the largest 128-bit value has 39.
           return constants({
               // Lowering gives the number the type written after the colon.
               {TypeValue::Integer{32}, "i32", AttributeValue::Integer{"42"}},
               {TypeValue::Integer{32}, "i32", AttributeValue::Integer{"42:i64"}},
               // A wide number keeps its text as lowering writes it.
               {TypeValue::Integer{64}, "i64",
                AttributeValue::WideNumber{semantic::SharedBytes("0xFF:i64")}},
               // A decimal wider than 128 bits may be read as a float.
               {TypeValue::Integer{256}, "i256",
                AttributeValue::WideNumber{semantic::SharedBytes("1234567890123456789012345678901234567890:i256")}},
           });
         },
     .custom = "builtin.module {\n  %v0 = \"arith.constant\"() {value = 42} : () -> i32\n"
               "  %v1 = \"arith.constant\"() {value = 42:i64} : () -> i32\n"
               "  %v2 = \"arith.constant\"() {value = 0xFF:i64} : () -> i64\n"
               "  %v3 = \"arith.constant\"() {value = "
               "1234567890123456789012345678901234567890:i256} : () -> i256\n}\n"},
    {.name = "a return with operands and attributes",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           const Body f = m.function_with_body("f", m.signature({m.i32, m.f32}, {m.i32, m.f32}),
                                               {m.i32, m.f32});
           // Unlike a call, a return writes its attributes before the operands. The types follow
           // in one list after the colon, in operand order.
           m.b.append(f.entry, "func.return",
                      OpParts()
                          .operands({m.b.argument(f.entry, 0), m.b.argument(f.entry, 1)})
                          .attribute("a", m.b.bool_attribute(true)));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func @f(%v0: i32, %v1: f32) -> (i32, f32) {\n"
               "    func.return {a = true} %v0, %v1 : i32, f32\n  }\n}\n"},
    {.name = "inherent attributes held as properties, as MLIR's generic form writes them",
     .build =
         [] {
           ModuleBuilder m;
           const semantic::AttributeId unit =
               m.b.attribute(AttributeValue::Opaque{semantic::SharedBytes("unit")}, "unit");
           // The name is taken from the properties just as from the attributes. The module form
           // has no word for a visibility, so that property is written in the dictionary, ahead of
           // `t.a`.
           m.module(OpParts()
                        .attribute("t.a", m.b.bool_attribute(true))
                        .property("sym_name", m.b.string_attribute("m"))
                        .property("sym_visibility", m.b.string_attribute("nested")));
           // Only `t.x` is an ordinary attribute here. The four properties give the same custom
           // text as attributes of those names would: the word `private`, the name, the signature
           // and the trailing `no_inline`.
           const OperationId f = m.b.append(
               m.body, "func.func",
               OpParts()
                   .attribute("t.x", m.b.bool_attribute(false))
                   .property("function_type",
                             m.b.type_attribute(m.signature({m.i32}, {m.i32})))
                   .property("no_inline", unit)
                   .property("sym_name", m.b.string_attribute("f"))
                   .property("sym_visibility", m.b.string_attribute("private"))
                   .regions(1));
           // The body is added by hand because function_with_body stores the signature and the
           // name as attributes, not as properties.
           const BlockId entry = m.b.add_block(m.b.region(f), {m.i32});
           m.b.append(entry, "func.return", OpParts().operands({m.b.argument(entry)}));
           // Holds the signature as a property and the name as an attribute. Mixing the two is
           // still custom, as long as each is stated once.
           m.b.append(m.body, "func.func",
                      OpParts()
                          .property("function_type", m.b.type_attribute(m.no_signature()))
                          .attribute("sym_name", m.b.string_attribute("d"))
                          .regions(1));
           return std::move(m).finish();
         },
     .custom = "builtin.module @m attributes {sym_visibility = \"nested\", t.a = true} {\n"
               "  func.func private @f(%v0: i32) -> i32 attributes {t.x = false, no_inline} {\n"
               "    func.return %v0 : i32\n  }\n  func.func @d()\n}\n"},
    {.name = "an inherent attribute stated twice, or a property of another name, is generic",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           // The name is present as attribute and as property. Although both say `"d"`, a single
           // `@d` could not bring back the two entries.
           m.b.append(m.body, "func.func",
                      OpParts()
                          .attribute("function_type", m.b.type_attribute(m.no_signature()))
                          .attribute("sym_name", m.b.string_attribute("d"))
                          .property("sym_name", m.b.string_attribute("d"))
                          .regions(1));
           // The signature and the name would suit the form, but `t.p` is not one of the
           // properties it knows. Written among the attributes, it would read back as an
           // attribute.
           m.b.append(m.body, "func.func",
                      OpParts()
                          .property("function_type", m.b.type_attribute(m.no_signature()))
                          .property("sym_name", m.b.string_attribute("e"))
                          .property("t.p", m.b.bool_attribute(true))
                          .regions(1));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n"
               "  \"func.func\"() <{sym_name = \"d\"}> ({}) {function_type = () -> (), "
               "sym_name = \"d\"} : () -> ()\n"
               "  \"func.func\"() <{function_type = () -> (), sym_name = \"e\", t.p = true}> "
               "({}) : () -> ()\n}\n"},
    {.name = "a bare return followed by an operation with results is generic: it would take them",
     .build =
         [] {
           ModuleBuilder m;
           m.module();
           const Body f = m.function_with_body("f", m.signature({}, {}), {});
           // Line breaks do not end an operand list, so a bare `func.return` would go on to read
           // `%v0, %v1` from the next line as its operands. The generic form closes its list with
           // `()`.
           m.b.append(f.entry, "func.return");
           m.b.append(f.entry, "x.y", OpParts().results({m.i32, m.i32}));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func @f() {\n    \"func.return\"() : () -> ()\n"
               "    %v0, %v1 = \"x.y\"() : () -> (i32, i32)\n  }\n}\n"},
    {.name = "a type spelled by an alias prints what the alias names",
     .build =
         [] {
           ModuleBuilder m;
           // The value is a 64-bit integer and only the spelling is an alias. The printed text
           // contains no alias definitions, so `!t` would name nothing in it.
           const TypeId aliased = m.b.type(TypeValue::Integer{64}, "!t");
           m.module();
           const Body f =
               m.function_with_body("f", m.signature({aliased}, {aliased}), {aliased});
           m.b.append(f.entry, "func.return", OpParts().operands({m.b.argument(f.entry)}));
           return std::move(m).finish();
         },
     .custom = "builtin.module {\n  func.func @f(%v0: i64) -> i64 {\n    func.return %v0 : i64\n"
               "  }\n}\n"},
    {.name = "attributes spelled by an alias print what the alias names",
     .build =
         [] {
           ModuleBuilder m;
           // One attribute shared by the module and the function; both have to print `true`, not
           // `#flag`.
           const semantic::AttributeId flag =
               m.b.attribute(AttributeValue::Boolean{true}, "#flag");
           const TypeId aliased = m.b.type(TypeValue::Integer{32}, "!i");
           m.module(OpParts().attribute("t.a", flag));
           m.function("d", m.no_signature(), OpParts().attribute("b", flag));
           // Alias spellings on the value and on the result type together. The form is still
           // chosen by the values, `3:i32` against a 32-bit integer, and so it stays custom.
           m.b.append(m.body, "arith.constant",
                      OpParts().results({aliased}).attribute(
                          "value", m.b.attribute(AttributeValue::Integer{"3:i32"}, "#three")));
           return std::move(m).finish();
         },
     .custom = "builtin.module attributes {t.a = true} {\n  func.func @d() attributes {b = true}\n"
               "  %v0 = arith.constant 3 : i32\n}\n"},
    {.name = "a function whose entry block is a branch target is generic",
     .build =
         [] {
           BranchingFunction f;
           // The branch goes back to the entry block, which therefore needs a label. The custom
           // form has no label for it, so the function becomes generic and writes `^bb1`, while
           // the branch inside keeps its custom form.
           f.m.b.append(f.f.entry, "cf.br", OpParts().successor(f.f.entry, {
                                                                    f.m.b.argument(f.f.entry, 0),
                                                                    f.m.b.argument(f.f.entry, 1),
                                                                }));
           return std::move(f).finish();
         },
     .custom = "builtin.module {\n  \"func.func\"() ({\n    ^bb1(%v0 : i1, %v1 : i32):\n"
               "      cf.br ^bb1(%v0, %v1 : i1, i32)\n    ^bb2(%v2 : i32):\n      func.return\n"
               "    ^bb3:\n      func.return\n  }) {function_type = (i1, i32) -> (), sym_name = "
               "\"f\"} : () -> ()\n}\n"},
};

TEST(ProgramPrintingTest, CustomTextsAndTheirFallbacks) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const semantic::Document document = c.build();
    const std::string custom = custom_text(document, dialect::DialectRegistry::baseline());
    EXPECT_EQ(custom, c.custom);
    // An empty string means that the parse reported nothing.
    EXPECT_EQ(registered_parse_findings(custom, dialect::DialectRegistry::baseline()), "");
    // The custom text lowers to what the generic text lowers to.
    const auto from_custom = lower_strictly(custom, dialect::DialectRegistry::baseline());
    const auto from_generic =
        lower_strictly(canonical_text(document), dialect::DialectRegistry::baseline());
    // These two have to be ASSERTs, since the comparison below dereferences both results.
    ASSERT_TRUE(from_custom.has_value());
    ASSERT_TRUE(from_generic.has_value());
    // Compares the two lowered documents with each other and not with the hand-built one, so the
    // question is only whether both texts mean the same.
    EXPECT_TRUE(printer::compare::structurally_eq(*from_custom, *from_generic));
    // Without descriptors there is no custom form.
    EXPECT_EQ(custom_text(document, dialect::DialectRegistry::empty()), canonical_text(document));
  }
}

// A float spelled as an integer literal, which only an edit makes: the
// custom form would read it as an integer, so it is printed generic, where
// lowering refuses it as MLIR does.
TEST(ProgramPrintingTest, AFloatSpelledAsAnIntegerIsGenericAndRefused) {
  // The text has no point, exponent or hexadecimal prefix, unlike `1.5e-3:f32` and `0x3C00:f16`,
  // which the table shows in custom form.
  const semantic::Document document =
      constants({{TypeValue::Float{"f32"}, "f32", AttributeValue::Float{"1:f32"}}});
  const std::string custom = custom_text(document, dialect::DialectRegistry::baseline());
  EXPECT_EQ(custom,
            "builtin.module {\n  %v0 = \"arith.constant\"() {value = 1:f32} : () -> f32\n}\n");
  EXPECT_FALSE(lower_strictly(custom, dialect::DialectRegistry::baseline()).has_value());
}

// The built-in program printer, declining the operation in one slot.
class DecliningOne final : public printer::ProgramPrinter {
 public:
  // The slot is an index into the document's operations, compared below with the index in the
  // request.
  explicit DecliningOne(std::size_t slot) : slot_(slot) {}
  bool print(dialect::AssemblyProgram program, const printer::CustomFormRequest& request,
             std::string& text) const override {
    // The slot is tested first, so for the declined operation the built-in printer is not called
    // at all and `text` stays as it was. Returning false sends the caller to the generic form.
    return request.operation.index.index() != slot_ &&
           printer::builtin_program_printer().print(program, request, text);
  }

 private:
  std::size_t slot_;
};

// Any operation with a location or a property prints in generic form, even
// where its program would print it: the custom forms have no place for
// either.
TEST(ProgramPrintingTest, ALocationOrAPropertyMakesAnyOperationGeneric) {
  const auto& baseline = dialect::DialectRegistry::baseline();
  // Counts the slots that really print custom before the edit. Without the minimum at the end, the
  // loop could pass by comparing generic text with generic text.
  int accepted = 0;
  for (const Case& c : CASES) {
    const semantic::Document original = c.build();
    const std::string before = custom_text(original, baseline);
    // Walks the flat operation list, so functions, calls and branches nested in regions are
    // reached as well as the module.
    for (std::size_t slot = 0; slot < original.operations.size(); ++slot) {
      const auto name = original.string(original.operations[slot].name);
      const dialect::OperationDescriptor* descriptor = baseline.operation(*name);
      // Operations without a descriptor or a program have no custom form to lose.
      if (descriptor == nullptr || !descriptor->program) {
        continue;
      }
      const DecliningOne declining(slot);
      // If declining the slot changes the text, the operation was custom before; if not, it was
      // generic already. Counted once per slot, outside the loop over the two edits.
      accepted += custom_text(original, baseline, declining) != before ? 1 : 0;
      for (const bool located : {true, false}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::string(*name) + " in slot " +
                     std::to_string(slot) + (located ? " with a location" : " with a property"));
        // A new copy for each edit, so that the property is tested without the location.
        semantic::Document changed = original;
        semantic::Operation& record = changed.operations[slot];
        if (located) {
          record.location = *changed.push_location(semantic::LocationValue::Unknown{}, "unknown");
        } else {
          // The document is already finished, so the attribute is interned directly in it, under a
          // newly allocated handle.
          const semantic::AttributeId value = *changed.intern_attribute(
              AttributeValue::Boolean{true}, "true", *changed.handle_identity->allocate());
          // Replaces any properties the operation had, including a signature or a name held there.
          // The edited text is therefore only parsed below, not lowered.
          record.properties = *changed.named_entry_pool.push(
              std::vector<semantic::NamedEntry>{{*changed.intern_string("p"), value}});
        }
        const std::string after = custom_text(changed, baseline);
        // Equality with the declining printer shows that exactly this operation fell back and that
        // the others kept their forms.
        EXPECT_EQ(after, custom_text(changed, baseline, declining));
        // A registered branch writes its segment sizes first.
        EXPECT_NE(after.find(located ? " loc(unknown)" : "p = true}>"), std::string::npos);
        EXPECT_EQ(registered_parse_findings(after, baseline), "");
      }
    }
  }
  // Operations of every program that print custom without either.
  EXPECT_GE(accepted, 20);
}

TEST(ProgramPrintingTest, CompactLayout) {
  const semantic::Document document = calling_module("g");
  std::string text;
  // The `false` selects the compact layout: one blank where the other layout breaks the line and
  // indents, and no newline at the end.
  ASSERT_TRUE(printer::print_with_registry(document, text, false, true,
                                           dialect::DialectRegistry::baseline()));
  EXPECT_EQ(text,
            "builtin.module { func.func @g(%v1: i32) -> i32 { func.return %v1 : i32 } func.func "
            "@f(%v2: i32) -> i32 { %v0 = func.call @g(%v2) : (i32) -> i32 func.return %v0 : i32 "
            "} }");
  // In the compact text `func.return` follows directly on the call's `i32`. Parsing without
  // findings shows that operations need no line break between them.
  EXPECT_EQ(registered_parse_findings(text, dialect::DialectRegistry::baseline()), "");
}

}  // namespace
}  // namespace kavrel::testing
