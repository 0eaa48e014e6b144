// Attribute values, dictionaries, numbers, payloads, dense arrays,
// symbol references, opaque attributes and locations.

#include <gtest/gtest.h>

#include <string>

#include "grammar_case_support.hpp"

namespace kavrel::parser::testing {
namespace {

// Checks how attribute text is turned into syntax trees, diagnostics and recovery points, mostly
// through tables of literal cases. A case pairs source text with the expected tree, where `!`
// marks a faulty node, and with the expected findings, written as a kind, sometimes a detail in
// parentheses, and the source text they point at. The first tables go through check_grammar_case.
// The later ones call a single parser method through check_direct_case and also pin how much text
// it took. The last two tests parse whole inputs and compare byte offsets and node counts at the
// delimiter depth limit.
const GrammarCase DICTIONARY_CASES[] = {
    {.name = "empty dictionary",
     .wrap = Wrap::Operation,
     .text = "{}",
     .tree = "AttributeDict FunctionType"},
    {.name = "unit entry",
     .wrap = Wrap::Operation,
     .text = "{a}",
     .tree = "AttributeDict(Attribute) FunctionType"},
    {.name = "string and type-word keys",
     .wrap = Wrap::Operation,
     .text = "{a, \"b\" = 1, i32 = unit}",
     .tree = "AttributeDict(Attribute Attribute(IntegerAttribute) Attribute(AttributeAlias)) "
             "FunctionType"},
    {.name = "keyword words are keys",
     .wrap = Wrap::Operation,
     .text = "{tensor = 1, mod, loc = 2}",
     .tree = "AttributeDict(Attribute(IntegerAttribute) Attribute Attribute(IntegerAttribute)) "
             "FunctionType"},
    {.name = "payload and type keywords are keys",
     .wrap = Wrap::Operation,
     .text = "{dense = dense<[1, 2]> : tensor<2xi32>, sparse, dense_resource = 1, complex = 2}",
     .tree = "AttributeDict(Attribute(DenseElementsAttribute(TensorType(ShapedDimension "
             "IntegerType))) Attribute Attribute(IntegerAttribute) Attribute(IntegerAttribute)) "
             "FunctionType"},
    {.name = "a dimension separator word is a key",
     .wrap = Wrap::Operation,
     .text = "{a = [1], x = 2, x}",
     .tree = "AttributeDict(Attribute(ArrayAttribute(IntegerAttribute)) "
             "Attribute(IntegerAttribute) Attribute) FunctionType"},
    {.name = "missing value",
     .wrap = Wrap::Operation,
     .text = "{a = }",
     .tree = "AttributeDict!(Attribute!) FunctionType",
     .diagnostics = "Syntax'}'"},
    {.name = "missing equal sign still reads the value",
     .wrap = Wrap::Operation,
     .text = "{a 1}",
     .tree = "AttributeDict!(Attribute!(IntegerAttribute)) FunctionType",
     .diagnostics = "Syntax'1'"},
    {.name = "missing separator",
     .wrap = Wrap::Operation,
     .text = "{a = 1 b = 2}",
     .tree = "AttributeDict!(Attribute(IntegerAttribute) Attribute(IntegerAttribute)) "
             "FunctionType",
     .diagnostics = "Syntax'b'"},
    {.name = "nested dictionary attribute",
     .wrap = Wrap::Operation,
     .text = "{a = {b = [1], c}}",
     .tree = "AttributeDict(Attribute(DictionaryAttribute(Attribute(ArrayAttribute("
             "IntegerAttribute)) Attribute))) FunctionType"},
    {.name = "array closed by a brace",
     .wrap = Wrap::Operation,
     .text = "{x = [1, 2}",
     .tree = "AttributeDict!(Attribute!(ArrayAttribute!(IntegerAttribute IntegerAttribute))) "
             "FunctionType",
     .diagnostics = "Syntax'}' Syntax'}'"},
    {.name = "unterminated payload stops before the brace",
     .wrap = Wrap::Operation,
     .text = "{x = dense<1 }",
     .tree = "AttributeDict!(Attribute!(DenseElementsAttribute!)) FunctionType",
     .diagnostics = "Syntax'}' Syntax'}'"},
};

// Every case keeps an unmarked FunctionType after the dictionary, the faulty ones too, so an error
// inside the braces must not spill into the rest of the operation. A missing comma marks only the
// dictionary, while a missing `=` or value also marks the entry. For `{x = dense<1 }` the payload
// gives up in front of `}` and leaves the brace to the dictionary. The key `x` occurs twice in one
// case without a finding, so duplicates are not a matter for the grammar.
TEST(AttributeGrammar, Dictionaries) {
  for (const auto& c : DICTIONARY_CASES) {
    check_grammar_case(c);
  }
}

// These cases leave out wrap, so their trees start at the attribute itself. Small differences in
// the text choose the node: `#alias` is an AttributeAlias, `#foo.bar<...>` an OpaqueAttribute with
// a body, and `#a <1>` an OpaqueAttribute without one, because the blank detaches the angle
// bracket. A type after a dialect attribute adds an outer OpaqueAttribute that holds both the
// attribute and the type. Types are accepted as values and become a TypeAttribute, but
// `complex<f32>` is refused.
const GrammarCase VALUE_CASES[] = {
    {.name = "string", .text = "\"s\"", .tree = "StringAttribute"},
    {.name = "typed string", .text = "\"s\" : i32", .tree = "StringAttribute(IntegerType)"},
    {.name = "typed string without a type",
     .text = "\"s\" : 7",
     .tree = "StringAttribute!",
     .diagnostics = "Syntax'7' Syntax'7'"},
    {.name = "unit", .text = "unit", .tree = "AttributeAlias"},
    {.name = "true", .text = "true", .tree = "BooleanAttribute"},
    {.name = "false", .text = "false", .tree = "BooleanAttribute"},
    {.name = "unknown bare word", .text = "foo", .tree = "Error!", .diagnostics = "Syntax'foo'"},
    {.name = "type keyword form", .text = "type<i32>", .tree = "TypeAttribute(IntegerType)"},
    {.name = "type keyword form of a function type",
     .text = "type<(i32) -> ()>",
     .tree = "TypeAttribute(FunctionType(IntegerType))"},
    {.name = "type keyword form without a type",
     .text = "type<7>",
     .tree = "TypeAttribute!",
     .diagnostics = "Syntax'7' Syntax'7'"},
    {.name = "type as attribute", .text = "i32", .tree = "TypeAttribute(IntegerType)"},
    {.name = "shaped type as attribute",
     .text = "tensor<2xf32>",
     .tree = "TypeAttribute(TensorType(ShapedDimension FloatType))"},
    {.name = "dialect type as attribute",
     .text = "!foo.bar<\"x\">",
     .tree = "TypeAttribute(OpaqueType(OpaqueTypeBody))"},
    {.name = "affine map as attribute",
     .text = "affine_map<(d0) -> (d0)>",
     .tree = "TypeAttribute(AffineMap(AffineExpression))"},
    {.name = "complex is no attribute",
     .text = "complex<f32>",
     .tree = "Error!",
     .diagnostics = "Syntax'complex' Syntax'<'"},
    {.name = "function type as attribute",
     .text = "(i32) -> i32",
     .tree = "TypeAttribute(FunctionType(IntegerType IntegerType))"},
    {.name = "alias", .text = "#alias", .tree = "AttributeAlias"},
    {.name = "opaque attribute",
     .text = "#foo.bar<\"x\", [1]>",
     .tree = "OpaqueAttribute(OpaqueAttributeBody)"},
    {.name = "opaque body must touch the name", .text = "#a <1>", .tree = "OpaqueAttribute"},
    {.name = "dialect attribute without a body",
     .text = "#ml_program.extern",
     .tree = "AttributeAlias"},
    {.name = "dialect attribute without a body and its type",
     .text = "#ml_program.extern : i32",
     .tree = "OpaqueAttribute(AttributeAlias IntegerType)"},
    {.name = "opaque attribute and its type",
     .text = "#foo<\"x\"> : tensor<2xi8>",
     .tree = "OpaqueAttribute(OpaqueAttribute(OpaqueAttributeBody) TensorType(ShapedDimension IntegerType))"},
    {.name = "type after a dialect attribute that is no type",
     .text = "#foo.bar : 12",
     .tree = "OpaqueAttribute!(AttributeAlias)",
     .diagnostics = "Syntax'12' Syntax'12'"},
    {.name = "array with trailing comma",
     .text = "[1, 2,]",
     .tree = "ArrayAttribute(IntegerAttribute IntegerAttribute)"},
    {.name = "empty array", .text = "[]", .tree = "ArrayAttribute"},
    {.name = "array missing a comma",
     .text = "[1 2]",
     .tree = "ArrayAttribute!(IntegerAttribute IntegerAttribute)",
     .diagnostics = "Syntax'2'"},
    {.name = "dictionary attribute",
     .text = "{a = 1}",
     .tree = "DictionaryAttribute(Attribute(IntegerAttribute))"},
    {.name = "dictionary past the delimiter depth",
     .text = "[{a = [1]}, 2]",
     .tree = "ArrayAttribute!(DictionaryAttribute! IntegerAttribute)",
     .diagnostics = "DepthLimit'{'",
     .limits = {.max_delimiter_depth = 1}},
    {.name = "symbol reference", .text = "@a", .tree = "SymbolReference"},
    {.name = "nested symbol reference", .text = "@a::@b::@\"c d\"", .tree = "SymbolReference"},
    {.name = "single colon in a symbol reference",
     .text = "@a:@b",
     .tree = "SymbolReference!",
     .diagnostics = "Syntax'@b'"},
    {.name = "symbol reference followed by a type",
     .text = "@a : i32",
     .tree = "SymbolReference!",
     .diagnostics = "Syntax' ' Syntax' '"},
    {.name = "location", .text = "loc(unknown)", .tree = "LocationAttribute(UnknownLocation)"},
};

// The depth case shows what a refusal costs. With a limit of 1, the outer `[` of `[{a = [1]}, 2]`
// takes the only level, so `{` gets the single DepthLimit and its group is passed without building
// entries. The array then goes on and still reads `2` as an IntegerAttribute. Where a type is
// expected and `7` stands there, two findings at the same token are the expected result, so the
// duplicates in the table are intended.
TEST(AttributeGrammar, Values) {
  for (const auto& c : VALUE_CASES) {
    check_grammar_case(c);
  }
}

// The node kind depends on the literal and on the type after it: `-1 : f32` becomes a
// FloatAttribute, but `1 : tensor<f32>` stays an IntegerAttribute, since only a float type itself
// changes the kind. WideNumber has two sources. A hexadecimal literal of 17 digits, here 2 to the
// power of 64, gets it without a fault, whereas a literal longer than max_numeric_literal_bytes
// gets it with a fault and a finding.
const GrammarCase NUMERIC_CASES[] = {
    {.name = "integer", .text = "42", .tree = "IntegerAttribute"},
    {.name = "negative float", .text = "-1.5", .tree = "FloatAttribute"},
    {.name = "typed integer", .text = "1 : i64", .tree = "IntegerAttribute(IntegerType)"},
    {.name = "integer with a float type is a float",
     .text = "-1 : f32",
     .tree = "FloatAttribute(FloatType)"},
    {.name = "integer with a tensor type stays an integer",
     .text = "1 : tensor<f32>",
     .tree = "IntegerAttribute(TensorType(FloatType))"},
    // MLIR reads a `-` as a token of its own; white space and comments may
    // follow it. A `+` must touch its literal.
    {.name = "blank after the minus", .text = "- 1", .tree = "IntegerAttribute"},
    {.name = "comment after the minus",
     .text = "- // c\n 1.5 : f32",
     .tree = "FloatAttribute(FloatType)"},
    {.name = "blank after the plus",
     .text = "+ 1",
     .tree = "IntegerAttribute!",
     .diagnostics = "Syntax' '"},
    {.name = "typed number without a type",
     .text = "1 : 7",
     .tree = "IntegerAttribute!",
     .diagnostics = "Syntax'7' Syntax'7'"},
    {.name = "hexadecimal integer", .text = "0xf32", .tree = "IntegerAttribute"},
    {.name = "hexadecimal typed integer",
     .text = "0xff : i8",
     .tree = "IntegerAttribute(IntegerType)"},
    {.name = "hexadecimal of 17 digits", .text = "0x10000000000000000", .tree = "WideNumber"},
    {.name = "literal at the numeric limit",
     .text = "-123 : i32",
     .tree = "IntegerAttribute(IntegerType)",
     .limits = {.max_numeric_literal_bytes = 3}},
    {.name = "literal past the numeric limit",
     .text = "1234",
     .tree = "WideNumber!",
     .diagnostics = "Syntax(NumericLiteralBytes)'1234'",
     .limits = {.max_numeric_literal_bytes = 3}},
    {.name = "float past the numeric limit",
     .text = "1.25 : f32",
     .tree = "WideNumber!(FloatType)",
     .diagnostics = "Syntax(NumericLiteralBytes)'1.25'",
     .limits = {.max_numeric_literal_bytes = 3}},
};

// The sign is not counted against the literal limit: with a limit of 3, `-123` passes because its
// digits fill exactly three bytes, and `1234` is refused with four. The dot does count, so `1.25`
// is also four bytes long. A type behind a refused literal is still read, which is why the
// FloatType remains under the faulty WideNumber.
TEST(AttributeGrammar, Numbers) {
  for (const auto& c : NUMERIC_CASES) {
    check_grammar_case(c);
  }
}

// Payload contents stay tokens of the elements node, so the trees list only the type after the
// colon. Brackets inside must still balance: in `dense<(1]>)>` the `]` and the first `>` do not
// match the open parenthesis and are reported, then `)` closes it and the last `>` ends the
// payload. A `>` inside a string does not close anything, as the opaque body with `"d>"` shows. A
// missing type is a finding of its own, reported at the end of input for `dense<1>`.
const GrammarCase PAYLOAD_CASES[] = {
    {.name = "nested dense payload",
     .text = "dense<[1, [2]]> : tensor<2xi32>",
     .tree = "DenseElementsAttribute(TensorType(ShapedDimension IntegerType))"},
    {.name = "dense without type",
     .text = "dense<1>",
     .tree = "DenseElementsAttribute!",
     .diagnostics = "Syntax''"},
    {.name = "unbalanced payload at the end of input",
     .text = "dense<{>",
     .tree = "DenseElementsAttribute!",
     .diagnostics = "Syntax'>' Syntax'' Syntax''"},
    {.name = "dense without its angle bracket",
     .text = "dense 1> : i32",
     .tree = "DenseElementsAttribute!(IntegerType)",
     .diagnostics = "Syntax' '"},
    {.name = "hexadecimal payload",
     .text = "dense<0xf32A> : tensor<2xi8>",
     .tree = "DenseElementsAttribute(TensorType(ShapedDimension IntegerType))"},
    {.name = "sparse payload",
     .text = "sparse<[[0, 1]], [5]> : tensor<2x2xi32>",
     .tree = "SparseElementsAttribute(TensorType(ShapedDimension ShapedDimension IntegerType))"},
    {.name = "resource payload",
     .text = "dense_resource<blob1> : tensor<4xf32>",
     .tree = "DenseResourceElementsAttribute(TensorType(ShapedDimension FloatType))"},
    {.name = "mismatched closer inside a payload",
     .text = "dense<(1]>)> : i32",
     .tree = "DenseElementsAttribute!(IntegerType)",
     .diagnostics = "Syntax']' Syntax'>'"},
    {.name = "payload at the payload limit",
     .text = "dense<\"ab\"> : tensor<i8>",
     .tree = "DenseElementsAttribute(TensorType(IntegerType))",
     .limits = {.max_payload_bytes = 4}},
    {.name = "payload one byte past the payload limit",
     .text = "dense<\"abc\"> : tensor<i8>",
     .tree = "DenseElementsAttribute!(TensorType(IntegerType))",
     .diagnostics = "Syntax(PayloadBytes)'\"abc\"'",
     .limits = {.max_payload_bytes = 4}},
    {.name = "payload past the payload limit",
     .text = "dense<\"abcdef\"> : tensor<i8>",
     .tree = "DenseElementsAttribute!(TensorType(IntegerType))",
     .diagnostics = "Syntax(PayloadBytes)'\"abcdef\"'",
     .limits = {.max_payload_bytes = 4}},
    {.name = "a payload past the payload limit is reported at its first token past it",
     .text = "dense<1, 2, 3, 4, [5, 6]> : tensor<6xi8>",
     .tree = "DenseElementsAttribute!(TensorType(ShapedDimension IntegerType))",
     .diagnostics = "Syntax(PayloadBytes)'3'",
     .limits = {.max_payload_bytes = 6}},
    {.name = "a sparse payload past the payload limit is reported once",
     .text = "sparse<[[0], [1], [2]], [7, 8, 9]> : tensor<3xi8>",
     .tree = "SparseElementsAttribute!(TensorType(ShapedDimension IntegerType))",
     .diagnostics = "Syntax(PayloadBytes)'0'",
     .limits = {.max_payload_bytes = 2}},
    {.name = "a resource payload past the payload limit is reported once",
     .text = "dense_resource<a b c d> : tensor<4xi8>",
     .tree = "DenseResourceElementsAttribute!(TensorType(ShapedDimension IntegerType))",
     .diagnostics = "Syntax(PayloadBytes)'b'",
     .limits = {.max_payload_bytes = 2}},
    {.name = "a long literal past the payload limit has both findings",
     .text = "dense<[1,2345]> : tensor<2xi32>",
     .tree = "DenseElementsAttribute!(TensorType(ShapedDimension IntegerType))",
     .diagnostics = "Syntax(NumericLiteralBytes)'2345' Syntax(PayloadBytes)'2345'",
     .limits = {.max_payload_bytes = 3, .max_numeric_literal_bytes = 3}},
    {.name = "long literal inside a payload",
     .text = "dense<1234> : tensor<i32>",
     .tree = "DenseElementsAttribute!(TensorType(IntegerType))",
     .diagnostics = "Syntax(NumericLiteralBytes)'1234'",
     .limits = {.max_numeric_literal_bytes = 3}},
    {.name = "payload nested past the delimiter depth",
     .text = "dense<[[1]]> : tensor<i32>",
     .tree = "DenseElementsAttribute!(TensorType(IntegerType))",
     .diagnostics = "Syntax(PayloadDepth)'['",
     .limits = {.max_delimiter_depth = 2}},
    {.name = "opaque body with nested angles",
     .text = "#gpu.space<a<b<c>>, \"d>\">",
     .tree = "OpaqueAttribute(OpaqueAttributeBody)"},
    {.name = "opaque body unterminated",
     .text = "#gpu.space<a",
     .tree = "OpaqueAttribute!(OpaqueAttributeBody!)",
     .diagnostics = "Syntax''"},
};

// The byte limit counts everything after `<`, quotes and blanks included. With a limit of 4,
// `"ab"` fits exactly and `"abc"` is one byte too long. In `1, 2, 3, 4, [5, 6]` with a limit of 6,
// the blank before `3` ends at byte 6, so `3` is the first token past the limit and the only one
// reported. Depth counts the angle bracket as well: with a limit of 2, `<` and the first `[` use
// both levels and the second `[` gets the PayloadDepth finding.
TEST(AttributeGrammar, Payloads) {
  for (const auto& c : PAYLOAD_CASES) {
    check_grammar_case(c);
  }
}

// The elements of a dense array are tokens of its own node, as those of an
// elements payload are: lowering reads the members from the text.
const GrammarCase DENSE_ARRAY_CASES[] = {
    {.name = "integers", .text = "array<i32: 1, 2>", .tree = "DenseArrayAttribute"},
    {.name = "booleans", .text = "array<i1: true, false>", .tree = "DenseArrayAttribute"},
    {.name = "negative floats", .text = "array<f64: -1.0, 2.5>", .tree = "DenseArrayAttribute"},
    {.name = "signs and comments between elements",
     .text = "array<i8: - 1, +2, // two\n 0x3>",
     .tree = "DenseArrayAttribute"},
    {.name = "empty", .text = "array<i32>", .tree = "DenseArrayAttribute"},
    {.name = "element type of a type alias", .text = "array<!ae: 1>",
     .tree = "DenseArrayAttribute(TypeAlias)"},
    {.name = "element type of a dialect type, judged by lowering",
     .text = "array<!t.x<1>: 1>",
     .tree = "DenseArrayAttribute(OpaqueType(OpaqueTypeBody))"},
    {.name = "unsupported element type",
     .text = "array<tf32: 1.0>",
     .tree = "DenseArrayAttribute!"},
    {.name = "element type of a width that is no whole number of bytes",
     .text = "array<i12: 1>",
     .tree = "DenseArrayAttribute!"},
    {.name = "element types of whole bytes",
     .text = "[array<i24: 1>, array<ui0: 0>, array<si1000: 1>, array<bf16: 1.0>, "
             "array<f8E4M3FN: 0.5>, array<f80>]",
     .tree = "ArrayAttribute(DenseArrayAttribute DenseArrayAttribute DenseArrayAttribute "
             "DenseArrayAttribute DenseArrayAttribute DenseArrayAttribute)"},
    {.name = "colon without elements",
     .text = "array<i32:>",
     .tree = "DenseArrayAttribute!",
     .diagnostics = "Syntax'>'"},
    {.name = "trailing comma",
     .text = "array<i32: 1,>",
     .tree = "DenseArrayAttribute!",
     .diagnostics = "Syntax'>'"},
    {.name = "element that is no number",
     .text = "array<i32: x>",
     .tree = "DenseArrayAttribute!(Error!)",
     .diagnostics = "Syntax'x'"},
    {.name = "number longer than the literal limit",
     .text = "array<i32: 1, 12345>",
     .tree = "DenseArrayAttribute!",
     .diagnostics = "Syntax(NumericLiteralBytes)'12345'",
     .limits = {.max_numeric_literal_bytes = 4}},
    {.name = "element type that is no type",
     .text = "array<foo>",
     .tree = "DenseArrayAttribute!(Error!)",
     .diagnostics = "Syntax'foo'"},
    {.name = "dense array past the delimiter depth",
     .text = "[array<i32: 1>]",
     .tree = "ArrayAttribute!(DenseArrayAttribute!)",
     .diagnostics = "DepthLimit'<'",
     .limits = {.max_delimiter_depth = 1}},
    {.name = "elements past the payload limit are reported at the first of them, and the rest "
             "is passed unread",
     .text = "array<i8: 1, 2, 3, x, 5>",
     .tree = "DenseArrayAttribute!",
     .diagnostics = "Syntax(PayloadBytes)'3'",
     .limits = {.max_payload_bytes = 10}},
    {.name = "an unclosed array past the payload limit stops before a closing brace",
     .text = "{a = array<i8: 1, 2, 3, 4}",
     .tree = "DictionaryAttribute!(Attribute!(DenseArrayAttribute!))",
     .diagnostics = "Syntax(PayloadBytes)'3' Syntax'}'",
     .limits = {.max_payload_bytes = 10}},
    {.name = "closer past the payload limit",
     .text = "array<i8: 1, 2 >",
     .tree = "DenseArrayAttribute!",
     .diagnostics = "Syntax(PayloadBytes)'>'",
     .limits = {.max_payload_bytes = 8}},
    {.name = "closer at the payload limit",
     .text = "array<i8: 1, 2 >",
     .tree = "DenseArrayAttribute",
     .limits = {.max_payload_bytes = 9}},
};

// The payload limit counts from just after `<`, so the element type is part of it. `i8: 1, 2 ` is
// nine bytes with its last blank: a limit of 9 accepts the closer, and a limit of 8 reports it.
// After that finding the rest is skipped, so the `x` in the case with limit 10 gets no error,
// though `array<i32: x>` does. Element types such as `i12` and `tf32` mark the node without any
// diagnostic, so a test on diagnostics alone would miss them. `i1` is accepted although it is no
// whole byte.
TEST(AttributeGrammar, DenseArrays) {
  for (const auto& c : DENSE_ARRAY_CASES) {
    check_grammar_case(c);
  }
}

// Only the outermost location inside `loc(...)` gets a node of its own. A name with a file
// position as its child is a single NameLocation, and the parts of a call site or a fused list add
// no nodes either. An alias such as `#loc3` is also a NameLocation, so code that reads the tree
// has to look at the text to tell it from a quoted name.
const GrammarCase LOCATION_CASES[] = {
    {.name = "unknown",
     .wrap = Wrap::Operation,
     .text = "{l = loc(unknown)}",
     .tree = "AttributeDict(Attribute(LocationAttribute(UnknownLocation))) FunctionType"},
    {.name = "file line column",
     .wrap = Wrap::Operation,
     .text = "{l = loc(\"f\":1:2)}",
     .tree = "AttributeDict(Attribute(LocationAttribute(FileLineColLocation))) FunctionType"},
    {.name = "name with child",
     .wrap = Wrap::Operation,
     .text = "{l = loc(\"n\"(\"f\":1:2))}",
     .tree = "AttributeDict(Attribute(LocationAttribute(NameLocation))) FunctionType"},
    {.name = "call site",
     .wrap = Wrap::Operation,
     .text = "{l = loc(callsite(\"a\" at \"b\"))}",
     .tree = "AttributeDict(Attribute(LocationAttribute(CallSiteLocation))) FunctionType"},
    {.name = "fused",
     .wrap = Wrap::Operation,
     .text = "{l = loc(fused[\"a\", \"b\"])}",
     .tree = "AttributeDict(Attribute(LocationAttribute(FusedLocation))) FunctionType"},
    {.name = "fused with metadata",
     .wrap = Wrap::Operation,
     .text = "{l = loc(fused<#md>[#loc1, \"b\"])}",
     .tree = "AttributeDict(Attribute(LocationAttribute(FusedLocation))) FunctionType"},
    {.name = "alias reference",
     .wrap = Wrap::Operation,
     .text = "{l = loc(#loc3)}",
     .tree = "AttributeDict(Attribute(LocationAttribute(NameLocation))) FunctionType"},
    {.name = "name whose child is no location",
     .text = "loc(\"n\"(1))",
     .tree = "LocationAttribute!(NameLocation!)",
     .diagnostics = "Syntax'\"n\"' Syntax'\"n\"'"},
    {.name = "comma directly inside",
     .text = "loc(\"a\", \"b\")",
     .tree = "LocationAttribute!(NameLocation!)",
     .diagnostics = "Syntax',' Syntax',' Syntax','"},
    {.name = "missing parenthesis",
     .text = "loc unknown)",
     .tree = "LocationAttribute!(UnknownLocation)",
     .diagnostics = "Syntax'unknown'"},
    {.name = "unterminated",
     .text = "loc(unknown",
     .tree = "LocationAttribute!(UnknownLocation!)",
     .diagnostics = "Syntax'' Syntax''"},
    {.name = "nested past the delimiter depth",
     .text = "loc(fused[[\"a\"]])",
     .tree = "LocationAttribute!(FusedLocation!)",
     .diagnostics = "DepthLimit'['",
     .limits = {.max_delimiter_depth = 2}},
};

// Some faults are reported more than once at one place, and the tables pin the exact number: three
// findings at the comma of `loc("a", "b")`, and two at the name, not at the `1`, for
// `loc("n"(1))`. In the depth case with a limit of 2, the parenthesis and the first `[` use both
// levels, so the second `[` is refused.
TEST(AttributeGrammar, Locations) {
  for (const auto& c : LOCATION_CASES) {
    check_grammar_case(c);
  }
}

}  // namespace
}  // namespace kavrel::parser::testing

namespace kavrel::parser::testing {
namespace {

// These cases call one parser method on bare text instead of parsing a file. The consumed field
// pins where the method stops, which the tree alone cannot show: for `-5 : i32` it takes `-5` and
// leaves the colon and the type to its caller. A faulty `+ 5` ends right after the sign, so the
// `5` is left unread. The cases with clean set to false are exactly those whose tree carries a
// fault mark.
const DirectCase CONSTANT_CASES[] = {
    {.name = "signed integer stops before its type",
     .text = "-5 : i32",
     .tree = "IntegerAttribute",
     .consumed = "-5"},
    {.name = "float", .text = "2.5", .tree = "FloatAttribute", .consumed = "2.5"},
    {.name = "string stops before its type",
     .text = "\"s\" : i32",
     .tree = "StringAttribute",
     .consumed = "\"s\""},
    {.name = "blank after the minus",
     .text = "- 5 : i32",
     .tree = "IntegerAttribute",
     .consumed = "- 5"},
    {.name = "blank after the plus",
     .text = "+ 5",
     .tree = "IntegerAttribute!",
     .diagnostics = "Syntax' '",
     .clean = false,
     .consumed = "+"},
    {.name = "literal length is not checked",
     .text = "12345",
     .tree = "IntegerAttribute",
     .consumed = "12345",
     .limits = {.max_numeric_literal_bytes = 3}},
    {.name = "other values",
     .text = "[1]",
     .tree = "ArrayAttribute(IntegerAttribute)",
     .consumed = "[1]"},
};

// constant_value differs from the general attribute rule in two ways that callers depend on. It
// does not take a type after a number or string, and it does not apply the literal limit, so
// `12345` passes here under a limit of 3 while NUMERIC_CASES expects `1234` to be refused under
// the same limit.
TEST(AttributeGrammar, ConstantValue) {
  for (const auto& c : CONSTANT_CASES) {
    check_direct_case(c, [](grammar::Parser& p) { return p.constant_value(); });
  }
}

// A bare word is a valid value in this position: `ult` becomes an OpaqueAttribute, where the
// general value rule reports an unknown word such as `foo` as an Error. Words that are attributes
// themselves keep their own kind, so `true` is still a BooleanAttribute. Unlike constant_value,
// this rule also takes the type after the value, as the consumed text of the dense case shows.
const DirectCase INHERENT_CASES[] = {
    {.name = "number",
     .text = "value = 42",
     .tree = "Attribute(IntegerAttribute)",
     .consumed = "value = 42"},
    {.name = "enumeration word",
     .text = "predicate = ult",
     .tree = "Attribute(OpaqueAttribute)",
     .consumed = "predicate = ult"},
    {.name = "attribute keyword word",
     .text = "flag = true",
     .tree = "Attribute(BooleanAttribute)",
     .consumed = "flag = true"},
    {.name = "typed value",
     .text = "v = dense<1> : tensor<i32>",
     .tree = "Attribute(DenseElementsAttribute(TensorType(IntegerType)))",
     .consumed = "v = dense<1> : tensor<i32>"},
    {.name = "missing key",
     .text = "= 1",
     .tree = "Attribute!(IntegerAttribute)",
     .diagnostics = "Syntax'='",
     .clean = false,
     .consumed = "= 1"},
    {.name = "missing equal sign",
     .text = "a 1",
     .tree = "Attribute!(IntegerAttribute)",
     .diagnostics = "Syntax'1'",
     .clean = false,
     .consumed = "a 1"},
};

// A missing key or a missing `=` marks the Attribute but does not stop it, so the value is still
// read and the whole text is consumed. The finding sits at the token found instead, which is `=`
// for the missing key and `1` for the missing equal sign.
TEST(AttributeGrammar, InherentAttribute) {
  for (const auto& c : INHERENT_CASES) {
    // The false argument selects the form with a single value; PAIRED_CASES runs the same method
    // with true.
    check_direct_case(c, [](grammar::Parser& p) { return p.inherent_attribute(false); });
  }
}

// In the paired form both sides and the `x` between them belong to one OpaqueAttribute, with the
// two values as its children in source order. A left side that is no array marks the nodes as
// faulty without a diagnostic, so the fault mark is the only sign of it. A missing `x` is reported
// at the second `[`, and the right array is still read.
const DirectCase PAIRED_CASES[] = {
    {.name = "two arrays",
     .text = "sizes = [1, 2] x [3]",
     .tree = "Attribute(OpaqueAttribute(ArrayAttribute(IntegerAttribute IntegerAttribute) "
             "ArrayAttribute(IntegerAttribute)))",
     .consumed = "sizes = [1, 2] x [3]"},
    {.name = "left side no array",
     .text = "sizes = 1 x [3]",
     .tree = "Attribute!(OpaqueAttribute!(IntegerAttribute ArrayAttribute(IntegerAttribute)))",
     .clean = false,
     .consumed = "sizes = 1 x [3]"},
    {.name = "missing separator",
     .text = "sizes = [1] [2]",
     .tree = "Attribute!(OpaqueAttribute!(ArrayAttribute(IntegerAttribute) "
             "ArrayAttribute(IntegerAttribute)))",
     .diagnostics = "Syntax'['",
     .clean = false,
     .consumed = "sizes = [1] [2]"},
};

// All three cases consume their whole text, the faulty ones included. Recovery therefore must not
// stop between the two sides, or the second array would be left over for the caller.
TEST(AttributeGrammar, PairedInherentAttribute) {
  for (const auto& c : PAIRED_CASES) {
    check_direct_case(c, [](grammar::Parser& p) { return p.inherent_attribute(true); });
  }
}

// Arrays nested past the delimiter depth: one DepthLimit at the first refused
// `[`, whose array holds the rest of its group as plain tokens.
TEST(AttributeGrammar, ArraysPastTheDelimiterDepth) {
  // The prefix is five bytes long, so the bracket with index n, counted from zero, starts at byte
  // 5 + n. The offsets checked below depend on this.
  const std::string input = "#a = " + std::string(70, '[') + std::string(70, ']');
  const Parsed parsed = parse(input);
  expect_sound(parsed);
  // This has to be an ASSERT, because the next checks read the first element and would run past
  // the end of an empty list.
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 1u);
  EXPECT_EQ(parsed.syntax.diagnostics[0].kind, ParseDiagnosticKind::DepthLimit);
  // The default limit allows 64 levels. Brackets 0 to 63 start at bytes 5 to 68, so the first one
  // refused is the bracket at byte 69.
  EXPECT_EQ(parsed.syntax.diagnostics[0].range.start, 5u + 64u);
  // The refused bracket still gets an ArrayAttribute, which makes 64 accepted arrays plus one. The
  // five brackets nested inside it get no nodes.
  EXPECT_EQ(count_kind(parsed, SyntaxKind::ArrayAttribute), 65u);
  const auto texts =
      kavrel::testing::texts_of_kind(parsed.tree(), parsed.source, SyntaxKind::ArrayAttribute);
  // The last array text must be the refused one: 70 brackets less the 64 accepted leave six
  // openers and their six closers. This also shows that the group was skipped as a balanced whole,
  // with the remaining 64 closers left to the arrays around it.
  EXPECT_EQ(texts.back(), std::string(6, '[') + std::string(6, ']'));
}

// Regions count against the same depth as attribute containers.
TEST(AttributeGrammar, RegionsCountAgainstTheDelimiterDepth) {
  // The limit is chosen so that the region decides the outcome. Without the region around it, `{x
  // = [[1]]}` would fit into three levels; inside the region the same text is one level too deep.
  // Changing the limit or the nesting by one would make the test prove nothing about regions.
  const Parsed parsed = parse("\"t.a\"() ({\n  \"t.b\"() {x = [[1]]} : () -> ()\n}) : () -> ()",
                              GrammarLimits{.max_delimiter_depth = 3});
  expect_sound(parsed);
  // The whole list is compared, not just its first entry, so an extra finding at the closing `]`,
  // `}` or `)` after the refusal would fail here.
  EXPECT_EQ(kavrel::testing::diagnostics_by_text(parsed.syntax.diagnostics, parsed.source),
            "DepthLimit'['");
  // Both brackets have the same text, so only the offset tells them apart. The outer `[` is at
  // byte 26 and is accepted; the inner one at byte 27 is refused. The offset shifts with any edit
  // to the input before it, such as the two blanks of indentation.
  EXPECT_EQ(parsed.syntax.diagnostics[0].range.start, 27u);
  // One node is the accepted outer array and the other is the refused inner one, which keeps its
  // `[1]` as plain tokens.
  EXPECT_EQ(count_kind(parsed, SyntaxKind::ArrayAttribute), 2u);
}

}  // namespace
}  // namespace kavrel::parser::testing
