// Registered-operation matching on one MLIR file of custom forms:
//   matching_bench [FILE] [google-benchmark flags]
// FILE defaults to ../shared/corpus/big/custom-30MB.mlir. The file is parsed
// once under each registry; the benchmarks match every operation of it
// (as the lowering driver does once per lowering) under the empty registry,
// the baseline registry and a registry of every preset, and parse the file
// under the baseline registry for comparison.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "dialect/config/presets.hpp"
#include "dialect/config/registry_builder.hpp"
#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/lowering/registered/registered_matching.hpp"
#include "source/source.hpp"

namespace {

using kavrel::dialect::DialectRegistry;

// Times matching apart from parsing by preparing its input in advance. Main loads the file into
// the global `source`, parses it once per registry, and keeps each tree with its operations and
// registry in one of these structs, whose address is handed to BM_Match. The struct only borrows
// its registry, which must therefore outlive it, and the operations are views taken from the tree
// beside them. `source` has to be set before any parse and stay unchanged, since parsing and
// matching both read it.
struct ParsedUnder {
  const DialectRegistry* registry = nullptr;
  kavrel::parser::syntax::ParsedSyntax syntax;
  std::vector<kavrel::parser::syntax::OperationSyntax> operations;
};

// An optional because it can only be built once main has read the file; the functions below
// dereference it unchecked.
std::optional<kavrel::source::Source> source;

// Lexes again on every call, so BM_LexAndParse measures both stages. The registry is an argument
// because it takes part in parsing custom forms; none when the parse fails.
std::optional<kavrel::parser::syntax::ParsedSyntax> parse_under(const DialectRegistry& registry) {
  auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
      kavrel::lexer::lex(*source), source->text(), registry, {});
  if (!syntax) {
    return std::nullopt;
  }
  // Moves the syntax out of the result instead of copying it.
  return *std::move(syntax);
}

// Collects the operations into a vector up front, so that BM_Match does not pay for walking the
// tree.
ParsedUnder parsed_under(const DialectRegistry& registry) {
  ParsedUnder parsed{&registry, *parse_under(registry), {}};
  for (const auto operation :
       kavrel::parser::syntax::FileSyntax(*parsed.syntax.tree).operations()) {
    parsed.operations.push_back(operation);
  }
  return parsed;
}

// Puts the presets' names into a single configuration and builds one registry from it. If they do
// not combine, the reason is printed and the baseline registry is returned, so match_every_preset
// then measures the baseline.
DialectRegistry every_preset_registry() {
  kavrel::dialect::config::RegistryConfig config;
  for (const std::string_view name : kavrel::dialect::config::preset_names()) {
    config.presets.emplace_back(name);
  }
  auto registry = kavrel::dialect::config::build_many(std::span(&config, 1));
  if (!registry) {
    std::fprintf(stderr, "the presets do not combine: %s\n", to_string(registry.error()).c_str());
    return DialectRegistry::baseline();
  }
  return *std::move(registry);
}

// Matches with the registry the operations were parsed under, never a different one.
void BM_Match(benchmark::State& state, const ParsedUnder* parsed) {
  std::size_t matched = 0;
  for (auto _ : state) {
    auto matches = kavrel::semantic::lowering::match_registered_operations(
        parsed->operations, *source, *parsed->registry);
    // Reset in each iteration, so the counter shows the matches of one pass and not a sum that
    // grows with the iteration count.
    matched = 0;
    for (const auto& match : matches) {
      matched += match ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches.data());
  }
  const auto operations = static_cast<double>(parsed->operations.size());
  state.counters["operations"] = operations;
  state.counters["matched"] = static_cast<double>(matched);
  // This kind of counter is multiplied by the iterations and divided by the time: 1,000 operations
  // over 50 iterations in 0.1 s give 500,000 per second.
  state.counters["operations/s"] =
      benchmark::Counter(operations, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LexAndParse(benchmark::State& state) {
  for (auto _ : state) {
    auto syntax = parse_under(DialectRegistry::baseline());
    // Reading the node count makes the parsed tree's result observable, so the work is not
    // optimised away.
    benchmark::DoNotOptimize(syntax->tree->node_count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(source->length()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "../shared/corpus/big/custom-30MB.mlir";
  // A first argument without a dash is the path. The program name moves into its slot and the
  // array is stepped on, so {prog, FILE, --x} becomes {prog, --x} for the library.
  if (argc >= 2 && argv[1][0] != '-') {
    path = argv[1];
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  auto created = kavrel::source::Source::create(bytes);
  // A file that cannot be opened yields no bytes, so the emptiness test covers both a missing and
  // an empty file.
  if (bytes.empty() || !created) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  source.emplace(*std::move(created));
  // Declared before `every_preset`, which keeps a pointer to it. The parsed inputs are static too,
  // because the registered benchmarks hold their addresses until they run.
  static const DialectRegistry presets = every_preset_registry();
  static const ParsedUnder empty = parsed_under(DialectRegistry::empty());
  static const ParsedUnder baseline = parsed_under(DialectRegistry::baseline());
  static const ParsedUnder every_preset = parsed_under(presets);
  std::printf("input bytes: %u, operations: %zu\n", source->length(), baseline.operations.size());
  kavrel::bench::keep_freed_memory();
  // Takes the library's own flags out of argv before the benchmarks are registered and run.
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("match_empty_registry", BM_Match, &empty)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("match_baseline_registry", BM_Match, &baseline)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("match_every_preset", BM_Match, &every_preset)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("lex_and_parse_baseline", BM_LexAndParse)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
