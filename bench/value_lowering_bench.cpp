// Lowering speed of value spellings on one MLIR file:
//   value_lowering_bench FILE [google-benchmark flags]
// Lowers every type, attribute and location spelling of the file into a
// fresh document, as the lowering driver does (every occurrence; the
// document's tables deduplicate, and a spelling that once lowered cleanly is
// taken from the cache), and compares the time with lexing and parsing the
// file. Prints spellings per second and MB/s of spelling text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "../kavrel/tests/support/value_spellings.hpp"
#include "bench_support.hpp"
#include "parser/parsed_file.hpp"
#include "semantic/document.hpp"
#include "semantic/document_identity.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"

namespace {

namespace values = kavrel::semantic::values;
using kavrel::testing::SpellingFamily;
using kavrel::testing::ValueSpellings;

// Times the lowering of a file's value spellings with fresh, filled and no caches, beside a full
// parse of the same bytes. The variables below are the shared state: main reads the bytes, parses
// them, collects the spellings and calls report_contents, in that order, before the benchmarks
// run. After that they are only read, and the lowering benchmarks make their own documents and
// hand them to lower_all.
std::vector<std::uint8_t> bytes;
std::optional<kavrel::parser::ParsedFile> file;
std::optional<ValueSpellings> spellings;
double spelling_bytes = 0;

constexpr std::uint32_t TYPE_STAMP = 2;
constexpr std::uint32_t ATTRIBUTE_STAMP = 3;

kavrel::semantic::Document fresh_document() {
  return kavrel::semantic::Document(kavrel::semantic::allocate_document_identity(),
                                    std::make_shared<kavrel::semantic::HandleIdentityState>(),
                                    kavrel::semantic::RetentionMode::Semantic);
}

using Caches = values::LoweringCaches;

// Every spelling of the file into `document`, with the caches when given.
void lower_all(kavrel::semantic::Document& document, Caches* caches) {
  const ValueSpellings& all = *spellings;
  for (const kavrel::testing::ValueSpelling& spelling : all.spellings) {
    switch (spelling.family) {
      case SpellingFamily::Type:
        benchmark::DoNotOptimize(values::types::intern_type(spelling.text, spelling.range,
                                                            all.type_aliases, all.attribute_aliases,
                                                            TYPE_STAMP, document, caches));
        break;
      case SpellingFamily::Attribute:
        benchmark::DoNotOptimize(values::attributes::intern_attribute(
            spelling.text, spelling.range, all.type_aliases, all.attribute_aliases, ATTRIBUTE_STAMP,
            document, caches));
        break;
      // Types and attributes are interned by one call, but a location is lowered to a value first
      // and then pushed. Each location gets a new expansion state, so apart from the caches
      // nothing carries over from one location's alias expansion to the next.
      case SpellingFamily::Location: {
        values::AliasExpansionState state(document.alias_expansion_limit);
        state.caches = caches;
        auto location =
            values::locations::lower_location_value(spelling.text, spelling.range, all.type_aliases,
                                                    all.attribute_aliases, state, document);
        benchmark::DoNotOptimize(document.push_location(std::move(location), spelling.text));
        break;
      }
    }
  }
}

// kIsRate divides by the elapsed time: 50,000 spellings over 20 iterations in 2 s show as 500,000
// per second. spelling_bytes is summed in report_contents, which must therefore have run exactly
// once before.
void report_rates(benchmark::State& state) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["spellings/s"] = benchmark::Counter(
      static_cast<double>(spellings->spellings.size()) * iterations, benchmark::Counter::kIsRate);
  state.counters["spelling_MB/s"] =
      benchmark::Counter(spelling_bytes * iterations / 1e6, benchmark::Counter::kIsRate);
}

void BM_LowerValueSpellings(benchmark::State& state) {
  for (auto _ : state) {
    // Document and caches are made and destroyed inside the timed loop, so their setup and
    // teardown are part of the figure. The caches start empty with each document, but a spelling
    // repeated within one iteration can still be found in them.
    kavrel::semantic::Document document = fresh_document();
    Caches caches;
    lower_all(document, &caches);
    benchmark::DoNotOptimize(document.type_table.size());
  }
  report_rates(state);
}

// Every spelling again into a document that holds them all: the cost of the
// repeated spellings alone.
void BM_RelowerValueSpellings(benchmark::State& state) {
  // Filled before the loop and kept across iterations together with its caches, so first
  // occurrences are not timed.
  kavrel::semantic::Document document = fresh_document();
  Caches caches;
  lower_all(document, &caches);
  for (auto _ : state) {
    lower_all(document, &caches);
  }
  report_rates(state);
}

void BM_LowerValueSpellingsWithoutCache(benchmark::State& state) {
  for (auto _ : state) {
    kavrel::semantic::Document document = fresh_document();
    // Null caches send repeated spellings through lowering again, while the document's tables
    // still deduplicate. Compared with BM_LowerValueSpellings this shows what the caches are
    // worth.
    lower_all(document, nullptr);
    benchmark::DoNotOptimize(document.type_table.size());
  }
  report_rates(state);
}

void BM_LexAndParse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = kavrel::parser::ParsedFile::parse(bytes);
    benchmark::DoNotOptimize(parsed->syntax.tree->node_count());
  }
  // This rate counts every byte of the file, spelling_MB/s only the spelling text, so compare the
  // times per iteration rather than the two rates.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

void report_contents() {
  std::size_t counts[3] = {};
  for (const auto& spelling : spellings->spellings) {
    // The enumerator's value is the index, so SpellingFamily must number types, attributes and
    // locations 0, 1 and 2 to match the labels printed below.
    ++counts[static_cast<int>(spelling.family)];
    spelling_bytes += static_cast<double>(spelling.text.size());
  }
  kavrel::semantic::Document document = fresh_document();
  Caches caches;
  lower_all(document, &caches);
  std::printf("input bytes:            %zu\n", bytes.size());
  std::printf("spellings:              %zu (%zu types, %zu attributes, %zu locations)\n",
              spellings->spellings.size(), counts[0], counts[1], counts[2]);
  std::printf("spelling text:          %.1f MB\n", spelling_bytes / 1e6);
  std::printf("aliases:                %zu type, %zu attribute\n", spellings->type_aliases.size(),
              spellings->attribute_aliases.size());
  std::printf("interned:               %zu types, %zu attributes, %zu affine maps\n",
              document.type_table.size(), document.attribute_table.size(),
              document.affine_maps.size());
  std::printf("clean spellings cached: %zu types, %zu attributes\n", caches.types.size(),
              caches.attributes.size());
  std::printf("diagnostics:            %zu\n", document.diagnostics.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FILE [benchmark flags]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto parsed = kavrel::parser::ParsedFile::parse(bytes);
  // A file that cannot be opened leaves the stream without characters, so bytes is empty and this
  // one test covers it, an empty file and a parse error.
  if (bytes.empty() || !parsed) {
    std::fprintf(stderr, "cannot read or parse %s\n", argv[1]);
    return 1;
  }
  file.emplace(std::move(*parsed));
  spellings.emplace(kavrel::testing::collect_value_spellings(*file));
  report_contents();
  kavrel::bench::keep_freed_memory();
  // Drops FILE from what the library sees by putting the program name over it. For "bench in.mlir
  // --benchmark_filter=x" argc is 3, and the library gets "bench --benchmark_filter=x" with a
  // count of 2. The error message above still needs the old argv[1], so this stays after it.
  argv[1] = argv[0];
  int rest = argc - 1;
  benchmark::Initialize(&rest, argv + 1);
  benchmark::RegisterBenchmark("lower_value_spellings", BM_LowerValueSpellings)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("relower_value_spellings", BM_RelowerValueSpellings)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("lower_value_spellings_without_cache",
                               BM_LowerValueSpellingsWithoutCache)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("lex_and_parse", BM_LexAndParse)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
