// Lowering speed and memory on one MLIR file:
//   lowering_bench FILE [google-benchmark flags]
// Lexes, parses and lowers the file best-effort under the empty registry in
// each retention mode. Prints operations per second, the heap a document
// holds per input byte (alone, and with the retained tree), the time of
// each step of lowering (value lowering, matching, block and successor
// resolution among them) and of structural validation.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../kavrel/tests/support/parsed_input.hpp"
#include "../kavrel/tests/support/value_spellings.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "semantic/document_identity.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/lowering/lowering_steps.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace {

using kavrel::parser::ParsedFile;
using kavrel::semantic::Document;
using kavrel::semantic::LoweringResult;
using kavrel::semantic::RetentionMode;
namespace lowering = kavrel::semantic::lowering;
namespace values = kavrel::semantic::values;

// Measures one input file twice over: a one-time printed report, then benchmarks registered at run
// time for the same retention modes. Main first fills the globals `bytes` and `parsed`, which the
// later functions read without checking, so nothing here may run before them. Runs that include
// lexing and parsing start from `bytes`, while runs of lowering alone share `parsed`. The report
// keeps minimum times over three runs, and it reads the heap before and after one lowering to
// learn what the result holds.
constexpr RetentionMode MODES[] = {RetentionMode::Syntax, RetentionMode::Semantic,
                                   RetentionMode::Hybrid};

// Set once in main and only read afterwards; its size is also the denominator of the per-byte and
// throughput figures.
std::vector<std::uint8_t> bytes;
// Parsed once so that timings of lowering alone leave out lexing and parsing, and so that the
// modes are compared on the same tree.
std::optional<ParsedFile> parsed;

// Parsing and lowering both take their registry from here, which keeps the two in agreement when
// the registry is changed.
const kavrel::dialect::DialectRegistry& registry() {
  return kavrel::dialect::DialectRegistry::empty();
}

// Sizes the buffer from fstat and fills it by repeated reads; none when the file cannot be opened
// or its size cannot be had.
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
  // A read may return fewer bytes than asked for, so the loop goes on from `done` until the buffer
  // is full or a read yields nothing.
  while (done < data.size()) {
    const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
    if (got <= 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Cuts off the zero-filled tail when fewer bytes arrived than fstat announced, so that it is not
  // lexed as input.
  data.resize(done);
  return data;
}

// The steady clock never runs backwards, so a change of the system time cannot distort a
// measurement.
double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of `runs` runs of `work`.
double best_seconds(int runs, const std::function<void()>& work) {
  // Larger than any real duration, so the first run replaces it.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    best = std::min(best, seconds_of(work));
  }
  return best;
}

// glibc counts large blocks that were mapped directly (hblkhd) apart from those in its arenas
// (uordblks); without the sum, big tables would be missed.
std::size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Each step of one lowering, timed, best of three.
void report_steps(RetentionMode mode) {
  // The names below, the `times` slots and the calls are paired by index, so a new step needs this
  // count and all three changed together.
  constexpr int STEPS = 10;
  const char* names[STEPS] = {"collect syntax", "aliases and findings", "matching",
                              "results",        "block arguments",      "value name scopes",
                              "operations",     "blocks and regions",   "successors and roots",
                              "finish"};
  double best[STEPS];
  std::fill(std::begin(best), std::end(best), 1e30);
  for (int run = 0; run < 3; ++run) {
    double times[STEPS];
    // Held in an optional so that construction can be timed inside a lambda while the object lives
    // on for the steps that follow.
    std::optional<lowering::LoweringSteps> steps;
    // The steps run in sequence on one object and build on its state, so their order is part of
    // the measurement.
    times[0] = seconds_of([&] { steps.emplace(*parsed, true, mode, registry()); });
    times[1] = seconds_of([&] { steps->read_file(); });
    times[2] = seconds_of([&] { steps->match_operations(); });
    times[3] = seconds_of([&] { benchmark::DoNotOptimize(steps->bind_results()); });
    times[4] = seconds_of([&] { steps->lower_block_arguments(); });
    times[5] = seconds_of([&] { steps->check_value_names(); });
    times[6] = seconds_of([&] { steps->lower_operations(); });
    times[7] = seconds_of([&] { steps->lower_blocks_and_regions(); });
    times[8] = seconds_of([&] { steps->lower_successors(); });
    // Declared outside the lambda so that destroying the finished document is not counted in the
    // last step.
    std::optional<LoweringResult> result;
    times[9] = seconds_of([&] { result.emplace(steps->finish()); });
    for (int step = 0; step < STEPS; ++step) {
      // The minimum is taken per step, not per run: times of 12, 10 and 11 ms give 10 ms, and the
      // total printed below can be less than any single run took.
      best[step] = std::min(best[step], times[step]);
    }
  }
  double total = 0;
  for (const double time : best) {
    total += time;
  }
  std::printf("  steps (best of 3 each, %.3f s together):\n", total);
  for (int step = 0; step < STEPS; ++step) {
    std::printf("    %-22s %8.1f ms  %5.1f%%\n", names[step], best[step] * 1e3,
                100 * best[step] / total);
  }
}

// The value spellings of the file lowered on their own into a fresh
// document, as the driver meets them: the driver's value lowering.
double value_lowering_seconds() {
  // Collected before the timing starts, so the walk that finds the spellings is not counted as
  // lowering.
  const kavrel::testing::ValueSpellings spellings =
      kavrel::testing::collect_value_spellings(*parsed);
  return best_seconds(3, [&] {
    // A new document and new caches for each run; otherwise the second and third runs could find
    // values already interned by the first and look too fast.
    Document document(kavrel::semantic::allocate_document_identity(),
                      std::make_shared<kavrel::semantic::HandleIdentityState>(),
                      RetentionMode::Semantic);
    values::LoweringCaches caches;
    for (const auto& spelling : spellings.spellings) {
      // Spellings of any other family are passed over and add nothing but the loop's own cost.
      if (spelling.family == kavrel::testing::SpellingFamily::Type) {
        benchmark::DoNotOptimize(
            values::types::intern_type(spelling.text, spelling.range, spellings.type_aliases,
                                       spellings.attribute_aliases, 2, document, &caches));
      } else if (spelling.family == kavrel::testing::SpellingFamily::Attribute) {
        benchmark::DoNotOptimize(values::attributes::intern_attribute(
            spelling.text, spelling.range, spellings.type_aliases, spellings.attribute_aliases, 3,
            document, &caches));
      }
    }
  });
}

// Must run after main has set both globals. It parses afresh for the heap figures but lowers the
// shared tree for the times, and calls report_steps once per mode.
void report() {
  const double size = static_cast<double>(bytes.size());
  // The temporary result dies inside the lambda, so the time includes freeing it.
  const double parse = best_seconds(
      3, [&] { benchmark::DoNotOptimize(kavrel::testing::parse_input(bytes, registry())); });
  std::printf("input bytes:              %zu\n", bytes.size());
  std::printf("lex+parse:                %.3f s\n", parse);
  double semantic_lowering = 0;
  for (const RetentionMode mode : MODES) {
    // The heap a document holds: in use after lowering, minus what was in
    // use before; the parsed file is dropped unless the document keeps it.
    const std::size_t before = heap_in_use();
    std::optional<LoweringResult> result;
    {
      auto file = kavrel::testing::parse_input(bytes, registry());
      result.emplace(lowering::lower_with_registry(*file, true, mode, registry()));
    }
    const double held = static_cast<double>(heap_in_use() - before);
    const Document& document = *result->document;
    // Zero when the mode keeps no tree. Tree and source are subtracted from the held heap below:
    // 150 MB held for 50 MB of input, with a 60 MB tree and a 50 MB source, prints 3.00 bytes per
    // input byte, of which the document alone is 0.80.
    const double tree =
        document.syntax_tree ? static_cast<double>(document.syntax_tree->memory_bytes()) : 0;
    const double source = document.retained_source ? size : 0;
    const double lower = best_seconds(3, [&] {
      benchmark::DoNotOptimize(lowering::lower_with_registry(*parsed, true, mode, registry()));
    });
    // Kept as the base of the last percentage, so MODES has to contain Semantic or that line would
    // divide by zero.
    if (mode == RetentionMode::Semantic) {
      semantic_lowering = lower;
    }
    const double validate = best_seconds(
        3, [&] { benchmark::DoNotOptimize(kavrel::semantic::validate_structure(document)); });
    // Converted for the rate: 2,000,000 operations lowered in 0.5 s print as 4.00 M operations/s.
    const double operations = static_cast<double>(document.operations.size());
    std::printf("\n%s retention: %zu operations, %zu blocks, %zu regions, %zu diagnostics\n",
                std::string(kavrel::semantic::retention_mode_name(mode)).c_str(),
                document.operations.size(), document.blocks.size(), document.regions.size(),
                document.diagnostics.size());
    std::printf("  lower:                  %.3f s (%.2f M operations/s); with lex+parse %.3f s\n",
                lower, operations / lower / 1e6, lower + parse);
    std::printf(
        "  heap held:              %.1f MiB = %.2f bytes per input byte (document alone "
        "%.2f; tree %.2f, source %.2f)\n",
        held / 1048576, held / size, (held - tree - source) / size, tree / size, source / size);
    std::printf("  validate_structure:     %.1f ms (%.0f%% of lowering)\n", validate * 1e3,
                100 * validate / lower);
    report_steps(mode);
  }
  // Compared with semantic lowering because value_lowering_seconds builds its document in that
  // mode.
  const double value = value_lowering_seconds();
  std::printf("\nvalue lowering alone:     %.1f ms (%.0f%% of semantic lowering)\n", value * 1e3,
              100 * value / semantic_lowering);
}

// Parses anew in each iteration, so both the tree's construction and its release are timed.
void BM_LexParseLower(benchmark::State& state, RetentionMode mode) {
  for (auto _ : state) {
    auto file = kavrel::testing::parse_input(bytes, registry());
    benchmark::DoNotOptimize(lowering::lower_with_registry(*file, true, mode, registry()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

// Only lowering is timed, yet the rate still uses the input's byte count, so it can be set beside
// that of BM_LexParseLower.
void BM_Lower(benchmark::State& state, RetentionMode mode) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(lowering::lower_with_registry(*parsed, true, mode, registry()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}

}  // namespace

// FILE must come first, since a leading dash is taken for a flag. Wrong usage returns 2, an
// unreadable or unparsable file 1.
int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FILE [benchmark flags]\n", argv[0]);
    return 2;
  }
  auto data = read_bytes(argv[1]);
  if (!data) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  bytes = std::move(*data);
  parsed = kavrel::testing::parse_input(bytes, registry());
  if (!parsed) {
    std::fprintf(stderr, "cannot parse %s\n", argv[1]);
    return 1;
  }
  kavrel::bench::keep_freed_memory();
  // `--no-report` skips the one-time report (for profiling the timed runs).
  if (argc > 2 && std::string_view(argv[2]) == "--no-report") {
    // Moves FILE into the flag's slot and steps one entry on, so FILE is argv[1] again and the
    // benchmark library never sees the flag.
    argv[2] = argv[1];
    ++argv;
    --argc;
  } else {
    report();
  }
  // Registered here rather than by macro because the names are built from the modes, one pair for
  // each entry of MODES.
  for (const RetentionMode mode : MODES) {
    const std::string name(kavrel::semantic::retention_mode_name(mode));
    benchmark::RegisterBenchmark("lex_parse_lower/" + name, BM_LexParseLower, mode)
        ->Apply(kavrel::bench::best_of_repetitions);
    benchmark::RegisterBenchmark("lower/" + name, BM_Lower, mode)
        ->Apply(kavrel::bench::best_of_repetitions);
  }
  // The library expects a program name in the first entry, so FILE's slot receives one and the
  // array passed on starts there: {prog, FILE, --x} becomes {prog, --x}.
  argv[1] = argv[0];
  return kavrel::bench::run_specified_benchmarks(argc - 1, argv + 1);
}
