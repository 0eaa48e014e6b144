// Deeply nested attributes and types: however the nesting runs (types inside
// attributes inside types), the parse ends with a handful of diagnostics,
// never with an exhausted stack.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "grammar_case_support.hpp"
#include "parser/grammar/types/nesting_guard.hpp"

namespace kavrel::parser::testing {
namespace {

// Nested attributes and types allowed at the default delimiter depth.
constexpr std::size_t NESTING_BOUND = 64 + grammar::types::ATTRIBUTE_TYPE_NESTING_MARGIN;

std::string repeat(std::string_view piece, std::size_t count) {
  std::string text;
  text.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

struct DeepCase {
  std::string_view name;
  std::string_view prefix;
  std::string_view open;
  std::string_view inner;
  std::string_view close;
  std::size_t depth = 100'000;
  // At most this many diagnostics.
  std::size_t max_diagnostics = 1;
  // The first diagnostic is DepthLimit.
  bool depth_limit = true;
};

const DeepCase DEEP_CASES[] = {
    {.name = "tensor encodings",
     .prefix = "!t = ",
     .open = "tensor<1xf32, ",
     .inner = "i32",
     .close = ">"},
    {.name = "type keyword attributes",
     .prefix = "#a = ",
     .open = "type<tensor<1xf32, ",
     .inner = "i32",
     .close = ">>"},
    // Every enclosing typed literal also reports that its type was faulty:
    // one diagnostic per level, bounded by the nesting bound.
    {.name = "typed numbers",
     .prefix = "#a = ",
     .open = "1 : tensor<1xf32, ",
     .inner = "i32",
     .close = ">",
     .max_diagnostics = 1 + NESTING_BOUND / 2},
    {.name = "typed strings",
     .prefix = "#a = ",
     .open = "\"s\" : tensor<1xf32, ",
     .inner = "i32",
     .close = ">",
     .max_diagnostics = 1 + NESTING_BOUND / 2},
    {.name = "payload types",
     .prefix = "#a = ",
     .open = "dense<1> : tensor<1xf32, ",
     .inner = "i32",
     .close = ">"},
    {.name = "memref layouts",
     .prefix = "!t = ",
     .open = "memref<1xf32, ",
     .inner = "i32",
     .close = ">"},
    {.name = "memref memory spaces",
     .prefix = "!t = ",
     .open = "memref<1xf32, #map, ",
     .inner = "i32",
     .close = ">"},
    {.name = "function types",
     .prefix = "#a = ",
     .open = "(tensor<1xf32, ",
     .inner = "i32",
     .close = ">) -> ()"},
    {.name = "dictionaries inside encodings",
     .prefix = "!t = ",
     .open = "tensor<1xf32, {a = ",
     .inner = "i32",
     .close = "}>",
     .max_diagnostics = 1},
    {.name = "arrays",
     .prefix = "#a = ",
     .open = "[",
     .inner = "1",
     .close = "]",
     .depth = 1'000'000},
    {.name = "unclosed arrays",
     .prefix = "#a = ",
     .open = "[",
     .inner = "",
     .close = "",
     .depth = 1'000'000,
     .max_diagnostics = 1 + 2 * 64},
    // Past the type nesting limit every token up to the next boundary is an
    // error of its own, and the surplus `>` are strays of the file loop.
    {.name = "complex types",
     .prefix = "!t = ",
     .open = "complex<",
     .inner = "f32",
     .close = ">",
     .depth = 100'000,
     .max_diagnostics = 3 * 100'000,
     .depth_limit = false},
};

TEST(AttributeTypeNesting, DeepInputEndsWithFewDiagnostics) {
  for (const auto& c : DEEP_CASES) {
    SCOPED_TRACE(c.name);
    const std::string input = std::string(c.prefix) + repeat(c.open, c.depth) +
                              std::string(c.inner) + repeat(c.close, c.depth);
    const Parsed parsed = parse(input);
    expect_sound(parsed);
    const auto& diagnostics = parsed.syntax.diagnostics;
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_LE(diagnostics.size(), c.max_diagnostics);
    if (c.depth_limit) {
      EXPECT_EQ(diagnostics[0].kind, ParseDiagnosticKind::DepthLimit);
    }
  }
}

// Input within the bound is read in full: a tensor whose encoding holds a
// tensor whose encoding holds a tensor, a few levels deep.
TEST(AttributeTypeNesting, ModerateNestingIsClean) {
  const std::string input = "!t = " + repeat("tensor<1xf32, ", 40) + "i32" + repeat(">", 40);
  const Parsed parsed = parse(input);
  expect_sound(parsed);
  EXPECT_TRUE(parsed.syntax.diagnostics.empty());
  EXPECT_EQ(count_kind(parsed, SyntaxKind::TensorEncoding), 40u);
}

// The refused construct is one Error node holding its balanced group; the
// constructs around it still close normally.
TEST(AttributeTypeNesting, RefusedGroupIsOneErrorNode) {
  const std::string input = "!t = " + repeat("tensor<1xf32, ", 1000) + "i32" + repeat(">", 1000);
  const Parsed parsed = parse(input);
  expect_sound(parsed);
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 1u);
  EXPECT_EQ(count_kind(parsed, SyntaxKind::Error), 1u);
  const auto errors =
      kavrel::testing::texts_of_kind(parsed.tree(), parsed.source, SyntaxKind::Error);
  ASSERT_EQ(errors.size(), 1u);
  // Every tensor left of the refused one kept its closing `>`.
  const std::size_t refused = 1000 - count_kind(parsed, SyntaxKind::TensorType);
  EXPECT_EQ(errors[0], repeat("tensor<1xf32, ", refused) + "i32" + repeat(">", refused));
}

// A refused value inside a region never swallows the region's closing brace.
TEST(AttributeTypeNesting, RefusedGroupStopsAtAnUnopenedBrace) {
  const std::string input =
      "\"t.a\"() ({\n\"t.b\"() {x = " + repeat("tensor<1xf32, ", 1000) + "}\n}) : () -> ()";
  const Parsed parsed = parse(input);
  expect_sound(parsed);
  EXPECT_EQ(count_kind(parsed, SyntaxKind::Region), 1u);
  ASSERT_FALSE(parsed.syntax.diagnostics.empty());
  EXPECT_EQ(parsed.syntax.diagnostics[0].kind, ParseDiagnosticKind::DepthLimit);
  // Each open tensor reports its missing `>` at the brace.
  EXPECT_LE(parsed.syntax.diagnostics.size(), NESTING_BOUND + 16);
}

// A raised delimiter depth does not lift the nesting bound without end:
// arrays nested far deeper than the stack could take are still refused.
TEST(AttributeTypeNesting, RaisedDelimiterDepthStaysBounded) {
  const std::string input = "#a = " + repeat("[", 1'000'000) + repeat("]", 1'000'000);
  const Parsed parsed = parse(input, GrammarLimits{.max_delimiter_depth = 1'000'000'000});
  expect_sound(parsed);
  ASSERT_EQ(parsed.syntax.diagnostics.size(), 1u);
  EXPECT_EQ(parsed.syntax.diagnostics[0].kind,
            ParseDiagnosticKind::DepthLimitAt(DepthBound::NestingCap));
  EXPECT_EQ(parsed.syntax.diagnostics[0].range.start,
            5 + grammar::types::ATTRIBUTE_TYPE_NESTING_DELIMITER_CAP +
                grammar::types::ATTRIBUTE_TYPE_NESTING_MARGIN);
}

// Nested `type<...>` words are no types: the inner `type` is reported where
// a type was expected, and nothing recurses.
TEST(AttributeTypeNesting, NestedTypeWordsDoNotRecurse) {
  const std::string input = "#a = " + repeat("type<", 100'000) + "i32" + repeat(">", 100'000);
  const Parsed parsed = parse(input);
  expect_sound(parsed);
  EXPECT_FALSE(parsed.syntax.diagnostics.empty());
}

}  // namespace
}  // namespace kavrel::parser::testing
