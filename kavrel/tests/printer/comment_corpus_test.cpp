// Comments are layout on real MLIR: every input of the corpus's test files
// (the chunks between `// -----` lines) that holds a comment lowers the
// same as the input with its comments cut out, under the baseline registry
// and under the registry of all built-in presets: both strictly into
// structurally equal documents, or neither, with the same findings.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/parsed_input.hpp"
#include "support/preset_registries.hpp"
#include "support/without_comments.hpp"

namespace kavrel::printer {
namespace {

namespace fs = std::filesystem;

// Shards run side by side under ctest; sanitizer builds take every
// seventh file, from where the run chooses.
constexpr std::size_t SHARDS = 16;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 7);

// A text that does not parse gives an empty result, with neither document nor findings. Two texts
// that both fail to parse therefore agree in `disagreement`.
semantic::LoweringResult lower_strictly(std::string_view text,
                                        const dialect::DialectRegistry& registry) {
  const auto parsed = testing::parse_input(text, registry);
  if (!parsed) {
    return {};
  }
  return semantic::lowering::lower_with_registry(*parsed, false, semantic::RetentionMode::Semantic,
                                                 registry);
}

// The findings as texts; the offset that a duplicate key's message names
// moves with the comments before it.
std::vector<std::string> finding_texts(const semantic::LoweringResult& lowered) {
  std::vector<std::string> texts;
  for (const semantic::SemanticDiagnostic& diagnostic : lowered.diagnostics) {
    const std::size_t offset = diagnostic.message.find(" (previous at ");
    // Without the marker `find` gives npos and `substr` keeps the whole message; with it, a
    // message ending in " (previous at 120)" loses that tail.
    texts.push_back(diagnostic.message.substr(0, offset));
  }
  return texts;
}

// How the two lowerings of one input disagree; empty when they agree.
std::string disagreement(std::string_view with, std::string_view without,
                         const dialect::DialectRegistry& registry, bool& lowered) {
  const semantic::LoweringResult commented = lower_strictly(with, registry);
  const semantic::LoweringResult plain = lower_strictly(without, registry);
  // Set before the first return, so the caller's count is right even when the two lowerings
  // disagree. It tells of the comment-free text only.
  lowered = plain.document.has_value();
  if (commented.document.has_value() != plain.document.has_value()) {
    // The findings come from the side that has no document, as they say why it failed. They are
    // empty when that side did not even parse, hence the check before `front()`.
    const auto& findings = commented.document ? plain.diagnostics : commented.diagnostics;
    return std::string(commented.document ? "lowers only with" : "lowers only without") +
           " its comments: " + (findings.empty() ? "" : findings.front().message);
  }
  // Compared as lists, so the number and order of the findings count too, also when neither side
  // has a document.
  if (finding_texts(commented) != finding_texts(plain)) {
    return "other findings";
  }
  // Past the first check both documents exist or neither does, so testing `plain.document` is
  // enough to dereference both.
  if (plain.document && !compare::structurally_eq(*commented.document, *plain.document)) {
    return "documents differ";
  }
  return {};
}

class CommentCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CommentCorpusTest, InputsLowerAsWithoutTheirComments) {
  const auto files = testing::corpus_files({"mlir"});
  KAVREL_REQUIRE_CORPUS(!files.empty(), "../shared/corpus/mlir");
  // The baseline must stay first: the failure message picks its label by comparing with
  // `registries[0]`.
  const dialect::DialectRegistry* registries[] = {&dialect::DialectRegistry::baseline(),
                                                  &testing::all_presets()};
  std::size_t compared = 0;
  std::size_t lowered = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!SAMPLE.in_shard(index, GetParam())) {
      continue;
    }
    const auto bytes = testing::read_file_bytes(files[index]);
    // The text and the inputs split from it are views into `bytes`, which must outlive the loop
    // over them.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<std::string_view> inputs = testing::split_inputs(text);
    for (std::size_t input = 0; input < inputs.size(); ++input) {
      const std::string without = testing::without_comments(inputs[input]);
      // An input without comments would be compared with itself, so it is skipped and not counted.
      if (without == inputs[input]) {
        continue;
      }
      for (const dialect::DialectRegistry* registry : registries) {
        bool plain_lowered = false;
        const std::string problem = disagreement(inputs[input], without, *registry, plain_lowered);
        // Counts pairs of input and registry: one commented input adds 2.
        ++compared;
        lowered += plain_lowered ? 1 : 0;
        EXPECT_EQ(problem, "") << fs::relative(files[index], KAVREL_CORPUS_DIR).generic_string()
                               << " input " << input
                               << (registry == registries[0] ? " (baseline)" : " (presets)");
      }
    }
  }
  // Two inputs that both fail to lower also agree, so a shard must have compared something and
  // lowered at least one comment-free text; otherwise it could pass without testing any document.
  EXPECT_GT(compared, 0U);
  EXPECT_GT(lowered, 0U);
}

// The end of the range is exclusive, giving shards 0 to 15. It has to match the count given to
// `SAMPLE`, or some files would go unread.
INSTANTIATE_TEST_SUITE_P(Shards, CommentCorpusTest, ::testing::Range<std::size_t>(0, SHARDS));

TEST(WithoutComments, CutsCommentsOutsideStrings) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view without;
  };
  // A cut runs from the slashes up to the line break, which stays, with a `\r` before it: `a = 5
  // // note: x\r\nb` becomes `a = 5 \r\nb`. Slashes are text inside a string on one line and
  // inside a closed `<...>` body directly after a `#` or `!` name. A blank before the bracket or a
  // missing `>` takes that protection away, so `#a <x//y>` is cut to `#a <x`.
  const Case cases[] = {
      {.name = "a whole line", .text = "// c\na\n", .without = "\na\n"},
      {.name = "after a value", .text = "a = 5 // note: x\r\nb", .without = "a = 5 \r\nb"},
      {.name = "at the end of input", .text = "a // c", .without = "a "},
      {.name = "slashes in a string", .text = "\"a//b\" // c", .without = "\"a//b\" "},
      {.name = "an escaped quote", .text = "\"a\\\"//\" //", .without = "\"a\\\"//\" "},
      {.name = "a string ended by a line break",
       .text = "\"open\n// c\nb",
       .without = "\"open\n\nb"},
      {.name = "a lone slash", .text = "a / b", .without = "a / b"},
      {.name = "slashes in a dialect body", .text = "#a.b<x//y> // c", .without = "#a.b<x//y> "},
      {.name = "a dialect body over lines",
       .text = "!t = !a<q // r\n> // c\nx",
       .without = "!t = !a<q // r\n> \nx"},
      {.name = "a string in a dialect body", .text = "#a<\">//\"> //", .without = "#a<\">//\"> "},
      {.name = "a blank before the bracket", .text = "#a <x//y>", .without = "#a <x"},
      {.name = "an unclosed body", .text = "#a.b<x) // c", .without = "#a.b<x) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::without_comments(c.text), c.without);
  }
}

TEST(WithoutComments, SplitsInputsAtSeparatorLines) {
  // A separator line is dropped together with its line break. The line with four dashes is an
  // ordinary comment and stays with `b`, while `// ----- x` separates in spite of its trailing
  // text. The two separators in a row leave the empty input between them, which is kept, so input
  // numbers count it.
  const std::vector<std::string_view> expected = {"a\n", "b\n// ----\n", "", "c"};
  EXPECT_EQ(testing::split_inputs("a\n// -----\nb\n// ----\n// -----\n// ----- x\nc"), expected);
  EXPECT_EQ(testing::split_inputs("only"), std::vector<std::string_view>{"only"});
}

}  // namespace
}  // namespace kavrel::printer
