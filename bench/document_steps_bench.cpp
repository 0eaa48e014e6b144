// The steps a Python program takes from a file to its printed document,
// timed in C++ on one MLIR file, for bench/python_parse_bench.py to set
// beside the Python figures:
//   document_steps_bench FILE [google-benchmark flags]
// read_lex_and_parse (the file read and parsed under the empty registry),
// lower_best_effort (semantic retention), verify_semantics and
// canonical_bytes (the canonical form into a byte array). A document that
// lowers with findings is neither verified nor printed: those two steps
// then report an error instead of a time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "../kavrel/tests/support/parsed_input.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "printer/print_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/semantic_verification.hpp"

namespace {

using kavrel::semantic::RetentionMode;
namespace lowering = kavrel::semantic::lowering;

const char* input_path = nullptr;
std::size_t input_bytes = 0;
std::optional<kavrel::parser::ParsedFile> parsed;
std::optional<kavrel::semantic::Document> document;

const kavrel::dialect::DialectRegistry& registry() {
  return kavrel::dialect::DialectRegistry::empty();
}

std::optional<std::vector<std::uint8_t>> read_bytes(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<std::uint8_t> data(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  data.resize(done);
  return data;
}

void count_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input_bytes));
}

void BM_ReadLexAndParse(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = read_bytes(input_path);
    auto file = bytes ? kavrel::testing::parse_input(*bytes, registry()) : std::nullopt;
    if (!file) {
      state.SkipWithError("cannot read or parse the input");
      return;
    }
    benchmark::DoNotOptimize(file->syntax.tree->node_count());
  }
  count_bytes(state);
}

void BM_LowerBestEffort(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(lowering::lower_with_dialect_registry_and_retention(
        *parsed, true, RetentionMode::Semantic, registry()));
  }
  count_bytes(state);
}

void BM_VerifySemantics(benchmark::State& state) {
  if (!document->semantically_complete) {
    state.SkipWithError("the document lowered with findings");
    return;
  }
  for (auto _ : state) {
    // A fresh copy each time: verification caches its indexes in the
    // document, and a Python program verifies a document it just lowered.
    state.PauseTiming();
    kavrel::semantic::Document fresh = *document;
    state.ResumeTiming();
    benchmark::DoNotOptimize(kavrel::semantic::verify_semantics(fresh, registry()).has_value());
  }
  count_bytes(state);
}

void BM_CanonicalBytes(benchmark::State& state) {
  if (!document->semantically_complete) {
    state.SkipWithError("the document lowered with findings");
    return;
  }
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes;
    benchmark::DoNotOptimize(kavrel::printer::print_io(*document, bytes, true).has_value());
    benchmark::DoNotOptimize(bytes.data());
  }
  count_bytes(state);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FILE [benchmark flags]\n", argv[0]);
    return 2;
  }
  input_path = argv[1];
  auto bytes = read_bytes(input_path);
  if (bytes) {
    input_bytes = bytes->size();
    parsed = kavrel::testing::parse_input(*bytes, registry());
  }
  if (!parsed) {
    std::fprintf(stderr, "cannot read or parse %s\n", input_path);
    return 1;
  }
  document = std::move(
      lowering::lower_with_dialect_registry_and_retention(*parsed, true, RetentionMode::Semantic,
                                                          registry())
          .document);
  kavrel::bench::keep_freed_memory();
  benchmark::RegisterBenchmark("read_lex_and_parse", BM_ReadLexAndParse)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("lower_best_effort", BM_LowerBestEffort)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("verify_semantics", BM_VerifySemantics)
      ->Apply(kavrel::bench::best_of_repetitions);
  benchmark::RegisterBenchmark("canonical_bytes", BM_CanonicalBytes)
      ->Apply(kavrel::bench::best_of_repetitions);
  argv[1] = argv[0];
  return kavrel::bench::run_specified_benchmarks(argc - 1, argv + 1);
}
