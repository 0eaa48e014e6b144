// Source-preserving output after every kind of edit, on texts with comments,
// line breaks and blank lines added at token edges: operations holding
// regions in custom and generic form, names written right before comments,
// and the chunks of the custom-syntax corpus and the files of its generic
// form under the registry of every preset. The edits change nothing but mark what they touch; the output
// must lower strictly into a document structurally equal to the edited
// one.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/preserving_edit_check.hpp"
#include "support/preset_registries.hpp"
#include "support/sanitizers.hpp"
#include "support/without_comments.hpp"

namespace kavrel::testing {
namespace {

constexpr std::string_view TEXTS[] = {
    R"(func.func @f(%x: i32, %y: i32, %c: i1) -> i32 {
  // keep me

  %r = scf.if %c -> (i32) {
    // then
    %t = arith.addi %x, %y : i32
    scf.yield %t : i32
  } else {
    scf.yield %y : i32  // else
  }
  return %r : i32
}
)",
    R"(func.func @loop(%lb: index, %ub: index, %st: index, %x: i32) -> i32 {
  %r = scf.for %i = %lb to %ub step %st iter_args(%acc = %x) -> (i32) {
    %n = arith.addi %acc, %x : i32
    scf.yield %n : i32
  }
  scf.for %j = %lb to %ub step %st {
    "t.use"(%j, %r) : (index, i32) -> ()
  }
  return %r : i32
} loc("f":1:1)
)",
    R"(func.func @w(%init: i32, %go: i1) -> i32 {
  %res = scf.while (%a = %init) : (i32) -> i32 {
    "scf.condition"(%go, %a) : (i1, i32) -> ()
  } do {
  ^bb0(%b: i32):
    %n = arith.addi %b, %b : i32
    scf.yield %n : i32
  }
  return %res : i32
}
)",
    R"(module {
  func.func private @decl(i32) -> i32
  func.func @g(%x: i32, %c: i1) -> i32 {
    %a// c
 = arith.addi %x, %x : i32
    cf.cond_br %c, ^t(%a : i32), ^e(%x : i32)
  ^t// label
  (%p// arg
  : i32):
    %q = func.call @decl(%p) : (i32) -> i32
    cf.br ^e(%q : i32)
  ^e(%z: i32):
    "t.region"(%z) ({
    ^bb0(%w: i32):
      "t.use"(%w, %a) : (i32, i32) -> ()
    }, {
      "t.use"(%z) : (i32) -> ()
    }) : (i32) -> ()
    return %z : i32
  }
}
)",
};

TEST(PreservingEditTest, EveryEditKindReadsBackOnTextsWithTriviaAtTokenEdges) {
  std::mt19937_64 random(2026);
  std::size_t checked = 0;
  for (const std::string_view text : TEXTS) {
    for (int round = 0; round < (KAVREL_TEST_SANITIZED ? 60 : 400); ++round) {
      // The first rounds keep the text as written.
      const std::uint64_t edges = round < 8 ? 0 : random() & random();
      const std::string edited = with_trivia_at_edges(text, edges);
      const std::uint64_t marks = random();
      const std::uint64_t kinds = random();
      const bool multiline = (round & 1) == 0;
      const auto failure =
          preserving_edit_failure(edited, all_presets(), marks, kinds, multiline);
      EXPECT_EQ(failure, std::nullopt) << "input:\n" << edited << "\nmarks " << marks
                                       << " kinds " << kinds;
      checked += strictly_lowered(edited, all_presets(), semantic::RetentionMode::Semantic) ? 1 : 0;
    }
  }
  // Most comments and line breaks at token edges leave a text that lowers.
  EXPECT_GT(checked, std::size(TEXTS) * (KAVREL_TEST_SANITIZED ? 20 : 100));
}

// The seeds of the source-preserving fuzz target, each a text and, at its
// end, the marks and edit kinds the target reads.
TEST(PreservingEditTest, TheFuzzSeedsHold) {
  const std::filesystem::path seeds =
      std::filesystem::path(KAVREL_TEST_DATA_DIR) / "../../fuzz/seeds/preserving";
  std::size_t read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().filename().string());
    const auto bytes = read_file_bytes(entry.path());
    const PreservingFuzzInput input = preserving_fuzz_input(bytes);
    EXPECT_EQ(preserving_edit_failure(with_trivia_at_edges(input.text, input.edges),
                                      all_presets(), input.marks, input.kinds, input.multiline),
              std::nullopt);
    ++read;
  }
  EXPECT_GE(read, 10U);
}

TEST(PreservingFuzzInputTest, IntegersComeFromTheEndLastByteMostSignificant) {
  const std::uint8_t data[] = {'a',  'b',                          // text
                               0x11, 0,   0, 0, 0, 0, 0, 0x22,   // kinds
                               0,    0,   0, 0, 0, 0, 0, 0x33,   // edges
                               0x00, 0x01,                       // blocks, multiline
                               0,    0,   0, 0, 0, 0, 0, 0x44};  // marks
  const PreservingFuzzInput input = preserving_fuzz_input(data);
  EXPECT_EQ(input.marks, 0x4400000000000000U);
  EXPECT_TRUE(input.multiline);
  EXPECT_FALSE(input.blocks);
  EXPECT_EQ(input.edges, 0x3300000000000000U);
  EXPECT_EQ(input.kinds, 0x2200000000000011U);
  EXPECT_EQ(input.text, "ab");
  // A short input gives what it has, its last byte the most significant.
  const std::vector<std::uint8_t> short_input = {0x01, 0x02};
  EXPECT_EQ(preserving_fuzz_input(short_input).marks, 0x0201U);
}

TEST(WithTriviaAtEdgesTest, AddsCommentsAndLineBreaksAfterThePickedTokens) {
  EXPECT_EQ(with_trivia_at_edges("%a = b", 0), "%a = b");
  // Tokens: `%a`, ` `, `=`, ` `, `b`, end; the picks follow the token's
  // index: a comment, a line break, a blank line.
  EXPECT_EQ(with_trivia_at_edges("%a = b", 0b10101), "%a// c\n =\n\n b\n");
  EXPECT_EQ(with_trivia_at_edges("x", ~std::uint64_t{0}), "x// c\n");
}

constexpr std::size_t SHARDS = 8;
constexpr CorpusSample SAMPLE(SHARDS, 9);

class PreservingEditCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PreservingEditCorpusTest, EveryEditKindReadsBackOnTheCorpus) {
  // Custom syntax, and mlir-opt's generic form of it, whose inherent
  // attributes are properties.
  const auto files = generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "../shared/corpus/mlir");
  std::size_t inputs_seen = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!SAMPLE.in_shard(index, GetParam())) {
      continue;
    }
    const auto bytes = read_file_bytes(files[index]);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::vector<std::string_view> inputs = split_inputs(text);
    for (std::size_t input = 0; input < inputs.size(); ++input) {
      std::mt19937_64 random(index * 1000 + input);
      const std::uint64_t edges = input % 2 == 0 ? 0 : random() & random() & random();
      const std::string edited = with_trivia_at_edges(inputs[input], edges);
      const auto failure =
          preserving_edit_failure(edited, all_presets(), random(), random(), input % 3 != 0);
      EXPECT_EQ(failure, std::nullopt)
          << std::filesystem::relative(files[index], KAVREL_CORPUS_DIR).generic_string()
          << " input " << input;
      ++inputs_seen;
    }
  }
  EXPECT_GT(inputs_seen, 0U);
}

INSTANTIATE_TEST_SUITE_P(Shards, PreservingEditCorpusTest,
                         ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::testing
