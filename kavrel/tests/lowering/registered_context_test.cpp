// The pieces cut from operation nodes for the registered lowerings.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registered_fixture.hpp"
#include "semantic/lowering/registered/context_cutting.hpp"

namespace kavrel::semantic::lowering {
namespace {

using testing::parse_text;

// The context of operation `index` of the text, with every piece cut.
struct Cut {
  // Declared first and so destroyed last: `source` is built from its bytes and tokens, and
  // `context` holds views that must not outlive either of them.
  testing::ParsedText parsed;
  // The texts of the context view the source, or copies the source holds.
  std::unique_ptr<values::SourceText> source;
  // Empty when the index is out of range or cut() refuses the node, so tests assert on it before
  // reading a piece.
  std::optional<RegisteredLoweringContext> context;
};

// Parses the text, then cuts every piece of one operation. The returned Cut owns what the
// context's views refer to, so a caller must keep it for as long as it reads the context.
Cut cut_operation(std::string_view text, std::size_t index,
                  const dialect::DialectRegistry& registry = dialect::DialectRegistry::baseline()) {
  Cut cut{parse_text(text, registry), nullptr, std::nullopt};
  EXPECT_LT(index, cut.parsed.operations.size());
  // EXPECT_LT reports but does not return, and an ASSERT cannot be used in a function that returns
  // a value, so this check is what keeps the indexing below in range.
  if (index >= cut.parsed.operations.size()) {
    return cut;
  }
  cut.source = std::make_unique<values::SourceText>(cut.parsed.source.bytes(),
                                                    cut.parsed.syntax.tree->tokens());
  const ContextCutter cutter(*cut.parsed.syntax.tree, *cut.source);
  const auto node = cut.parsed.operations[index].node();
  RegisteredLoweringContext context;
  // cut() fills the basic pieces and decides whether the node can be used. The other three add to
  // the same context, so they run only after it has succeeded.
  if (cutter.cut(node, context)) {
    cutter.cut_symbol(node, context);
    cutter.cut_signature(node, context);
    cutter.cut_function_types(node, context);
    cut.context = context;
  }
  return cut;
}

TEST(RegisteredContext, FunctionPieces) {
  const auto cut = cut_operation(
      "func.func private @f(%a: i32 {x.y}, %b: f32 loc(unknown)) -> (i32 {z}, f32) attributes "
      "{q} {\n  %0 = \"t.x\"() : () -> i32\n  return %0, %b : i32, f32\n} loc(\"f\":1:1)",
      0);
  ASSERT_TRUE(cut.context);
  const RegisteredLoweringContext& context = *cut.context;
  EXPECT_EQ(context.name, "func.func");
  EXPECT_EQ(context.symbol, "@f");
  EXPECT_EQ(context.visibility, "private");
  // The result piece starts at the arrow and keeps the attributes written on each result type.
  EXPECT_EQ(context.function_result, "-> (i32 {z}, f32)");
  ASSERT_EQ(context.arguments.size(), 2U);
  EXPECT_EQ(context.arguments[0].text, "%a: i32 {x.y}");
  EXPECT_EQ(context.arguments[0].attributes, "{x.y}");
  EXPECT_EQ(context.arguments[1].text, "%b: f32 loc(unknown)");
  EXPECT_EQ(context.arguments[1].attributes, std::nullopt);
  EXPECT_EQ(context.arguments[0].location, std::nullopt);
  EXPECT_EQ(context.arguments[1].location, "loc(unknown)");
  // begin() and end() come from two separate calls, so argument_texts() has to give views of one
  // sequence and not a fresh container each time.
  EXPECT_EQ(std::vector<std::string_view>(context.argument_texts().begin(),
                                          context.argument_texts().end()),
            (std::vector<std::string_view>{"%a: i32 {x.y}", "%b: f32 loc(unknown)"}));
  // Those of the body are no type directives of the function's own.
  EXPECT_EQ(context.function_types, std::vector<std::string_view>{});
  EXPECT_EQ(context.function_type, std::nullopt);
  EXPECT_TRUE(context.text.ends_with("} loc(\"f\":1:1)"));
  // Only the trailing location is cut off; the space before it stays, hence the blank after the
  // brace.
  EXPECT_TRUE(context.text_without_location.ends_with("return %0, %b : i32, f32\n} "));
  // Arguments of a function are no operands, and the `%0, %b` returned in the body belong to the
  // nested operation, so both counts stay zero.
  EXPECT_EQ(context.operand_count, 0U);
  EXPECT_EQ(context.result_count, 0U);
}

TEST(RegisteredContext, CountsAndTexts) {
  struct Case {
    std::string_view text;
    std::size_t index;
    std::string_view name;
    std::string_view without_location;
    std::size_t operands;
    // The sum over the result groups, where a group without a number counts as one: `%a:2, %b`
    // gives 2 + 1 = 3.
    std::size_t results;
    std::size_t constants;
  };
  const Case cases[] = {
      {.text = "%r:3 = \"t.x\"(%a, %b#1) : (i8, i8) -> (i8, i8, i8)",
       .index = 0,
       .name = "t.x",
       .without_location = "%r:3 = \"t.x\"(%a, %b#1) : (i8, i8) -> (i8, i8, i8)",
       .operands = 2,
       .results = 3,
       .constants = 0},
      {.text = "%a, %b = \"t.x\"() : () -> (i8, i8) loc(unknown)",
       .index = 0,
       .name = "t.x",
       .without_location = "%a, %b = \"t.x\"() : () -> (i8, i8) ",
       .operands = 0,
       .results = 2,
       .constants = 0},
      {.text = "%a:2, %b = \"t.x\"() : () -> (i8, i8, i8)",
       .index = 0,
       .name = "t.x",
       .without_location = "%a:2, %b = \"t.x\"() : () -> (i8, i8, i8)",
       .operands = 0,
       .results = 3,
       .constants = 0},
      {.text = "%c = arith.constant 1 : i8 loc(unknown)",
       .index = 0,
       .name = "arith.constant",
       .without_location = "%c = arith.constant 1 : i8 ",
       .operands = 0,
       .results = 1,
       .constants = 1},
      {.text = "%0 = arith.addi %a, %b : i32",
       .index = 0,
       .name = "arith.addi",
       .without_location = "%0 = arith.addi %a, %b : i32",
       .operands = 2,
       .results = 1,
       .constants = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto cut = cut_operation(c.text, c.index);
    ASSERT_TRUE(cut.context);
    EXPECT_EQ(cut.context->name, c.name);
    EXPECT_EQ(cut.context->text, c.text);
    // Where a location was written, the expected text ends in the space that stood before it;
    // where none was, it equals the whole text.
    EXPECT_EQ(cut.context->text_without_location, c.without_location);
    EXPECT_EQ(cut.context->operand_count, c.operands);
    EXPECT_EQ(cut.context->result_count, c.results);
    EXPECT_EQ(cut.context->constant_values.size(), c.constants);
  }
}

// A format's type directives are the operation's own FunctionType nodes
// (and those closing an attribute capture); a function type written in a
// dictionary or a list inside it is no directive.
TEST(RegisteredContext, FormatTypeDirectives) {
  // The second type directive of `x.sel` covers two operands and the results with one written
  // type. `: i1, i32` is therefore two directives, although the operation has three operands and a
  // result.
  const auto registry = testing::with_formats(
      {{"x.sel", "$operands[0] `,` $operands[1] `,` $operands[2] attr-dict `:` "
                 "type($operands[0]) `,` type($operands[1], $operands[2], $results)"},
       {"x.cast", "$operands attr-dict `:` type($operands) `to` type($results)"}});
  struct Case {
    std::string_view text;
    std::vector<std::string_view> types;
  };
  const Case cases[] = {
      {"%0 = x.sel %p, %a, %b : i1, i32", {"i1", "i32"}},
      {"%0 = x.sel %p, %a, %b {t.x = (i32) -> i32} : i1, i32", {"i1", "i32"}},
      {"%0 = x.sel %p, %a, %b {t.x = [(i32) -> i32], t.y = {z = () -> ()}} : i1, i32",
       {"i1", "i32"}},
      // The trivia after a directive belongs to its node.
      {"%0 = x.cast %a {t.x = (i32) -> i32} : i1 to i32", {"i1 ", "i32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto cut = cut_operation(c.text, 0, registry);
    ASSERT_TRUE(cut.context);
    EXPECT_EQ(cut.context->function_types, c.types);
  }
}

// Empty text or a colon alone means one result, as for a plain `%a`, while a written 0 stays 0. A
// number too large for size_t saturates at SIZE_MAX, so it cannot wrap round to a small count that
// looks valid.
TEST(RegisteredContext, ResultGroupSizes) {
  EXPECT_EQ(result_group_size(":3"), 3U);
  EXPECT_EQ(result_group_size(": 12"), 12U);
  EXPECT_EQ(result_group_size(":"), 1U);
  EXPECT_EQ(result_group_size(""), 1U);
  EXPECT_EQ(result_group_size(":0"), 0U);
  EXPECT_EQ(result_group_size(":99999999999999999999999"), SIZE_MAX);
}

TEST(RegisteredContext, TextsThatAreNotUtf8) {
  // The bad byte lies in the location: the text holding it has the byte
  // escaped, the text before it is intact.
  const std::string text = "%0 = arith.addi %a, %b : i32 loc(\"\xff\")";
  const auto cut = cut_operation(text, 0);
  ASSERT_TRUE(cut.context);
  // The byte 0xFF becomes the three characters `\FF`, so this text is longer than the input and
  // has to view a copy held by `source`, not the input itself.
  EXPECT_EQ(cut.context->text, "%0 = arith.addi %a, %b : i32 loc(\"\\FF\")");
  EXPECT_EQ(cut.context->text_without_location, "%0 = arith.addi %a, %b : i32 ");
  // Matching still succeeds, because the operands and the type all lie before the escaped
  // location.
  EXPECT_EQ(testing::describe_matches(text, dialect::DialectRegistry::baseline()),
            "arith.addi [i32] (i32, i32) -> i32 #2");

  // Characters of several bytes in a valid source are no obstacle.
  const std::string valid = "%0 = arith.addi %a, %b : i32 loc(\"\xc3\xa9t\xc3\xa9\")";
  const auto whole = cut_operation(valid, 0);
  ASSERT_TRUE(whole.context);
  // Each é is the two bytes C3 A9, which form valid UTF-8, so the text comes back byte for byte
  // with nothing escaped.
  EXPECT_EQ(whole.context->text, valid);
}

}  // namespace
}  // namespace kavrel::semantic::lowering
