// Lexer throughput on one MLIR file.
//
//   lexer_bench FILE.mlir [--benchmark_... flags]
//
// FILE is taken from the command line before Google Benchmark reads its own
// flags, e.g.
//   build/dev/lexer_bench ../shared/corpus/big/generic-50MB.mlir --benchmark_min_time=3s
// Reported: bytes/s (the MB/s figure), the token count, the bytes of token
// storage per token (spare capacity included) and the peak resident memory
// of the process.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "lexer/lexer.hpp"
#include "source/source.hpp"

namespace {

std::optional<kavrel::source::Source> g_source;

std::optional<kavrel::source::Source> read_source(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  auto source = kavrel::source::Source::create(std::move(bytes));
  if (!source) {
    std::cerr << kavrel::source::to_string(source.error()) << "\n";
    return std::nullopt;
  }
  return std::move(*source);
}

double peak_resident_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;  // Linux reports KiB
}

void BM_Lex(benchmark::State& state) {
  const kavrel::source::Source& source = *g_source;
  std::size_t tokens = 0;
  std::size_t storage = 0;
  for (auto _ : state) {
    kavrel::lexer::Lexed lexed = kavrel::lexer::lex(source);
    tokens = lexed.tokens.size();
    storage = lexed.tokens.memory_bytes();
    benchmark::DoNotOptimize(lexed.tokens.view().starts().data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * source.length());
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["bytes_per_token"] =
      static_cast<double>(storage) / static_cast<double>(tokens);
  state.counters["source_bytes_per_token"] =
      static_cast<double>(source.length()) / static_cast<double>(tokens);
  state.counters["peak_rss_bytes"] = peak_resident_bytes();
}
BENCHMARK(BM_Lex)->Apply(kavrel::bench::best_of_repetitions);

// One lex into fresh memory, as the first lex of a process does.
void report_first_lex() {
  const auto start = std::chrono::steady_clock::now();
  const kavrel::lexer::Lexed lexed = kavrel::lexer::lex(*g_source);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("first lex: %.3f s wall, %.1f MB/s, %zu tokens\n", wall,
              static_cast<double>(g_source->length()) / wall / 1e6, lexed.tokens.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]).starts_with("--")) {
    std::cerr << "usage: " << argv[0] << " FILE.mlir [benchmark flags]\n";
    return 2;
  }
  g_source = read_source(argv[1]);
  if (!g_source) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  report_first_lex();
  kavrel::bench::keep_freed_memory();
  // Drop the file argument so that Google Benchmark sees only its flags.
  argv[1] = argv[0];
  int rest = argc - 1;
  benchmark::Initialize(&rest, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
