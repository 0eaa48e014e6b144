// The one-pass matcher of wanted ranges against node ranges agrees with a
// plain set lookup on node sequences shaped like preorder walks (starts
// never decrease), for sorted, unsorted and repeated wanted ranges.

#include "semantic/verify/node_range_matcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "retained_syntax_fixture.hpp"

namespace kavrel::semantic {
namespace {

using source::TextRange;

bool matches(const std::vector<TextRange>& nodes, const std::vector<TextRange>& wanted) {
  NodeRangeMatcher matcher;
  matcher.reset(wanted);
  for (const TextRange& node : nodes) {
    matcher.offer(node.start, [&] { return node.end; });
  }
  return matcher.all_found();
}

TEST(NodeRangeMatcherTest, SmallCases) {
  const std::vector<TextRange> nodes = {{0, 10}, {0, 4}, {0, 2}, {2, 4}, {5, 10}, {5, 5}, {7, 10}};
  struct Case {
    std::vector<TextRange> wanted;
    bool found;
  };
  const Case cases[] = {
      {{}, true},
      {{{0, 10}}, true},
      {{{0, 2}, {0, 4}, {0, 10}}, true},
      {{{7, 10}, {0, 2}}, true},
      {{{5, 5}, {5, 5}, {5, 10}}, true},
      {{{0, 3}}, false},
      {{{1, 4}}, false},
      {{{0, 2}, {6, 10}}, false},
      {{{7, 10}, {11, 12}}, false},
      {{{5, 10}, {5, 7}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.wanted.size()));
    EXPECT_EQ(matches(nodes, c.wanted), c.found);
  }
}

// Random preorder-like sequences: each node starts at or after the one
// before; groups of nodes share a start, as nested nodes that begin at one
// token do.
TEST(NodeRangeMatcherTest, AgreesWithASetOnRandomSequences) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 400; ++round) {
    std::vector<TextRange> nodes;
    std::uint32_t start = 0;
    const int count = std::uniform_int_distribution<int>(0, 60)(random);
    for (int i = 0; i < count; ++i) {
      start += std::uniform_int_distribution<std::uint32_t>(0, 2)(random) == 0 ? 0 : 3;
      nodes.push_back({start, start + std::uniform_int_distribution<std::uint32_t>(0, 8)(random)});
    }
    const std::set<std::pair<std::uint32_t, std::uint32_t>> present = [&] {
      std::set<std::pair<std::uint32_t, std::uint32_t>> set;
      for (const TextRange& node : nodes) {
        set.insert({node.start, node.end});
      }
      return set;
    }();
    std::vector<TextRange> wanted;
    const int wanted_count = std::uniform_int_distribution<int>(0, 30)(random);
    for (int i = 0; i < wanted_count; ++i) {
      if (!nodes.empty() && std::uniform_int_distribution<int>(0, 9)(random) != 0) {
        wanted.push_back(
            nodes[std::uniform_int_distribution<std::size_t>(0, nodes.size() - 1)(random)]);
      } else {
        const std::uint32_t s = std::uniform_int_distribution<std::uint32_t>(0, start + 3)(random);
        wanted.push_back({s, s + std::uniform_int_distribution<std::uint32_t>(0, 8)(random)});
      }
    }
    if (round % 2 == 0) {
      std::ranges::sort(wanted, [](const TextRange& a, const TextRange& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
      });
    }
    const bool expected = std::ranges::all_of(
        wanted, [&](const TextRange& r) { return present.contains({r.start, r.end}); });
    SCOPED_TRACE(round);
    EXPECT_EQ(matches(nodes, wanted), expected);
  }
}

// Many wanted ranges at one start: the search from the cursor reaches every
// one of them.
TEST(NodeRangeMatcherTest, LongRunsAtOneStartAreSearched) {
  std::vector<TextRange> nodes;
  std::vector<TextRange> wanted;
  for (std::uint32_t end = 1000; end > 0; --end) {
    nodes.push_back({0, end});
    if (end % 3 == 0) {
      wanted.push_back({0, end});
    }
  }
  EXPECT_TRUE(matches(nodes, wanted));
  wanted.push_back({0, 1001});
  EXPECT_FALSE(matches(nodes, wanted));
}

// A left-associated affine expression nests hundreds of nodes that start at
// one token; offered in preorder from a parsed tree, every node range is
// found, and a range no node has is not.
TEST(NodeRangeMatcherTest, ParsedNodesSharingOneStartAreAllFound) {
  std::string expression = "d0";
  for (int i = 0; i < 300; ++i) {
    expression += " + d0";
  }
  const parser::ParsedFile parsed =
      testing::parse_text("\"a\"() {m = affine_map<(d0) -> (" + expression + ")>} : () -> ()");
  const auto& tree = *parsed.syntax.tree;
  std::vector<TextRange> nodes;
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    if (const auto range = tree.text_range(representation::NodeId(i))) {
      nodes.push_back(*range);
    }
  }
  std::map<std::uint32_t, int> sharing;
  for (const TextRange& node : nodes) {
    ++sharing[node.start];
  }
  const auto widest = std::ranges::max_element(
      sharing, [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_GT(widest->second, 300);
  std::vector<TextRange> wanted = nodes;
  std::ranges::reverse(wanted);
  EXPECT_TRUE(matches(nodes, wanted));
  wanted.push_back({widest->first, widest->first + 1});
  EXPECT_FALSE(matches(nodes, wanted));
}

}  // namespace
}  // namespace kavrel::semantic
