// The shape lowerings on contexts made by hand, for texts that the parser's
// shapes would not hand over as they stand.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/operation_shape.hpp"
#include "registered_fixture.hpp"
#include "semantic/lowering/registered/function_lowering.hpp"
#include "semantic/lowering/registered/shape_lowering.hpp"

namespace kavrel::semantic::lowering {
namespace {

using dialect::OperationShape;

// The description of a lowering as the matching tests write it, without
// the operation name.
std::string describe(const std::optional<DeclarativeLowering>& lowering) {
  // A refusal becomes `-`. The expected lowerings in the tables start with their result list
  // instead, as in `[i32] (i32) -> i32`, so refusals and lowerings can be compared as plain
  // strings in one column.
  if (!lowering) {
    return "-";
  }
  // The shared helper describes a whole match, so the lowering is wrapped in one with an empty
  // operation name and no shape. In the text it returns, square brackets hold the result types,
  // the signature follows, and attributes stand in braces with semicolons between them.
  const std::string described =
      testing::describe(MatchedLowering{"", *lowering, MatchedLowering::NO_SHAPE});
  // With an empty name, one character is left in front of the result list, and this drops it. On
  // an empty string substr(1) would throw std::out_of_range, so this relies on the helper writing
  // at least that one character.
  return described.substr(1);
}

// lower_func_like() gives a RegisteredLowering, while describe() takes a DeclarativeLowering. The
// empty case has to be passed on before the conversion, because dereferencing an empty optional is
// undefined behaviour.
std::optional<DeclarativeLowering> to_declarative_or_none(
    std::optional<RegisteredLowering> lowering) {
  if (!lowering) {
    return std::nullopt;
  }
  return to_declarative(*std::move(lowering));
}

// Nothing is counted from the text here: the operand count has to be kept in step with the text by
// hand, and the result count stays 0 unless a case passes one. Several cases write `%r =` without
// passing a result count, so the results they expect have to come from the text.
RegisteredLoweringContext context_of(std::string_view text, std::size_t operands,
                                     std::size_t results = 0) {
  RegisteredLoweringContext context;
  context.text = text;
  // Both fields get the same text, so no location is cut off for a case. A case whose text ends in
  // a location would have to set this field itself.
  context.text_without_location = text;
  context.name = "t.op";
  context.operand_count = operands;
  context.result_count = results;
  return context;
}

TEST(RegisteredShapeLowering, TypedOperands) {
  struct Case {
    std::string_view text;
    std::size_t operands;
    std::string_view lowering;
  };
  // One type is repeated for each operand: `%a, %b : i32` gives `(i32, i32)`, and with one result
  // type that type is the result too. After `to` or an arrow the result type is the written one,
  // so `i32 to i64` gives `(i32) -> i64`. A list with as many types as operands is kept as
  // written, without added parentheses, as in `i32, i32 -> i1`. Comments after the type do not
  // become part of it.
  const Case cases[] = {
      {.text = "%r = t.op %a, %b : i32", .operands = 2, .lowering = "[i32] (i32, i32) -> i32"},
      {.text = "%r = t.op %a : i32 // the type", .operands = 1, .lowering = "[i32] (i32) -> i32"},
      {.text = "%r = t.op %a : i32 to i64 // wide", .operands = 1,
       .lowering = "[i64] (i32) -> i64"},
      {.text = "%r = t.op %a, %b : i32, i32 -> i1", .operands = 2,
       .lowering = "[i1] i32, i32 -> i1"},
      {.text = "%r = t.op %a, %b : i32 -> i1", .operands = 2, .lowering = "[i1] (i32, i32) -> i1"},
      {.text = "%r:2 = t.op %a : (i32) -> (i1, i8)", .operands = 1,
       .lowering = "[i1, i8] (i32) -> (i1, i8)"},
      {.text = "%r = t.op %a, %b", .operands = 2, .lowering = "-"},
      {.text = "%r = x.op %a : i32", .operands = 1, .lowering = "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The operation name is passed beside the text and has to fit it: the row with `x.op` is
    // refused although its operand and type are well formed.
    EXPECT_EQ(describe(lower_typed_operands("t.op", c.text, c.operands)), c.lowering);
  }
}

TEST(RegisteredShapeLowering, Shapes) {
  struct Case {
    std::string_view name;
    OperationShape shape;
    // Held by value, so each row owns its context and the helpers below can change theirs without
    // touching another row.
    RegisteredLoweringContext context;
    std::string_view lowering;
  };
  // The context is taken by value and returned, so the call can wrap context_of() inside a table
  // row. The function type is given apart from the text; a row that leaves it out tests what the
  // shape makes of the text alone.
  auto with_function_type = [](RegisteredLoweringContext context, std::string_view type) {
    context.function_type = type;
    return context;
  };
  // The literal shape needs this entry: the row without its node has a text with a literal and a
  // type, and is still refused.
  auto with_constant = [](RegisteredLoweringContext context, std::string_view constant) {
    context.constant_values.push_back(constant);
    return context;
  };
  // The same type list is read differently by shape. Variadic operands repeat one type when the
  // text names a result, so three operands and `f16` give `(f16, f16, f16)`, but without results
  // the list is only put in parentheses once, giving `(f16)`. Operand clauses fill up with the
  // last type: `i1, f32` for three operands gives `(i1, f32, f32)`. With more types than operands
  // the last one wins, so `i1, i2, i3` for one operand gives `(i3)`. Where no type can be read,
  // `!kavrel.unparsed<>` stands in for each operand or result.
  const Case cases[] = {
      {.name = "variadic with results and one type",
       .shape = OperationShape::VariadicOperands,
       .context = context_of("%r = t.op %a, %b, %c : f16", 3),
       .lowering = "[f16] (f16, f16, f16) -> f16"},
      {.name = "variadic without results",
       .shape = OperationShape::VariadicOperands,
       .context = context_of("t.op %a, %b, %c : f16", 3),
       .lowering = "[] (f16) -> ()"},
      {.name = "variadic without results and a list already in parentheses",
       .shape = OperationShape::VariadicOperands,
       .context = context_of("t.op %a, %b : (f16, i8)", 2),
       .lowering = "[] (f16, i8) -> ()"},
      {.name = "variadic with a conversion counts the percent signs after the name",
       .shape = OperationShape::VariadicOperands,
       .context = context_of("t.op %a, %b : i8 to i16", 2),
       .lowering = "[i16] (i8, i8) -> i16"},
      {.name = "variadic without a colon",
       .shape = OperationShape::VariadicOperands,
       .context = context_of("t.op %a", 1),
       .lowering = "-"},
      {.name = "optional typed operands without operands ignore a colon",
       .shape = OperationShape::OptionalTypedOperands,
       .context = context_of("t.op {a = 1 : i32}", 0),
       .lowering = "[] () -> ()"},
      {.name = "optional typed operands take the last colon outside brackets",
       .shape = OperationShape::OptionalTypedOperands,
       .context = context_of("t.op %a {a = 1 : i32} : memref<?xf32, #x<\":\">>", 1),
       .lowering = "[] (memref<?xf32, #x<\":\">>) -> ()"},
      {.name = "optional typed operands need the colon",
       .shape = OperationShape::AttrFirstOptionalTypedOperands,
       .context = context_of("t.op {a = 1 : i32} %a", 1),
       .lowering = "-"},
      {.name = "literal from the text between name and last colon",
       .shape = OperationShape::LiteralAttribute,
       .context = with_constant(context_of("%c = t.op [1, 2] {k} : !t.v", 0), "[1, 2]"),
       .lowering = "[!t.v] () -> !t.v {value=[1, 2]}"},
      {.name = "literal from a sparse literal's own node",
       .shape = OperationShape::LiteralAttribute,
       .context = with_constant(context_of("%c = t.op sparse<[[0]], [1]> : tensor<2xi8>", 0),
                                "sparse<[[0]], [1]> : tensor<2xi8>"),
       .lowering = "[tensor<2xi8>] () -> tensor<2xi8> {value=sparse<[[0]], [1]> : tensor<2xi8>}"},
      {.name = "literal whose only colons lie in its dictionary",
       .shape = OperationShape::LiteralAttribute,
       .context = with_constant(context_of("%c = t.op 1 {a = 2 : i8}", 0), "1"),
       .lowering = "-"},
      {.name = "literal without its node",
       .shape = OperationShape::LiteralAttribute,
       .context = context_of("%c = t.op 1 : i32", 0),
       .lowering = "-"},
      {.name = "clauses with the written function type",
       .shape = OperationShape::OperandClauses,
       .context = with_function_type(context_of("%r = t.op %a, %b : (i8, i8) -> i1", 2),
                                     "(i8, i8) -> i1"),
       .lowering = "[i1] (i8, i8) -> i1"},
      {.name = "clauses with an arrow outside a function type",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r = t.op %a, %b into -> (i1, i2)", 2),
       .lowering = "[i1, i2] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> (i1, i2)"},
      {.name = "clauses with a conversion",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r = t.op %a, %b : f32 to f64", 2),
       .lowering = "[f64] (f32, f32) -> f64"},
      {.name = "clauses with two types for two operands give two results",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r:2 = t.op %a, %b : i8, i16", 2),
       .lowering = "[i8, i16] (i8, i16) -> (i8, i16)"},
      {.name = "clauses with one type give one result",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r = t.op %a, %b : i8", 2),
       .lowering = "[i8] (i8, i8) -> i8"},
      {.name = "clauses with two types for three operands",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r = t.op %c, %a, %b : i1, f32", 3),
       .lowering = "[f32] (i1, f32, f32) -> f32"},
      {.name = "clauses with more types than operands",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r = t.op %a : i1, i2, i3", 1),
       .lowering = "[i3] (i3) -> i3"},
      {.name = "clauses without types",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r = t.op %a :", 1),
       .lowering = "-"},
      {.name = "clauses without a type trailer and without results",
       .shape = OperationShape::OperandClauses,
       .context = context_of("t.op ins(%a : f32) outs(%b : memref<4xf32>)", 2),
       .lowering = "[] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> ()"},
      {.name = "clauses without a type trailer leave their result types open",
       .shape = OperationShape::OperandClauses,
       .context = context_of("%r = t.op ins(%a : f32) outs(%b : tensor<4xf32>)", 2, 1),
       .lowering = "[!kavrel.unparsed<>] (!kavrel.unparsed<>, !kavrel.unparsed<>) -> "
                   "!kavrel.unparsed<>"},
      {.name = "clauses whose function type has no arrow",
       .shape = OperationShape::OperandClauses,
       .context = with_function_type(context_of("t.op %a : (i8)", 1), "(i8)"),
       .lowering = "-"},
      {.name = "region clauses with the written function type",
       .shape = OperationShape::RegionClauses,
       .context = with_function_type(context_of("%r = t.op %a : (i8) -> i8 {}", 1, 1),
                                     "(i8) -> i8"),
       .lowering = "[i8] (i8) -> i8"},
      {.name = "region clauses without a function type",
       .shape = OperationShape::RegionClauses,
       .context = context_of("%r, %s = t.op %a {}", 1, 2),
       .lowering = "[!kavrel.unparsed<>, !kavrel.unparsed<>] (!kavrel.unparsed<>) -> "
                   "(!kavrel.unparsed<>, !kavrel.unparsed<>)"},
      {.name = "region clauses for more results than the text can spell",
       .shape = OperationShape::RegionClauses,
       .context = context_of("%r:4000000000 = t.op {}", 0, 4'000'000'000),
       .lowering = "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // The last argument names the attribute that holds a callee. No row here is a call, so it
    // stays empty; the CallLike test passes one.
    EXPECT_EQ(describe(lower_operation_shape(c.shape, "t.op", c.context, std::nullopt)),
              c.lowering);
  }
}

TEST(RegisteredShapeLowering, RepeatedTypesStayWithinTheTextsBound) {
  // Ten thousand operands of one long type would spell 100 MB of types.
  std::string text = "%r = t.op %a";
  // Counting starts at 1 because the text already holds the first `%a`. The loop adds 9,999 more,
  // which matches the operand count of 10,000 given to the context.
  for (int i = 1; i < 10'000; ++i) {
    text += ", %a";
  }
  // The type is 10,009 characters long and the whole text about 50,000. By the formula checked in
  // RepetitionIsBoundedByTheText, that leaves room for about 3.2 MB, far below what 10,000 copies
  // need.
  text += " : !t.long<" + std::string(10'000, 'x') + ">";
  auto context = context_of(text, 10'000);
  EXPECT_FALSE(lower_operation_shape(OperationShape::VariadicOperands, "t.op", context,
                                     std::nullopt));
  // Operand clauses repeat a single type as well, so the bound has to hold on this path too and
  // not just for variadic operands.
  EXPECT_FALSE(lower_operation_shape(OperationShape::OperandClauses, "t.op", context,
                                     std::nullopt));
  // A short type repeats freely.
  const std::string short_text = "%r = t.op %a, %a, %a : i32";
  // Three copies of a three-character type stay far below the bound. This shows that the refusals
  // above come from the size and not from the repetition itself.
  EXPECT_TRUE(lower_operation_shape(OperationShape::VariadicOperands, "t.op",
                                    context_of(short_text, 3), std::nullopt));
}

TEST(RegisteredShapeLowering, FunctionLike) {
  // Each argument is given as its text, its dictionary and its location, the last two optional.
  // The operation text is a bare `t.op`, so everything in the expected signature and attributes
  // comes from the fields set here.
  auto function = [](std::vector<RegisteredArgument> arguments,
                     std::optional<std::string_view> result,
                     std::optional<std::string_view> visibility) {
    RegisteredLoweringContext context = context_of("t.op", 0);
    // The symbol is given with its `@`, which the lowering drops for `sym_name`. A call keeps it,
    // as `{to=@g}` in the CallLike test shows.
    context.symbol = "@f";
    context.arguments = std::move(arguments);
    context.function_result = result;
    context.visibility = visibility;
    return describe(to_declarative_or_none(lower_func_like(context)));
  };
  // One argument without a type is enough to refuse the whole function.
  EXPECT_EQ(function({{"%a", std::nullopt, std::nullopt}}, std::nullopt, std::nullopt), "-");
  // An unknown visibility does not refuse the function; the attribute is just left out. A known
  // one, such as `nested` below, is written as `sym_visibility`.
  EXPECT_EQ(function({}, std::nullopt, "other"),
            "[] () -> () {sym_name=\"f\"; function_type=() -> ()}");
  EXPECT_EQ(function({}, std::nullopt, "nested"),
            "[] () -> () {sym_name=\"f\"; function_type=() -> (); sym_visibility=\"nested\"}");
  // A result text has to start with `->`, and a parenthesis it opens has to be closed. Otherwise
  // the function is refused rather than lowered without results.
  EXPECT_EQ(function({}, "-> (i32", std::nullopt), "-");
  EXPECT_EQ(function({}, "=> i32", std::nullopt), "-");
  // The brace inside the string must not count as an opener. The first result has no dictionary
  // and gets `{}`, because entries in `res_attrs` belong to results by position and `{c}` has to
  // stay second.
  EXPECT_EQ(function({{"%a: i32 {b = \"{\"}", "{b = \"{\"}", std::nullopt}}, "-> (i32, i64 {c})",
                     std::nullopt),
            "[] () -> () {sym_name=\"f\"; function_type=(i32) -> (i32, i64); "
            "arg_attrs=[{b = \"{\"}]; res_attrs=[{}, {c}]}");
  // Empty dictionaries make no list; a list with an entry keeps its empty
  // members.
  EXPECT_EQ(function({{"%a: i32 {}", "{}", std::nullopt}, {"%b: i1 { }", "{ }", std::nullopt}},
                     "-> (i32 {})", std::nullopt),
            "[] () -> () {sym_name=\"f\"; function_type=(i32, i1) -> (i32)}");
  // Arguments and results are judged apart: the only argument dictionary is empty, so there is no
  // `arg_attrs`, while `{c}` on the second result brings in `res_attrs` with an empty entry for
  // the first.
  EXPECT_EQ(function({{"%a: i32 {}", "{}", std::nullopt}}, "-> (i32 {}, i1 {c})", std::nullopt),
            "[] () -> () {sym_name=\"f\"; function_type=(i32) -> (i32, i1); "
            "res_attrs=[{}, {c}]}");
  // A location ends the type wherever it stands, with or without its
  // dictionary, in a definition's arguments and in a declaration's.
  EXPECT_EQ(function({{"%a: i32\nloc(\"x\":1:2)", std::nullopt, "loc(\"x\":1:2)"},
                      {"%b: i1 {c} \n loc(unknown)", "{c}", "loc(unknown)"}},
                     std::nullopt, std::nullopt),
            "[] () -> () {sym_name=\"f\"; function_type=(i32, i1) -> (); arg_attrs=[{}, {c}]}");
  // An argument of a declaration has no name and no colon before its type, so all the text up to
  // the location is the type. The colons inside the location must not be taken for the one after a
  // name.
  EXPECT_EQ(function({{"tensor<2xi8>\nloc(\"x\":1:2)", std::nullopt, "loc(\"x\":1:2)"}},
                     std::nullopt, std::nullopt),
            "[] () -> () {sym_name=\"f\"; function_type=(tensor<2xi8>) -> ()}");

  // An empty argument list is lowered above once a symbol is set, so the missing symbol is what
  // refuses this one.
  RegisteredLoweringContext without_symbol = context_of("t.op", 0);
  EXPECT_FALSE(lower_func_like(without_symbol));
}

TEST(RegisteredShapeLowering, CallLike) {
  // The steps build on one another: each adds or replaces one field of the same context, so their
  // order matters. The text already spells the callee and the type, yet the lowering refuses until
  // both fields are set.
  RegisteredLoweringContext context = context_of("%r = t.op @g(%a) : (i8) -> i8", 1, 1);
  EXPECT_FALSE(lower_call_like(context));
  context.symbol = "@g";
  EXPECT_FALSE(lower_call_like(context));
  // A function type without an arrow names no results and is refused, like the same text for
  // operand clauses in the Shapes test.
  context.function_type = "(i8)";
  EXPECT_FALSE(lower_call_like(context));
  context.function_type = "(i8) -> i8";
  // This goes through the general entry point because the attribute name is handed in there; `to`
  // comes back as the key of the callee.
  EXPECT_EQ(describe(lower_operation_shape(OperationShape::CallLike, "t.op", context, "to")),
            "[i8] (i8) -> i8 {to=@g}");
}

}  // namespace
}  // namespace kavrel::semantic::lowering
