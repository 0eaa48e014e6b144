// Printing the document lowered from an MLIR file: canonically to a string,
// a byte array and a file (lowered under the empty registry), in custom
// form under the baseline registry (lowered under it), and the structural
// comparison of the document with its own round trip (its canonical text
// lowered again). Then the spelling of one type and one attribute, the
// longest of the file's first operations, in that document and in a
// one-operation document holding the same values: equal times show that a
// spelling costs what the value costs, whatever the document.
//
//   lowered_print_bench [FILE] [--write-input=PATH] [--benchmark_... flags]
//
// FILE defaults to ../shared/corpus/big/generic-50MB.mlir (run from the top
// of the checkout). Top-level operations (and alias definitions) that do
// not lower strictly are left out first, since only a complete document
// prints; --write-input writes the text that is left, for timing other
// programs on the same input. Printed before the runs: the sizes, the parts
// left out, the operations lowered, the bytes of each output and the two
// spellings.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "print_runs.hpp"
#include "printer/canonical_spelling.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "semantic/document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"

namespace {

using namespace kavrel::semantic;
namespace printer = kavrel::printer;
using kavrel::dialect::DialectRegistry;

// How many leading operations the spelled values are chosen from.
constexpr std::size_t SPELLING_CANDIDATES = 20'000;

// Strict lowering of `text` under `registry`; none (reported) when the text
// does not parse or lower completely.
std::optional<Document> lower_text(std::string_view text, const DialectRegistry& registry,
                                   const char* what) {
  const auto parsed = kavrel::testing::parse_input(text, registry);
  if (!parsed) {
    std::fprintf(stderr, "%s: cannot parse\n", what);
    return std::nullopt;
  }
  auto lowered = lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic, registry);
  if (!lowered.document) {
    std::fprintf(stderr, "%s: does not lower strictly (%zu diagnostics)\n", what,
                 lowered.diagnostics.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(lowered.diagnostics.size(), 3); ++i) {
      const SemanticDiagnostic& diagnostic = lowered.diagnostics[i];
      std::fprintf(stderr, "  at byte %u: %s\n", diagnostic.range.start,
                   diagnostic.message.c_str());
    }
    return std::nullopt;
  }
  return std::move(*lowered.document);
}

// The start of each part of `text` that begins at a line with no indent: a
// top-level operation with all its lines, or one alias definition.
std::vector<std::size_t> part_starts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    const char first = text[at];
    if (first == '"' || first == '#' || first == '!' || first == '{') {
      starts.push_back(at);
    }
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  if (starts.empty() || starts.front() != 0) {
    starts.insert(starts.begin(), 0);
  }
  return starts;
}

struct KeptText {
  std::string text;
  std::size_t dropped_parts = 0;
};

// `text` without the top-level parts that hold a finding of best-effort
// lowering under `registry`, so that the rest lowers strictly; a few rounds,
// since a dropped alias definition makes its uses findings.
KeptText strictly_lowering_part(std::string text, const DialectRegistry& registry) {
  KeptText kept;
  for (int round = 0; round < 4; ++round) {
    const auto parsed = kavrel::testing::parse_input(text, registry);
    if (!parsed) {
      break;
    }
    const auto lowered =
        lowering::lower_with_registry(*parsed, true, RetentionMode::Semantic, registry);
    if (lowered.semantically_complete) {
      break;
    }
    const std::vector<std::size_t> starts = part_starts(text);
    std::vector<bool> drop(starts.size(), false);
    for (const SemanticDiagnostic& diagnostic : lowered.diagnostics) {
      const auto after = std::upper_bound(starts.begin(), starts.end(), diagnostic.range.start);
      drop[static_cast<std::size_t>(after - starts.begin()) - 1] = true;
    }
    std::string rest;
    rest.reserve(text.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
      if (drop[i]) {
        ++kept.dropped_parts;
      } else {
        rest.append(text, starts[i], end - starts[i]);
      }
    }
    text = std::move(rest);
  }
  kept.text = std::move(text);
  return kept;
}

struct Spelled {
  std::string type;
  std::string attribute;
};

// The longest spellings of a result type and of an attribute of the
// document's first operations.
Spelled longest_spellings(const Document& document) {
  Spelled longest;
  const std::size_t count = std::min(document.operations.size(), SPELLING_CANDIDATES);
  for (std::size_t slot = 0; slot < count; ++slot) {
    const Operation& op = document.operations[slot];
    for (const TypeId& type : *document.type_id_pool.list(op.results)) {
      const auto text =
          printer::canonical_type_spelling(document, document.type_table[type.index.index()]);
      if (text && text->size() > longest.type.size()) {
        longest.type = *text;
      }
    }
    for (const NamedEntry& entry : *document.named_entry_pool.list(op.attributes)) {
      const auto text = printer::canonical_attribute_spelling(
          document, document.attribute_table[entry.attribute.index.index()]);
      if (text && text->size() > longest.attribute.size()) {
        longest.attribute = *text;
      }
    }
  }
  return longest;
}

struct Fixture {
  std::string path;
  std::uintmax_t file_bytes = 0;
  std::optional<Document> generic;     // under the empty registry
  std::optional<Document> registered;  // under the baseline registry
  std::optional<Document> round_trip;  // `generic`'s canonical text, lowered again
  std::optional<Document> small;       // one operation with the spelled values
  Spelled spelled;
  // The spelled values in the large and in the small document.
  const TypeValue* large_type = nullptr;
  const AttributeValue* large_attribute = nullptr;
  const TypeValue* small_type = nullptr;
  const AttributeValue* small_attribute = nullptr;
  bool ready = false;
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

bool prepare(const std::string& path, const std::string& write_input) {
  Fixture& f = fixture();
  f.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::string file_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  f.file_bytes = file_text.size();
  KeptText generic_part = strictly_lowering_part(std::move(file_text), DialectRegistry::empty());
  KeptText kept = strictly_lowering_part(std::move(generic_part.text), DialectRegistry::baseline());
  kept.dropped_parts += generic_part.dropped_parts;
  const std::string& text = kept.text;
  if (!write_input.empty()) {
    std::ofstream out(write_input, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", write_input.c_str());
      return false;
    }
  }
  f.generic = lower_text(text, DialectRegistry::empty(), "file under the empty registry");
  f.registered = lower_text(text, DialectRegistry::baseline(), "file under the baseline registry");
  if (!f.generic || !f.registered) {
    return false;
  }
  std::string canonical;
  std::string custom;
  if (!printer::print_with_registry(*f.generic, canonical, true, false, DialectRegistry::empty()) ||
      !printer::print_with_registry(*f.registered, custom, true, true,
                                    DialectRegistry::baseline())) {
    std::fprintf(stderr, "printing failed\n");
    return false;
  }
  f.round_trip = lower_text(canonical, DialectRegistry::empty(), "canonical output");
  if (!f.round_trip) {
    return false;
  }
  f.spelled = longest_spellings(*f.generic);
  const std::string small_text =
      "%0 = \"bench.spelled\"() {a = " + f.spelled.attribute + "} : () -> " + f.spelled.type + "\n";
  f.small = lower_text(small_text, DialectRegistry::empty(), "one-operation document");
  if (!f.small) {
    return false;
  }
  // The values with the chosen spellings, found again by their spelling.
  for (std::size_t i = 0; i < f.generic->type_table.size() && !f.large_type; ++i) {
    if (printer::canonical_type_spelling(*f.generic, f.generic->type_table[i]) == f.spelled.type) {
      f.large_type = &f.generic->type_table[i];
    }
  }
  for (std::size_t i = 0; i < f.generic->attribute_table.size() && !f.large_attribute; ++i) {
    if (printer::canonical_attribute_spelling(*f.generic, f.generic->attribute_table[i]) ==
        f.spelled.attribute) {
      f.large_attribute = &f.generic->attribute_table[i];
    }
  }
  const Operation& only = f.small->operations.front();
  f.small_type =
      &f.small->type_table[f.small->type_id_pool.list(only.results)->front().index.index()];
  f.small_attribute =
      &f.small->attribute_table
           [f.small->named_entry_pool.list(only.attributes)->front().attribute.index.index()];
  std::printf(
      "file: %s, %ju bytes; printed: %zu bytes, without %zu top-level parts that do not "
      "lower strictly\n",
      path.c_str(), f.file_bytes, text.size(), kept.dropped_parts);
  std::printf("lowered: %zu operations (empty registry), %zu (baseline registry)\n",
              f.generic->operations.size(), f.registered->operations.size());
  std::printf("canonical text: %zu bytes; custom text under the baseline registry: %zu bytes\n",
              canonical.size(), custom.size());
  // Operations with a location or properties print generic in either form.
  std::size_t located = 0;
  std::size_t with_properties = 0;
  for (const Operation& op : f.registered->operations) {
    located += op.location.has_value() ? 1 : 0;
    with_properties += op.properties.length > 0 ? 1 : 0;
  }
  std::printf("operations with a location: %zu; with properties: %zu\n", located, with_properties);
  std::printf("round trip structurally equal: %s\n",
              printer::compare::structurally_eq(*f.generic, *f.round_trip) ? "yes" : "NO");
  std::printf("spelled type (%zu bytes): %s\n", f.spelled.type.size(), f.spelled.type.c_str());
  std::printf("spelled attribute (%zu bytes): %s\n", f.spelled.attribute.size(),
              f.spelled.attribute.c_str());
  std::fflush(stdout);
  f.ready = f.large_type && f.large_attribute;
  if (!f.ready) {
    std::fprintf(stderr, "the spelled values were not found again\n");
  }
  return f.ready;
}

void BM_CanonicalToString(benchmark::State& state) {
  kavrel::bench::time_print_to_string(state, *fixture().generic, false, DialectRegistry::empty());
}

void BM_CanonicalToBytes(benchmark::State& state) {
  kavrel::bench::time_canonical_to_bytes(state, *fixture().generic);
}

void BM_CanonicalToFile(benchmark::State& state) {
  kavrel::bench::time_canonical_to_file(state, *fixture().generic,
                                        "kavrel-lowered-print-bench.mlir");
}

void BM_CustomUnderBaseline(benchmark::State& state) {
  kavrel::bench::time_print_to_string(state, *fixture().registered, true,
                                      DialectRegistry::baseline());
}

// The document against its canonical text lowered again.
void BM_CompareWithRoundTrip(benchmark::State& state) {
  const Document& doc = *fixture().generic;
  const Document& again = *fixture().round_trip;
  for (auto _ : state) {
    if (!printer::compare::structurally_eq(doc, again)) {
      state.SkipWithError("the round trip differs");
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.operations.size()));
}

// One spelling; the argument chooses the large (1) or the small (0)
// document.
void BM_TypeSpelling(benchmark::State& state) {
  const Fixture& f = fixture();
  const bool large = state.range(0) != 0;
  const Document& doc = large ? *f.generic : *f.small;
  const TypeValue& value = large ? *f.large_type : *f.small_type;
  for (auto _ : state) {
    benchmark::DoNotOptimize(printer::canonical_type_spelling(doc, value));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.spelled.type.size()));
  state.SetLabel(large ? "large document" : "one-operation document");
}

void BM_AttributeSpelling(benchmark::State& state) {
  const Fixture& f = fixture();
  const bool large = state.range(0) != 0;
  const Document& doc = large ? *f.generic : *f.small;
  const AttributeValue& value = large ? *f.large_attribute : *f.small_attribute;
  for (auto _ : state) {
    benchmark::DoNotOptimize(printer::canonical_attribute_spelling(doc, value));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(f.spelled.attribute.size()));
  state.SetLabel(large ? "large document" : "one-operation document");
}

BENCHMARK(BM_CanonicalToString)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CanonicalToBytes)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CanonicalToFile)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CustomUnderBaseline)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CompareWithRoundTrip)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_TypeSpelling)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AttributeSpelling)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  const std::string path =
      kavrel::bench::take_path_argument(argc, argv, "../shared/corpus/big/generic-50MB.mlir");
  // --write-input=PATH: where to write the text that is lowered and printed.
  std::string write_input;
  constexpr std::string_view WRITE_INPUT = "--write-input=";
  if (argc >= 2 && std::string_view(argv[1]).starts_with(WRITE_INPUT)) {
    write_input = std::string(argv[1] + WRITE_INPUT.size());
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  if (!prepare(path, write_input)) {
    return 1;
  }
  return kavrel::bench::run_specified_benchmarks(argc, argv);
}
