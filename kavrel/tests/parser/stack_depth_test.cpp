// Parsing on threads with small stacks: nesting that the count limits allow
// but the stack cannot hold ends in the depth diagnostic, never in a crash,
// and the tree stays lossless.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "parse_test_support.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::parser::testing {
namespace {

// The tests feed generated, deeply nested source text to the parser on threads of a chosen stack
// size and look at the first diagnostic. String builders make the input, a table row pairs it with
// limits and a stack size, and the parse runs inside a callable that fills an optional owned by
// the test. The checks run after the helper call: result present, tree sound, then the
// diagnostics. The last test covers the opposite side, where a large stack and a raised limit must
// give no diagnostic at all.
constexpr std::size_t KIB = 1024;

// Wraps one leaf operation in the given number of generic operations, all openers first and then
// as many closers. A depth of 0 gives the leaf alone.
std::string nested_regions(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "\"t.r\"() ({\n";
  text += "\"t.leaf\"() : () -> ()\n";
  for (std::size_t i = 0; i < depth; ++i) text += "}) : () -> ()\n";
  return text;
}

// Nests through the encoding slot of the tensor type, not through regions. A depth of 2 gives
// tensor<4xf32, tensor<4xf32, i32>> as the result type of a single operation.
std::string nested_encodings(std::size_t depth) {
  std::string type;
  for (std::size_t i = 0; i < depth; ++i) type += "tensor<4xf32, ";
  type += "i32";
  type.append(depth, '>');
  return "\"t.typed\"() : () -> " + type + "\n";
}

// Like nested_regions but with caller-chosen content, so region nesting and type nesting can use
// up the same stack. The inner text must end in a newline to keep the closers on their own lines.
std::string regions_around(std::size_t regions, const std::string& inner) {
  std::string text;
  for (std::size_t i = 0; i < regions; ++i) text += "\"t.r\"() ({\n";
  text += inner;
  for (std::size_t i = 0; i < regions; ++i) text += "}) : () -> ()\n";
  return text;
}

// The text is an owning string because the inputs are built at run time; the name only views a
// literal.
struct StackCase {
  std::string_view name;
  std::string text;
  GrammarLimits limits;
  std::size_t stack_bytes;
};

TEST(StackDepth, DeepNestingOnASmallStackEndsInADepthDiagnostic) {
  GrammarLimits deep;
  deep.max_delimiter_depth = 100'000;
  const StackCase cases[] = {
      {.name = "1,100 regions, raised delimiter limit, 512 KiB stack",
       .text = nested_regions(1'100),
       .limits = deep,
       .stack_bytes = 512 * KIB},
      {.name = "63 regions around 300 tensor encodings, default limits, 64 KiB stack",
       .text = regions_around(63, nested_encodings(300)),
       .limits = {},
       .stack_bytes = 64 * KIB},
      {.name = "20,000 attribute arrays, raised delimiter limit, 256 KiB stack",
       .text = "\"t.a\"() {a = " + std::string(20'000, '[') + std::string(20'000, ']') +
               "} : () -> ()\n",
       .limits = deep,
       .stack_bytes = 256 * KIB},
  };
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Parsed> parsed;
    // The callable writes through a reference, so the optional must outlive it, and the reads
    // below rely on the helper returning only once the callable is done.
    kavrel::testing::run_on_stack_of(c.stack_bytes, [&] { parsed.emplace(parse(c.text, c.limits)); });
    ASSERT_TRUE(parsed.has_value());
    expect_sound(*parsed);
    const auto& diagnostics = parsed->syntax.diagnostics;
    ASSERT_FALSE(diagnostics.empty());
    // Only the tag is compared, so a row passes whichever bound stopped the nesting. The next test
    // tells the bounds apart.
    EXPECT_EQ(diagnostics.front().kind.tag(), ParseDiagnosticKind::Tag::DepthLimit);
  }
}

// The finding names what stopped the nesting: the limit passed, a bound of
// the grammar that a raised limit does not lift, or the thread's stack when
// it runs short before either.
TEST(StackDepth, TheDepthFindingNamesTheBoundReached) {
  GrammarLimits deep;
  deep.max_delimiter_depth = 100'000;
  // 64 MiB, large enough that the count limits are reached before the stack runs short.
  constexpr std::size_t LARGE = 64 * 1024 * KIB;
  const std::string arrays =
      "\"t.a\"() {a = " + std::string(20'000, '[') + std::string(20'000, ']') + "} : () -> ()\n";
  struct BoundCase {
    std::string_view name;
    std::string text;
    GrammarLimits limits;
    std::size_t stack_bytes;
    DepthBound bound;
  };
  // Rows reuse one shape of input and change the limit or the stack, so the expected bound follows
  // from that change. The 20,000 arrays stop at Configured by default, at NestingCap once the
  // limit is raised, and at Stack when only 64 KiB remain.
  const BoundCase cases[] = {
      {.name = "65 regions, default limit",
       .text = nested_regions(65),
       .limits = {},
       .stack_bytes = LARGE,
       .bound = DepthBound::Configured},
      {.name = "1,100 regions, raised limit",
       .text = nested_regions(1'100),
       .limits = deep,
       .stack_bytes = LARGE,
       .bound = DepthBound::RegionCap},
      {.name = "1,000 regions, raised limit, 64 KiB stack",
       .text = nested_regions(1'000),
       .limits = deep,
       .stack_bytes = 64 * KIB,
       .bound = DepthBound::Stack},
      {.name = "20,000 arrays, default limit",
       .text = arrays,
       .limits = {},
       .stack_bytes = LARGE,
       .bound = DepthBound::Configured},
      {.name = "20,000 arrays, raised limit",
       .text = arrays,
       .limits = deep,
       .stack_bytes = LARGE,
       .bound = DepthBound::NestingCap},
      {.name = "20,000 arrays, raised limit, 64 KiB stack",
       .text = arrays,
       .limits = deep,
       .stack_bytes = 64 * KIB,
       .bound = DepthBound::Stack},
      {.name = "300 tensor encodings, default limit",
       .text = nested_encodings(300),
       .limits = {},
       .stack_bytes = LARGE,
       .bound = DepthBound::Configured},
      {.name = "1,000 tensor encodings, raised limit",
       .text = nested_encodings(1'000),
       .limits = deep,
       .stack_bytes = LARGE,
       .bound = DepthBound::NestingCap},
      {.name = "1,000 tensor encodings, raised limit, 64 KiB stack",
       .text = nested_encodings(1'000),
       .limits = deep,
       .stack_bytes = 64 * KIB,
       .bound = DepthBound::Stack},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Parsed> parsed;
    kavrel::testing::run_on_exact_stack_of(c.stack_bytes,
                                           [&] { parsed.emplace(parse(c.text, c.limits)); });
    ASSERT_TRUE(parsed.has_value());
    expect_sound(*parsed);
    const auto& diagnostics = parsed->syntax.diagnostics;
    ASSERT_FALSE(diagnostics.empty());
    // Compares the whole kind, including the bound it carries, where the test above settles for
    // the tag.
    EXPECT_EQ(diagnostics.front().kind, ParseDiagnosticKind::DepthLimitAt(c.bound));
  }
}

// The same inputs parse as before on a stack large enough for them: the
// budget only refuses what would not fit.
TEST(StackDepth, ALargeStackKeepsTheCountLimits) {
  // The raised limit is needed here: 65 regions already end in a diagnostic under the default one.
  GrammarLimits deep;
  deep.max_delimiter_depth = 100'000;
  std::optional<Parsed> parsed;
  kavrel::testing::run_on_stack_of(64 * 1024 * KIB,
                                   [&] { parsed.emplace(parse(nested_regions(1'000), deep)); });
  ASSERT_TRUE(parsed.has_value());
  expect_sound(*parsed);
  EXPECT_TRUE(parsed->syntax.diagnostics.empty());
  std::size_t regions = 0;
  // Adds 0 or 1 per node. The count shows that no level was dropped, which an empty diagnostic
  // list alone would not prove.
  for (const auto& node : parsed->tree().nodes()) regions += node.kind == SyntaxKind::Region;
  EXPECT_EQ(regions, 1'000u);
}

}  // namespace
}  // namespace kavrel::parser::testing
