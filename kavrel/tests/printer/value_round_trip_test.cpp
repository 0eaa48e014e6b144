// Spellings lowered and printed back: the canonical forms, and the fixed
// point of lowering and printing over every value spelling of the corpus.

#include "printer/value_round_trip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "parser/parsed_file.hpp"
#include "printer/print_error.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;

// One row of the table below. `family` selects the lowering function and, through the type of
// value that comes back, the `canonical` overload; `printed` is the exact text expected, blanks
// included.
struct CanonicalCase {
  SpellingFamily family;
  std::string_view spelling;
  std::string_view printed;
};

// Canonical text is rebuilt from the value: composite types close with
// ` >`, one function-typed result stands bare, negations print with a
// blank, dictionaries sort and fill in `unit`, strings take their one
// quoting.
TEST(CanonicalPrintingTest, LoweredSpellingsPrintCanonically) {
  // Some rows are canonical already and must come back unchanged. `(i32) -> (i1) -> i1` is one,
  // and the row above it, with the result in parentheses, has to print as the same text. Blanks
  // around a colon depend on the value: `42 : i32` loses them, while `0xFF : i8` keeps them.
  const CanonicalCase cases[] = {
      {SpellingFamily::Type, "tuple<>", "tuple< >"},
      {SpellingFamily::Type, "complex<f32>", "complex<f32 >"},
      {SpellingFamily::Type, "(i32) -> ((i1) -> i1)", "(i32) -> (i1) -> i1"},
      {SpellingFamily::Type, "(i32) -> (i1) -> i1", "(i32) -> (i1) -> i1"},
      {SpellingFamily::Type, "tensor< 4 x ? x f32 >", "tensor<4x?xf32 >"},
      {SpellingFamily::Type, "tensor<*xf32>", "tensor<*xf32 >"},
      {SpellingFamily::Type, "memref<*xf32>", "memref<*xf32 >"},
      {SpellingFamily::Type, "memref<?xf32>", "memref<?xf32 >"},
      {SpellingFamily::Type, "vector<[4]x8xf32>", "vector<[4]x8xf32 >"},
      {SpellingFamily::Type, "memref<2x3xf32, affine_map<(d0, d1) -> (d0, d1)>, 1>",
       "memref<2x3xf32, affine_map<(d0, d1) -> (d0, d1)>, 1 >"},
      {SpellingFamily::Type, "memref<?x?xf32, strided<[?, 1], offset: ?>>",
       "memref<?x?xf32, strided<[?,1],offset:?> >"},
      {SpellingFamily::Type, "(i32, f32) -> (f32, i1)", "(i32, f32) -> (f32, i1)"},
      {SpellingFamily::Attribute, "affine_map<(d0) -> (-d0 * 2)>",
       "affine_map<(d0) -> (- d0 * 2)>"},
      {SpellingFamily::Attribute, "affine_map<(d0, d1) -> (d0 * -d1)>",
       "affine_map<(d0, d1) -> (d0 * - d1)>"},
      {SpellingFamily::Attribute, "affine_map<(d0) -> (- - d0, -(d0 + 1))>",
       "affine_map<(d0) -> (- - d0, - (d0 + 1))>"},
      {SpellingFamily::Attribute, "affine_map<(d0, d1)[s0] -> (d0 + s0, d1 floordiv (s0 * 2))>",
       "affine_map<(d0, d1)[s0] -> (d0 + s0, d1 floordiv (s0 * 2))>"},
      {SpellingFamily::Attribute, "affine_set<(d0)[s0] : (d0 - s0 >= 0, d0 == 0)>",
       "affine_set<(d0)[s0] : (d0 - s0 >= 0, d0 == 0)>"},
      {SpellingFamily::Attribute, "{b = 1, a}", "{a = unit, b = 1}"},
      {SpellingFamily::Attribute, "\"\\41\"", "\"A\""},
      {SpellingFamily::Attribute, "42 : i32", "42:i32"},
      {SpellingFamily::Attribute, "0xFF : i8", "0xFF : i8"},
      {SpellingFamily::Attribute, "array<i8: 255, -128>", "array<i8: 255, -128>"},
      {SpellingFamily::Attribute, "[@a::@\"b c\", type<i32>]", "[@a::@\"b c\", i32]"},
      {SpellingFamily::Location, "loc(fused<\"m\">[\"a\"(\"b\"), callsite(\"f\" at \"g\":1:2)])",
       "loc(fused<\"m\">[\"a\"(\"b\"), callsite(\"f\" at \"g\":1:2)])"},
  };
  for (const CanonicalCase& c : cases) {
    SCOPED_TRACE(c.spelling);
    // A new fixture for each row, so that the check for no diagnostics concerns this spelling
    // alone.
    LoweringFixture fixture;
    std::optional<std::string> printed;
    switch (c.family) {
      case SpellingFamily::Type:
        printed = canonical(fixture.document(), fixture.lower_type(c.spelling));
        break;
      case SpellingFamily::Attribute:
        printed = canonical(fixture.document(), fixture.lower_attribute(c.spelling));
        break;
      case SpellingFamily::Location:
        printed = canonical(fixture.document(), fixture.lower_location(c.spelling));
        break;
    }
    EXPECT_TRUE(fixture.diagnostics().empty());
    // An empty optional equals no text, so a value that does not print fails here without a
    // separate check.
    EXPECT_EQ(printed, c.printed);
    // Lowers the spelling again in the same fixture and then lowers its printed text. `NotClean`
    // would mean that the comparisons inside were skipped. `Fixed` comes back even when one of
    // them fails, and the failure is then reported by the helper's own expectations.
    EXPECT_EQ(check_round_trip(fixture, c.family, c.spelling), RoundTrip::Fixed);
  }
}

TEST(CanonicalPrintingTest, InvalidUtf8InAnOpaqueTypeIsKeptAsWritten) {
  // Only the dialect reads the body of its type, so MLIR keeps its bytes,
  // UTF-8 or not, and reads them back as they are.
  LoweringFixture fixture;
  // The byte 0xFF occurs in no valid UTF-8 text, so a printer that checked or re-encoded the body
  // would change it or refuse.
  const semantic::TypeValue value = fixture.lower_type("!foo.bar<\"\xFF\">");
  ASSERT_TRUE(fixture.diagnostics().empty());
  EXPECT_EQ(printer::canonical_type_spelling(fixture.document(), value), "!foo.bar<\"\xFF\">");
  // Inside a composite type the opaque body still keeps its bytes, while the tuple around it is
  // rebuilt and gains the blank before its closing bracket.
  const auto tuple = printer::canonical_type_spelling(
      fixture.document(), fixture.lower_type("tuple<i32, !foo.bar<\"\xFF\">>"));
  ASSERT_TRUE(fixture.diagnostics().empty());
  EXPECT_EQ(tuple, "tuple<i32, !foo.bar<\"\xFF\"> >");
}

// Lowering returns a value even for these broken spellings, and one bad part must stop the whole
// from printing: `foo` is only one element of the tuple, and `d1` is missing from the declared
// dimensions `(d0)`.
TEST(CanonicalPrintingTest, InvalidValuesDoNotPrint) {
  LoweringFixture fixture;
  EXPECT_EQ(canonical(fixture.document(), fixture.lower_type("tuple<i32, foo>")), std::nullopt);
  EXPECT_EQ(canonical(fixture.document(), fixture.lower_attribute("[1,]")), std::nullopt);
  EXPECT_EQ(canonical(fixture.document(), fixture.lower_location("loc(\"f\":-3:4)")), std::nullopt);
  EXPECT_EQ(canonical(fixture.document(), fixture.lower_attribute("affine_map<(d0) -> (d1)>")),
            std::nullopt);
}

// Shards run side by side under ctest; sanitizer builds take every fifth
// file.
constexpr std::size_t SHARDS = 8;
// The suite at the end of the file ranges over the same `SHARDS`. With two different counts, some
// files could fall in a shard that no test instance runs.
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 5);

// The parameter is the shard number, from 0 to `SHARDS` - 1.
class CorpusRoundTripTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusRoundTripTest, CleanSpellingsReachAFixedPoint) {
  const std::vector<fs::path> files = generic_and_mlir_corpus_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  std::size_t fixed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A file is chosen by its position in the list, so shards running as separate processes divide
    // the corpus properly only while they all see the files in the same order.
    if (!SAMPLE.in_shard(i, GetParam())) {
      continue;
    }
    const auto bytes = read_file_bytes(files[i]);
    const auto file = parser::ParsedFile::parse(bytes);
    ASSERT_TRUE(file.has_value()) << files[i];
    const ValueSpellings spellings = collect_value_spellings(*file, {.alias_values = true});
    // One fixture serves the whole file and its diagnostics pile up. That is harmless because
    // `check_round_trip` compares with the count at its own start, so an unclean spelling does not
    // taint the ones after it.
    LoweringFixture fixture;
    // Set before the first lowering, so that spellings which name an alias of this file can be
    // resolved.
    fixture.type_aliases = spellings.type_aliases;
    fixture.attribute_aliases = spellings.attribute_aliases;
    for (const ValueSpelling& spelling : spellings.spellings) {
      SCOPED_TRACE(files[i].string());
      // An unclean spelling is passed over, not failed, since the fixed point is promised only for
      // text that lowers without a diagnostic.
      if (check_round_trip(fixture, spelling.family, spelling.text) == RoundTrip::Fixed) {
        ++fixed;
      }
    }
  }
  // Keeps the test from passing on nothing: if all spellings were unclean, no expectation in the
  // loop would have failed.
  EXPECT_GT(fixed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusRoundTripTest, ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::testing
