/*
 * Pairs MLIR texts with the syntax they are written in, and checks that a printed document carries
 * no comment and reads back unchanged. A case's `forms` goes through comment_case_registry to a
 * registry. The caller lowers the case's text under it, then hands the document and the same
 * registry to expect_printed_without_comments. That function starts from the document, not the
 * text, and takes it through printing, parsing and lowering once for each printed form. The only
 * state is two extended registries, built on first use and shared by later calls.
 */
#pragma once
// MLIR texts with `//` comments in every position that MLIR allows white
// space in: inside and after values, between entries and elements, inside
// payloads, shapes, function types and locations, on alias lines, and among
// the clauses of registered custom forms, on the value's own line and the
// next. Each is valid MLIR with and without its comments.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"
#include "support/without_comments.hpp"

namespace kavrel::testing {

// Which syntax a case writes its operations in.
enum class CommentForms {
  // The first enumerator is also the default of CommentCase::forms, so a row that names no forms
  // is read with nothing registered and has to quote its operation names, as in `"t.op"() {...} :
  // () -> ()`.
  Generic,   // generic form only, under the empty registry
  Programs,  // the baseline's built-in assembly programs
  // These texts mix `t.*` operations with `func.func`, `module` and `return`, so their registry
  // has to hold the baseline as well as the entries.
  Shapes,    // operation shapes
  Formats,   // declarative formats
};

// The registry that reads a case's forms: the baseline extended with the
// shapes or formats that the cases name `t.*`.
inline const dialect::DialectRegistry& comment_case_registry(CommentForms forms) {
  // A function-local static is built once, even with concurrent callers, and lives until the
  // program ends, so the returned reference stays valid. Both statics stand before the switch, so
  // the first call builds both, whichever forms it asks for.
  static const dialect::DialectRegistry shapes = [] {
    // Every unquoted `t.*` operation in a Shapes text needs an entry here; `"t.yield"` and
    // `"t.ret"` have none because those texts write them in the generic, quoted form. The order of
    // operands and dictionary differs between shapes: the texts write `t.opt %a {k = 1} : i32` but
    // `t.afo {k = 1} %a : i32`.
    const dialect::ShapeEntry entries[] = {
        {.name = "t.bin", .shape = dialect::OperationShape::BinaryOperands},
        {.name = "t.opt", .shape = dialect::OperationShape::OptionalTypedOperands},
        {.name = "t.afo", .shape = dialect::OperationShape::AttrFirstOptionalTypedOperands},
        {.name = "t.un", .shape = dialect::OperationShape::UnaryOperand},
        {.name = "t.var", .shape = dialect::OperationShape::VariadicOperands},
        {.name = "t.lit", .shape = dialect::OperationShape::LiteralAttribute},
        {.name = "t.oc", .shape = dialect::OperationShape::OperandClauses},
        {.name = "t.rc", .shape = dialect::OperationShape::RegionClauses},
        {.name = "t.fn", .shape = dialect::OperationShape::FuncLike},
        {.name = "t.call", .shape = dialect::OperationShape::CallLike},
    };
    return *dialect::DialectRegistry::baseline().extend_operation_shapes(entries);
  }();
  // Kept apart from the shapes, so a Formats text can use `t.cast` and `t.sel` but not, say,
  // `t.bin`, and a name added to one group cannot clash with the other.
  static const dialect::DialectRegistry formats = [] {
    // In `t.cast %a : i32 to i64` the operand's type is i32 and the result's i64. In `t.sel %c,
    // %a, %a : i1, i32` the first type belongs to operand 0 alone, and the one after the comma is
    // shared by operands 1 and 2 and the result, so the result is i32 too. The cases put comments
    // between these parts, where the format's literals and types are matched.
    const dialect::FormatEntry entries[] = {
        {.name = "t.cast", .format = "$operands attr-dict `:` type($operands) `to` type($results)"},
        {.name = "t.sel",
         .format = "$operands[0] `,` $operands[1] `,` $operands[2] attr-dict `:` "
                   "type($operands[0]) `,` type($operands[1], $operands[2], $results)"},
    };
    return *dialect::DialectRegistry::baseline().extend_operation_formats(entries);
  }();
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when CommentForms grows.
  switch (forms) {
    case CommentForms::Generic:
      return dialect::DialectRegistry::empty();
    case CommentForms::Programs:
      return dialect::DialectRegistry::baseline();
    case CommentForms::Shapes:
      return shapes;
    case CommentForms::Formats:
      return formats;
  }
  // Reached only for a value that names no enumerator; it gives every path a return value.
  return dialect::DialectRegistry::empty();
}

// An aggregate, which lets the table use designated initializers. C++ requires those in
// declaration order, so reordering the members breaks the rows that set `forms` between `name` and
// `text`.
struct CommentCase {
  // Free text with blanks and commas: good for a trace message, but not usable as it stands as a
  // GoogleTest parameter name, which allows only letters, digits and underscores.
  const char* name;
  CommentForms forms = CommentForms::Generic;
  std::string_view text;
};

// A `//` comment runs to the end of its line, so each one needs a `\n` in the string before the
// next token: in `{a = 5 // note\n}` the brace would otherwise belong to the comment. Many
// comments imitate syntax on purpose: in `t.un %a : i32 // c: i8` a reader that fails to skip the
// comment could take i8 for a type. Slashes in `"a//b"` are part of the value, and in `"c\"//"`
// the escaped quote does not end the string.
inline constexpr CommentCase COMMENT_CASES[] = {
    // Dictionaries.
    {.name = "after a value", .text = "\"t.op\"() {a = 5 // note\n} : () -> ()\n"},
    {.name = "after the last entry, on the next line",
     .text = "\"t.op\"() {\n a = \"foo\"\n // note\n} : () -> ()\n"},
    {.name = "between entries, after the comma",
     .text = "\"t.op\"() {a = 1, // c\n b = 2} : () -> ()\n"},
    {.name = "between entries, before the comma",
     .text = "\"t.op\"() {a = 1 // c\n , b = 2} : () -> ()\n"},
    {.name = "between a key and its equal sign",
     .text = "\"t.op\"() {a // c = 9\n = 1, unit // c\n} : () -> ()\n"},
    {.name = "after typed numbers, booleans and strings",
     .text = "\"t.op\"() {a = 1.5 // c\n : f32, b = -3 // c\n , c = true // c\n , "
             "d = \"s\" : // c\n i32, e = 0x12345678901234567890 // c\n : i128} : () -> ()\n"},
    {.name = "in a nested dictionary and in properties",
     .text = "\"t.op\"() <{p = {b = 1 // c\n}}> {a = {b = 2 // c: i8\n}} : () -> ()\n"},
    {.name = "after a symbol reference",
     .text = "\"t.op\"() {a = @a // c\n::@b, b = @s // c: x\n} : () -> ()\n"},
    {.name = "slashes inside strings stay",
     .text = "\"t.op\"() {a = \"a//b\" // c\n, b = \"c\\\"//\" // d\n} : () -> ()\n"},
    // Arrays and payloads.
    {.name = "inside arrays",
     .text = "\"t.op\"() {a = [1, // c\n 2], b = [1 // c\n , 2], c = [ // c\n 3], "
             "d = [[1, // c\n 2], // c\n [3]] // c\n} : () -> ()\n"},
    {.name = "inside a dense array",
     .text = "\"t.op\"() {a = array<i32: 1, // c\n 2>} : () -> ()\n"},
    {.name = "inside a dense payload",
     .text = "\"t.op\"() {a = dense<[1, // c\n 2]> : tensor<2xi32>} : () -> ()\n"},
    {.name = "between a payload and its type",
     .text = "\"t.op\"() {a = dense<[1, 2]> // c\n : tensor<2xi32>, b = dense<[1, 2]> : // c\n "
             "tensor<2xi32>, c = dense_resource<blob> // c: i8\n : tensor<2xi32>} : () -> ()\n"},
    {.name = "inside a sparse payload",
     .text = "\"t.op\"() {a = sparse<[[0]], // c\n [1]> : tensor<2xi32>} : () -> ()\n"},
    // A dialect body is the dialect's own text, `//` included: only the
    // comments around it are white space.
    {.name = "around dialect attributes and types",
     .text = "\"t.op\"() {a = #foo<a // c\n b> // c\n, c = !foo<x // y\n z> // y\n} : () -> ()\n"},
    // Types.
    {.name = "inside shapes",
     .text = "\"t.op\"() {a = tensor<2x // c\n i32>, b = tensor<2 // c\n x i32>, "
             "c = vector<4x // c\n f32>, d = tensor<*x // c\n f32>, e = vector<[4] // c\n x f32>, "
             "f = memref<4x // c\n f32, // c\n 1>} : () -> ()\n"},
    {.name = "inside memref layouts",
     .text = "\"t.op\"() {a = memref<4xf32, strided<[1], // c\n offset: 0>>, "
             "b = memref<4xf32, affine_map<(d0) -> (d0 // c\n )>>} : () -> ()\n"},
    {.name = "inside tuples and type attributes",
     .text = "\"t.op\"() {a = tuple<i32, // c\n f32>, b = type<i32 // c\n>} : () -> ()\n"},
    {.name = "inside function types",
     .text = "\"t.op\"() {a = () -> ( // c\n i32), b = (i32, // c\n f32) -> (i32 // c\n )} : "
             "() -> ()\n"},
    {.name = "inside an operation's function type and operand list",
     .text = "%0:2 = \"t.a\"() : () -> (i32, // c: f32\n i32)\n\"t.b\"(%0#0, // c\n %0#1) : "
             "(i32, // c\n i32) -> ()\n"},
    {.name = "a trailing comment with a colon after the function type",
     .text = "%0 = \"t.a\"() : () -> i32 // c: x\n%1 = \"t.b\"() : () -> i32\n// c: f32\n"},
    {.name = "inside affine maps and sets",
     .text = "\"t.op\"() {a = affine_map<(d0) -> ( // c\n d0)>, b = affine_set<(d0) : ( // c\n "
             "d0 >= 0)>} : () -> ()\n"},
    // Locations.
    {.name = "inside locations",
     .text = "\"t.a\"() : () -> () loc(\"a\" // c\n)\n\"t.b\"() : () -> () loc(fused[ // c\n "
             "\"a\", \"b\"])\n\"t.c\"() : () -> () loc(callsite(\"a\" // c\n at \"b\"))\n"
             "\"t.d\"() : () -> () loc(\"f.mlir\":1 // c\n:2)\n"},
    {.name = "before a trailing location", .text = "\"t.op\"() : () -> () // c\n loc(\"a\")\n"},
    // Blocks and regions.
    {.name = "in block argument lists and successors",
     .text = "\"t.op\"() ({ // c\n^bb0(%a: i32 // c\n, %b: f32 loc(\"x\") // c\n):\n"
             "  \"t.br\"() [^bb1] // c\n  : () -> ()\n^bb1: // c\n  \"t.end\"() : () -> ()\n}) : "
             "() -> ()\n"},
    {.name = "between a result list and its equal sign",
     .text = "%a:2 // c\n = \"t.x\"() : () -> (i32, i32)\n"},
    // Alias lines.
    {.name = "after alias values, on their line and the next",
     .text = "#a = 5 // note\n#b = \"s\" // x\n#c = \"t\"\n// x\n!t = i32 // c\n"
             "!u = tensor<2x // c\n i32>\n#l = loc(\"a\") // c: x\n"
             "\"t.op\"() {a = #a, b = #b, c = #c, t = !t, u = !u} : () -> () loc(#l // c\n)\n"},
    {.name = "a keyword as a dictionary key",
     .text = "\"t.fn\"() {dense = dense<[1, 2]> : tensor<2xi32>, x = 1 // c\n} : () -> ()\n"},
    // Built-in assembly programs.
    {.name = "a trailing comment with a colon after a typed operation",
     .forms = CommentForms::Programs,
     .text = "func.func @f(%a: i32) -> i32 {\n  %r = arith.addi %a, %a : i32 // note: x\n"
             "  %s = arith.addi %r, %r : i32\n  // note: x\n  return %s : i32\n}\n"},
    {.name = "a constant followed by a check line",
     .forms = CommentForms::Programs,
     .text = "func.func @f() -> i1 {\n  %t = arith.constant true\n"
             "  // CHECK: arith.constant 1 : i32\n  return %t : i1\n}\n"},
    {.name = "inside a constant and its type",
     .forms = CommentForms::Programs,
     .text = "func.func @f() -> (i32, f32) {\n  %t = arith.constant 5 // c: i64\n  : i32\n"
             "  %u = arith.constant -1.5 : // c: i8\n   f32\n  return %t, %u : i32, f32\n}\n"},
    {.name = "inside a function signature and result list",
     .forms = CommentForms::Programs,
     .text = "func.func @f(%a: i32, // first: i8\n             %b: i32) // c: x\n"
             "    -> (i32, // r: i8\n        i32) attributes { // c: i8\n  a = 1 // c\n} {\n"
             "  return %a, %b : i32, i32\n}\n"},
    {.name = "inside a call",
     .forms = CommentForms::Programs,
     .text =
         "module {\n  func.func @f(%a: i32) -> i32 {\n    %0 = func.call @f(%a) // c: (i8) -> i8\n"
         "      : (i32) -> i32\n    return %0 : i32\n  }\n}\n"},
    {.name = "inside branches",
     .forms = CommentForms::Programs,
     .text = "func.func @f(%a: i1, %b: i32) -> i32 {\n  cf.cond_br %a, ^bb1(%b : i32), // c: x\n"
             "     ^bb2 // c\n^bb1(%x: i32 // c\n):\n  cf.br ^bb2 // c: i8\n^bb2:\n"
             "  return %b : i32\n}\n"},
    {.name = "inside a module",
     .forms = CommentForms::Programs,
     .text = "module attributes { // c\n  t.a = 1 // c\n} { // c: x\n  func.func @f() { // c\n"
             "    return // c: i32\n  }\n} // c\n"},
    // Operation shapes.
    {.name = "binary and unary operands",
     .forms = CommentForms::Shapes,
     .text = "func.func @f(%a: i32, %b: i32) {\n  %0 = t.bin %a, %b : i32 // c: i8\n"
             "  %1 = t.bin %a, // c: i8\n    %b : i32\n  %2 = t.un %a : i32 // c: i8\n"
             "  return\n}\n"},
    {.name = "optional typed operands",
     .forms = CommentForms::Shapes,
     .text = "func.func @f(%a: i32) {\n  t.opt %a {k = 1 // c: i8\n  } : i32 // c: i64\n"
             "  t.opt // c\n  t.afo {k = 1} // c: x\n    %a : i32\n  return\n}\n"},
    {.name = "variadic operands",
     .forms = CommentForms::Shapes,
     .text = "func.func @f(%a: i32) {\n  %0 = t.var %a, // c\n   %a : i32 // c: i8\n  return\n}\n"},
    {.name = "literal attributes",
     .forms = CommentForms::Shapes,
     .text = "func.func @f() {\n  %0 = t.lit [1, // c\n   2] : !t.v // c: i8\n"
             "  %1 = t.lit dense<[1, // c: i8\n   2]> : tensor<2xi32> // c\n  return\n}\n"},
    {.name = "operand and region clauses",
     .forms = CommentForms::Shapes,
     .text = "func.func @f(%a: i32) {\n  %0 = t.oc %a dims = [0 // c\n  ] : (i32) -> i32 // c: i8\n"
             "  %1 = t.rc %a : (i32) -> i32 { // c: i8\n    \"t.yield\"() : () -> ()\n  } // c\n"
             "  return\n}\n"},
    {.name = "function-like and call-like",
     .forms = CommentForms::Shapes,
     .text = "module {\n  t.fn @g(%a: i32 // c: i8\n    ) -> ( // c\n    i32) {\n"
             "    \"t.ret\"(%a) : (i32) -> ()\n  }\n  func.func @f(%a: i32) {\n"
             "    %0 = t.call @g(%a) // c: (i8) -> i8\n      : (i32) -> i32\n    return\n  }\n}\n"},
    // Declarative formats.
    {.name = "a conversion format",
     .forms = CommentForms::Formats,
     .text = "func.func @f(%a: i32) {\n  %0 = t.cast %a // c: i8\n   : i32 to // c\n"
             "   i64 // c: f32\n  return\n}\n"},
    {.name = "a format of typed operand groups",
     .forms = CommentForms::Formats,
     .text = "func.func @f(%c: i1, %a: i32) {\n  %0 = t.sel %c, // c: x\n   %a, %a : i1, // c\n"
             "   i32 // c: f32\n  return\n}\n"},
};

// Prints `document` in canonical and custom form under `registry` and
// checks that neither text holds a comment and that each lowers strictly
// into a document structurally equal to it.
inline void expect_printed_without_comments(const semantic::Document& document,
                                            const dialect::DialectRegistry& registry,
                                            bool multiline) {
  for (const bool custom : {false, true}) {
    // Names the form in each failure reported until the pass ends, since the assertions are the
    // same for both.
    SCOPED_TRACE(custom ? "custom" : "canonical");
    // Declared inside the loop, so the second form starts from an empty string and cannot pick up
    // the first one's text.
    std::string printed;
    // A failed ASSERT returns from this function only: the remaining form is not tried, but the
    // caller goes on.
    ASSERT_TRUE(printer::print_with_registry(document, printed, multiline, custom, registry));
    // EXPECT lets the pass continue, so a stray comment and a failed read-back are both reported.
    // A plain search for `//` would not do here, because a printed string such as `"a//b"` rightly
    // keeps its slashes.
    EXPECT_FALSE(holds_comment(printed)) << printed;
    // The text must be read under the registry that printed it: a custom form such as `t.bin %a,
    // %b : i32` means nothing to a registry without that entry.
    const auto parsed = parse_input(printed, registry);
    ASSERT_TRUE(parsed.has_value());
    const auto again = semantic::lowering::lower_with_registry(
        *parsed, false, semantic::RetentionMode::Semantic, registry);
    // A failed lowering shows as an empty document, so this has to hold before the dereference
    // below.
    ASSERT_TRUE(again.document.has_value()) << printed;
    // Catches what the comment check cannot: if printing `{a = 1, b = 2}` dropped `b`, the text
    // would hold no comment but the documents would differ. The reference is `document`, not the
    // case's text, so an error made when the caller first lowered that text does not show here.
    EXPECT_TRUE(printer::compare::structurally_eq(document, *again.document)) << printed;
  }
}

}  // namespace kavrel::testing
