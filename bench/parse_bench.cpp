// Lexing and parsing speed and memory on one MLIR file:
//   parse_bench FILE [google-benchmark flags]
// Prints the throughput (MB/s, tokens/s), the node count, the peak memory
// of one parse and the bytes of tokens and tree per input byte.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "source/source.hpp"

namespace {

using kavrel::parser::syntax::ParsedSyntax;

std::optional<kavrel::source::Source> input;
const char* input_path = nullptr;

// The whole file in one buffer sized from fstat, with room for the byte the
// source appends, as the Python module's parse_file reads it.
std::optional<std::vector<std::uint8_t>> read_bytes(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  std::vector<std::uint8_t> bytes;
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
  }
  for (;;) {
    const std::size_t old_size = bytes.size();
    const std::size_t room = bytes.capacity() - old_size;
    const std::size_t want = room > 0 ? room : std::size_t{1} << 20;
    bytes.resize(old_size + want);
    const ssize_t got = ::read(fd, bytes.data() + old_size, want);
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    bytes.resize(old_size + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  ::close(fd);
  return bytes;
}

double cpu_seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

const kavrel::dialect::DialectRegistry& empty_registry() {
  static const kavrel::dialect::DialectRegistry registry;
  return registry;
}

std::optional<ParsedSyntax> lex_and_parse(const kavrel::source::Source& source) {
  auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
      kavrel::lexer::lex(source), source.text(), empty_registry(), {});
  if (!syntax) return std::nullopt;
  return std::move(*syntax);
}

// Reading the file, then lexing and parsing it: what one parse_file call
// of the Python module does.
void BM_ReadLexAndParse(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = read_bytes(input_path);
    if (!bytes) {
      state.SkipWithError("cannot read the input");
      return;
    }
    auto source = kavrel::source::Source::create(std::move(*bytes));
    if (!source) {
      state.SkipWithError("input too large");
      return;
    }
    auto syntax = lex_and_parse(*source);
    if (!syntax) {
      state.SkipWithError("syntax tree construction failed");
      return;
    }
    benchmark::DoNotOptimize(syntax->tree->node_count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input->length()));
}

void BM_LexAndParse(benchmark::State& state) {
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto syntax = lex_and_parse(*input);
    if (!syntax) {
      state.SkipWithError("syntax tree construction failed");
      return;
    }
    tokens = syntax->tree->tokens().size();
    benchmark::DoNotOptimize(syntax->tree->node_count());
  }
  const auto iterations = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(iterations * static_cast<std::int64_t>(input->length()));
  state.counters["tokens/s"] = benchmark::Counter(
      static_cast<double>(tokens) * static_cast<double>(iterations), benchmark::Counter::kIsRate);
}

// The first parse of the process, measured for memory and time before the
// timed runs: its peak reflects a single tree, and its time includes taking
// fresh pages from the system, as a parse in a new process does.
void report_one_parse() {
  rusage usage_before{};
  getrusage(RUSAGE_SELF, &usage_before);
  const long before = usage_before.ru_maxrss;
  const auto start = std::chrono::steady_clock::now();
  const auto syntax = lex_and_parse(*input);
  const auto stop = std::chrono::steady_clock::now();
  rusage usage_after{};
  getrusage(RUSAGE_SELF, &usage_after);
  const long after = usage_after.ru_maxrss;
  if (!syntax) {
    std::fprintf(stderr, "syntax tree construction failed\n");
    return;
  }
  const auto& tree = *syntax->tree;
  const double bytes = static_cast<double>(input->length());
  const double structure = static_cast<double>(tree.memory_bytes());
  std::printf("input bytes:              %u\n", input->length());
  std::printf("tokens:                   %zu\n", tree.tokens().size());
  std::printf("nodes:                    %u\n", tree.node_count());
  std::printf("parse diagnostics:        %zu\n", syntax->diagnostics.size());
  std::printf("peak memory of one parse: %.1f MiB (%.2f bytes per input byte)\n",
              static_cast<double>(after - before) / 1024.0,
              static_cast<double>(after - before) * 1024.0 / bytes);
  std::printf("tokens+tree:              %.2f bytes per input byte\n", structure / bytes);
  const double wall = std::chrono::duration<double>(stop - start).count();
  std::printf("first parse:              %.3f s wall (%.3f s user, %.3f s system), %.1f MB/s\n",
              wall, cpu_seconds(usage_after.ru_utime) - cpu_seconds(usage_before.ru_utime),
              cpu_seconds(usage_after.ru_stime) - cpu_seconds(usage_before.ru_stime),
              bytes / wall / 1e6);
}

bool load(const char* path) {
  auto bytes = read_bytes(path);
  if (!bytes) return false;
  input_path = path;
  auto source = kavrel::source::Source::create(std::move(*bytes));
  if (!source) return false;
  input.emplace(std::move(*source));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FILE [benchmark flags]\n", argv[0]);
    return 2;
  }
  if (!load(argv[1])) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  report_one_parse();
  kavrel::bench::keep_freed_memory();
  argv[1] = argv[0];
  int rest = argc - 1;
  benchmark::Initialize(&rest, argv + 1);
  benchmark::RegisterBenchmark("lex_and_parse", BM_LexAndParse)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("read_lex_and_parse", BM_ReadLexAndParse)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
