// Own round trip over the corpus: every file that lowers strictly under
// the empty registry prints canonically into text that parses and lowers
// strictly again, into a document structurally equal to the first, which
// prints the same bytes. Files whose round trip breaks are listed by cause
// in corpus_round_trip_exceptions.tsv; a listed file that starts passing
// fails the test too, so the list cannot go stale.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::printer {
namespace {

namespace fs = std::filesystem;

// Shards run side by side under ctest; sanitizer builds take every
// fourteenth file.
constexpr std::size_t SHARDS = 16;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 14);

#ifdef KAVREL_CORPUS_DIR
const fs::path CORPUS_DIR = KAVREL_CORPUS_DIR;
#else
const fs::path CORPUS_DIR;
#endif

// How one file's round trip went.
enum class Outcome {
  NotStrict,         // the file itself does not lower strictly: not part of the check
  Holds,             // parsed, lowered, equal and printed the same bytes
  PrintRefused,      // the first document did not print
  NotReadBack,       // the output did not lower strictly
  NotEqual,          // the second document differs structurally
  BytesDiffer,       // the second document printed other bytes
};

const char* outcome_name(Outcome outcome) {
  switch (outcome) {
    case Outcome::NotStrict:
      return "not strict";
    case Outcome::Holds:
      return "holds";
    case Outcome::PrintRefused:
      return "print refused";
    case Outcome::NotReadBack:
      return "output not read back";
    case Outcome::NotEqual:
      return "not structurally equal";
    case Outcome::BytesDiffer:
      return "second print differs";
  }
  return "?";
}

struct Trip {
  Outcome outcome = Outcome::NotStrict;
  std::string detail;
};

std::optional<semantic::Document> lower_strictly(std::span<const std::uint8_t> bytes,
                                                 std::string& detail) {
  const auto parsed = testing::parse_input(bytes);
  if (!parsed) {
    detail = "not parsed";
    return std::nullopt;
  }
  auto lowered = semantic::lowering::lower_with_registry(
      *parsed, false, semantic::RetentionMode::Semantic, dialect::DialectRegistry::empty());
  if (!lowered.document) {
    detail = lowered.diagnostics.empty() ? "incomplete" : lowered.diagnostics.front().message;
    return std::nullopt;
  }
  return std::move(lowered.document);
}

// The first line where `second` differs from `first`, for the report.
std::string first_difference(std::span<const std::uint8_t> first,
                             std::span<const std::uint8_t> second) {
  const std::string_view a(reinterpret_cast<const char*>(first.data()), first.size());
  const std::string_view b(reinterpret_cast<const char*>(second.data()), second.size());
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    ++at;
  }
  const std::size_t line = a.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line == std::string_view::npos ? 0 : line + 1;
  return std::string(a.substr(from, 160)) + " | " + std::string(b.substr(from, 160));
}

Trip round_trip(const fs::path& path) {
  const auto bytes = testing::read_file_bytes(path);
  Trip trip;
  const auto first = lower_strictly(bytes, trip.detail);
  if (!first) {
    return {Outcome::NotStrict, trip.detail};
  }
  std::vector<std::uint8_t> printed;
  if (auto status = print_io(*first, printed, true); !status) {
    return {Outcome::PrintRefused, to_string(status.error())};
  }
  const auto second = lower_strictly(printed, trip.detail);
  if (!second) {
    return {Outcome::NotReadBack, trip.detail};
  }
  if (!compare::structurally_eq(*first, *second)) {
    return {Outcome::NotEqual, {}};
  }
  std::vector<std::uint8_t> again;
  if (auto status = print_io(*second, again, true); !status || again != printed) {
    return {Outcome::BytesDiffer, first_difference(printed, again)};
  }
  return {Outcome::Holds, {}};
}

// (path relative to the corpus) -> cause, from the exceptions file.
std::map<std::string, std::string> read_exceptions() {
  std::map<std::string, std::string> exceptions;
  std::ifstream file(KAVREL_TEST_DATA_DIR "/corpus_round_trip_exceptions.tsv");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "malformed line: " << line;
      continue;
    }
    exceptions.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return exceptions;
}

class CorpusDocumentRoundTripTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusDocumentRoundTripTest, CanonicalOutputReadsBackEqualAndPrintsTheSameBytes) {
  const auto files = testing::generic_and_mlir_corpus_files();
  if (files.empty()) {
    GTEST_SKIP() << "no corpus beside the checkout";
  }
  static const auto exceptions = read_exceptions();
  std::size_t held = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!SAMPLE.in_shard(index, GetParam())) {
      continue;
    }
    const std::string name = fs::relative(files[index], CORPUS_DIR).generic_string();
    const Trip trip = round_trip(files[index]);
    if (trip.outcome == Outcome::NotStrict) {
      continue;
    }
    const auto listed = exceptions.find(name);
    if (trip.outcome == Outcome::Holds) {
      ++held;
      EXPECT_EQ(listed, exceptions.end()) << name << " is listed but its round trip holds";
      continue;
    }
    EXPECT_NE(listed, exceptions.end())
        << name << ": " << outcome_name(trip.outcome) << ": " << trip.detail;
  }
  EXPECT_GT(held, 0U);
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusDocumentRoundTripTest, ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::printer
