// The skeleton of a parsed file: the ranges gathered during the walk are
// the ranges the tree gives for the same nodes.

#include "semantic/lowering/syntax_collection.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "support/parsed_input.hpp"

namespace kavrel::semantic::lowering {
namespace {

// The span borrows the text, which must outlive it; the inputs here are string literals, so they
// do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `ranges[i]` belongs to `nodes[i]`. The size check has to be fatal, because the loop indexes both
// spans by the length of the first. It leaves only this helper, so the caller goes on with its
// next list.
void expect_tree_ranges(const representation::SyntaxTree& tree,
                        std::span<const representation::NodeId> nodes,
                        std::span<const std::optional<source::TextRange>> ranges) {
  ASSERT_EQ(nodes.size(), ranges.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ranges[i], tree.text_range(nodes[i]));
  }
}

// In the nested case the six operations are outer, inner, x, br, y and last. Outer has two regions
// and inner one; the blocks are `^bb0`, `^bb1` and the unlabelled one within inner, since the
// empty second region adds none. Unclosed and cut-short inputs must still give a tree, with the
// broken operation counted.
TEST(SyntaxCollectionTest, RangesAreTheTreesRanges) {
  struct Case {
    const char* what;
    std::string_view text;
    std::size_t operations;
    std::size_t regions;
    std::size_t blocks;
  } cases[] = {
      {"empty file", "", 0, 0, 0},
      {"one operation", "%0 = \"test.a\"() : () -> i32\n", 1, 0, 0},
      {"nested regions and labelled blocks",
       "\"test.outer\"() ({\n^bb0(%a: i32):\n  \"test.inner\"() ({\n    \"test.x\"() : () -> ()\n"
       "  }) : () -> ()\n  \"test.br\"()[^bb1] : () -> ()\n^bb1:\n  \"test.y\"() : () -> ()\n"
       "}, {\n}) : () -> ()  // trailing comment\n\"test.last\"() : () -> ()",
       6, 3, 3},
      {"unclosed region", "\"test.open\"() ({\n  \"test.in\"() : () -> ()\n", 2, 1, 1},
      {"operation cut short", "%0 = \"test.cut\"(", 1, 0, 0},
      {"region of an unregistered custom operation",
       "test.custom {\n  \"test.in\"() : () -> ()\n}\n", 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = testing::parse_input(bytes_of(c.text));
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->syntax.tree);
    // The reference points into `parsed`, which has to stay alive until the last range is
    // compared.
    const representation::SyntaxTree& tree = *parsed->syntax.tree;
    const SyntaxCollection syntax = collect_syntax(tree, false);
    // Counts are pinned by the table because the range comparison alone would pass on two empty
    // lists.
    EXPECT_EQ(syntax.operations.size(), c.operations);
    EXPECT_EQ(syntax.regions.size(), c.regions);
    EXPECT_EQ(syntax.blocks.size(), c.blocks);
    expect_tree_ranges(tree, syntax.operations, syntax.operation_ranges);
    expect_tree_ranges(tree, syntax.regions, syntax.region_ranges);
    expect_tree_ranges(tree, syntax.blocks, syntax.block_ranges);
  }
}

}  // namespace
}  // namespace kavrel::semantic::lowering
