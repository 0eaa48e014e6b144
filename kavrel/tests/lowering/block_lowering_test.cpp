// Blocks, labels, regions and successors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lowering/driver_fixture.hpp"

namespace kavrel::semantic::lowering {
namespace {

using testing::lower;
using Kind = SemanticDiagnosticKind;

// A function-like region whose blocks branch as `branch` says.
std::string region_with(std::string_view blocks) {
  return "\"test.func\"() ({\n" + std::string(blocks) + "}) : () -> ()\n";
}

TEST(BlockLoweringTest, ArgumentsKeepTheirNamesAndTypes) {
  auto lowered = lower(region_with("^bb0(%a: i32, %b: f32 loc(\"x\":1:2), %c: !t.x {d.attr}):\n"
                                   "  \"test.use\"(%a, %b, %c) : (i32, f32, !t.x) -> ()\n"));
  EXPECT_EQ(lowered.block_argument_types(0), (std::vector<std::string>{"i32", "f32", "!t.x"}));
  Document& document = lowered.document();
  std::vector<std::string> names;
  for (const StringIndex name : document.blocks[0].argument_names) {
    names.emplace_back(*document.string(name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(lowered.operands(1), (std::vector<ValueReference>{lowered.argument(0, 0),
                                                              lowered.argument(0, 1),
                                                              lowered.argument(0, 2)}));
}

TEST(BlockLoweringTest, AnArgumentWithoutATypeHasThePlaceholderType) {
  auto lowered = lower(region_with("^bb0(%a):\n  \"test.use\"(%a) : (i32) -> ()\n"));
  EXPECT_EQ(lowered.block_argument_types(0), std::vector<std::string>{"!kavrel.unparsed<>"});
  EXPECT_EQ(lowered.operands(1).at(0), lowered.argument(0));
}

TEST(BlockLoweringTest, ARepeatedArgumentKeepsItsPlaceButIsNotBound) {
  const std::string text = region_with("^bb0(%a: i32, %a: f32, %b: i1):\n"
                                       "  \"test.use\"(%a, %b) : (i32, i1) -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"duplicate block argument `%a` in block"});
  EXPECT_EQ(lowered.result.diagnostics[0].kind, Kind::DuplicateDefinition);
  EXPECT_EQ(lowered.result.diagnostics[0].range, lowered.range_of("%a: f32"));
  EXPECT_EQ(lowered.block_argument_types(0), (std::vector<std::string>{"i32", "f32", "i1"}));
  EXPECT_EQ(lowered.operands(1),
            (std::vector<ValueReference>{lowered.argument(0, 0), lowered.argument(0, 2)}));
}

TEST(BlockLoweringTest, ALabelWrittenTwiceResolvesNothing) {
  const std::string text = region_with(
      "  \"test.br\"()[^dup] : () -> ()\n"
      "^dup:\n"
      "  \"test.ret\"() : () -> ()\n"
      "^dup:\n"
      "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), (std::vector<std::string>{"duplicate block label `^dup` in region",
                                                          "unresolved block `^dup`"}));
  EXPECT_EQ(lowered.result.diagnostics[0].range, lowered.range_of("^dup:", 1));
  EXPECT_EQ(lowered.result.diagnostics[1].kind, Kind::UnresolvedReference);
  EXPECT_EQ(lowered.result.diagnostics[1].range, lowered.range_of("^dup"));
  Document& document = lowered.document();
  EXPECT_EQ(document.string(*document.blocks[1].label), "dup");
  EXPECT_EQ(document.string(*document.blocks[2].label), "dup");
  const Successor& successor = document.successors(lowered.operation(1))->front();
  EXPECT_TRUE(successor.unresolved.has_value());
  EXPECT_EQ(successor.target.index, BlockIndex(UINT32_MAX));
}

TEST(BlockLoweringTest, TheSameLabelInTwoRegionsIsNoConflict) {
  const std::string text =
      "\"test.two\"() ({\n"
      "  \"test.br\"()[^x] : () -> ()\n"
      "^x:\n"
      "  \"test.ret\"() : () -> ()\n"
      "}, {\n"
      "  \"test.br\"()[^x] : () -> ()\n"
      "^x:\n"
      "  \"test.ret\"() : () -> ()\n"
      "}) : () -> ()\n";
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
  Document& document = lowered.document();
  EXPECT_EQ(document.successors(lowered.operation(1))->front().target, lowered.block(1));
  EXPECT_EQ(document.successors(lowered.operation(3))->front().target, lowered.block(3));
}

TEST(BlockLoweringTest, SuccessorArgumentsAreResolvedAndChecked) {
  struct Case {
    std::string_view branch;
    std::vector<std::string> messages;
    std::vector<Kind> kinds;
  } cases[] = {
      {"^bb1 : (%a : i32, %f : f32)", {}, {}},
      {"^bb1 : (%a : i32)", {"successor `^bb1` expects 2 arguments, got 1"}, {Kind::ArityMismatch}},
      {"^bb1 : (%f : f32, %f : f32)",
       {"successor `^bb1` argument 0 has type `f32`, expected `i32`"},
       {Kind::ControlFlow}},
      {"^bb1 : (%p : i64, %a : i32)",
       {"successor `^bb1` argument 0 has type `i64`, expected `i32`",
        "successor `^bb1` argument 1 has type `i32`, expected `f32`"},
       {Kind::ControlFlow, Kind::ControlFlow}},
      {"^bb1 : (%nope : i32, %f : f32)", {"unresolved SSA value `%nope`"}, {Kind::UnresolvedReference}},
      {"^bb1", {"successor `^bb1` expects 2 arguments, got 0"}, {Kind::ArityMismatch}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    const std::string text = region_with(
        "^bb0(%a: i32, %f: f32):\n"
        "  %p = \"test.wide\"() : () -> i64\n"
        "  \"test.br\"()[" + std::string(c.branch) + "] : () -> ()\n"
        "^bb1(%x: i32, %y: f32):\n"
        "  \"test.ret\"() : () -> ()\n");
    auto lowered = lower(text);
    EXPECT_EQ(lowered.messages(), c.messages);
    for (std::size_t i = 0; i < c.kinds.size() && i < lowered.result.diagnostics.size(); ++i) {
      EXPECT_EQ(lowered.result.diagnostics[i].kind, c.kinds[i]);
    }
    const Successor& successor = lowered.document().successors(lowered.operation(2))->front();
    EXPECT_EQ(successor.target, lowered.block(1));
    EXPECT_FALSE(successor.unresolved.has_value());
  }
}

TEST(BlockLoweringTest, SuccessorArgumentsAreTheValuesWritten) {
  const std::string text = region_with(
      "^bb0(%a: i32):\n"
      "  %r:2 = \"test.pair\"() : () -> (i32, i32)\n"
      "  %s = \"test.one\"() : () -> i32\n"
      "  \"test.br\"()[^bb1 : (%s : i32, %a : i32)] : () -> ()\n"
      "^bb1(%x: i32, %y: i32):\n"
      "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text, {.best_effort = false});
  ASSERT_TRUE(lowered.has_document()) << ::testing::PrintToString(lowered.messages());
  Document& document = lowered.document();
  const Successor& successor = document.successors(lowered.operation(3))->front();
  const auto arguments = *document.successor_arguments(successor);
  EXPECT_EQ(std::vector<ValueReference>(arguments.begin(), arguments.end()),
            (std::vector<ValueReference>{lowered.result_of(2), lowered.argument(0)}));
}

TEST(BlockLoweringTest, AnUnresolvedTargetKeepsItsArguments) {
  const std::string text = region_with(
      "^bb0(%a: i32):\n"
      "  \"test.br\"()[^gone : (%a : i32, %none : i32)] : () -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), (std::vector<std::string>{"unresolved block `^gone`",
                                                          "unresolved SSA value `%none`"}));
  Document& document = lowered.document();
  const Successor& successor = document.successors(lowered.operation(1))->front();
  EXPECT_EQ(successor.unresolved->index, DiagnosticIndex(0));
  const auto arguments = *document.successor_arguments(successor);
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], lowered.argument(0));
  EXPECT_TRUE(arguments[1].is_unresolved());
}

TEST(BlockLoweringTest, SuccessorsOfTopLevelOperationsNeverResolve) {
  auto lowered = lower("\"test.br\"()[^bb0] : () -> ()\n");
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"unresolved block `^bb0`"});
  EXPECT_TRUE(lowered.document().successors(lowered.operation(0))->front().unresolved);
}

TEST(BlockLoweringTest, LabelsOfEnclosingRegionsAreNotTargets) {
  const std::string text = region_with(
      "  \"test.inner\"() ({\n"
      "    \"test.br\"()[^outer] : () -> ()\n"
      "  }) : () -> ()\n"
      "^outer:\n"
      "  \"test.ret\"() : () -> ()\n");
  auto lowered = lower(text);
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"unresolved block `^outer`"});
}

TEST(BlockLoweringTest, ARegionWithoutBlocksHasOneEmptyBlock) {
  auto lowered = lower("\"test.op\"() ({\n}) : () -> ()\n", {.best_effort = false});
  ASSERT_TRUE(lowered.has_document());
  Document& document = lowered.document();
  ASSERT_EQ(document.regions.size(), 1u);
  ASSERT_EQ(document.blocks.size(), 1u);
  EXPECT_TRUE(document.block_operations(lowered.block(0))->empty());
  EXPECT_FALSE(document.blocks[0].label.has_value());
}

}  // namespace
}  // namespace kavrel::semantic::lowering
