// Lowering time and memory of hostile and damaged input at two sizes:
//   hostile_input_bench [--no-report] [google-benchmark flags]
//   hostile_input_bench --deep-location FORM PLACE DEPTH
// The shapes: chains of aliases that each name the alias before them twice
// (attributes, types and locations), one affine map of many dimensions,
// strings and names holding bytes that are not UTF-8, and an alias
// definition left open that swallows the operations after it. Each shape is
// generated at about 1 MB and at twice that. The report gives, per shape
// and size, the best of three lowerings (best-effort, semantic retention,
// empty registry; lexing and parsing not included) and the peak heap the
// lowering allocates beyond the parsed file, and for each shape the factor
// by which doubling the input grows the time and the peak: about 2 where
// lowering is linear in its input. The benchmarks time the same lowerings.
//
// With --deep-location the program reports one line for about 1 MB of
// locations of DEPTH levels of FORM (fused, fused_metadata,
// callee_call_sites, caller_call_sites, names, mixed) written at PLACE
// (operation, block_argument, alias_definition), parsed with the delimiter
// limit raised past the depth: the processor time of lowering per input
// byte (best of three), its peak heap, its findings and, when the document
// is complete, the time per input byte of printing it canonically and in
// custom form and of comparing it with the document of its canonical text.
// Run each depth in a process of its own (scripts/deep_location_bench.sh),
// so that no run inherits the heap of a deeper one.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../kavrel/tests/support/hostile_inputs.hpp"
#include "../kavrel/tests/support/parsed_input.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"

// The heap in use and its peak, kept by this program's operator new.
namespace heap {
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
}  // namespace heap

// The replacements allocate with malloc and free with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  const std::size_t now = heap::live += malloc_usable_size(memory);
  std::size_t seen = heap::peak.load();
  while (now > seen && !heap::peak.compare_exchange_weak(seen, now)) {
  }
  return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept {
  if (memory != nullptr) {
    heap::live -= malloc_usable_size(memory);
    std::free(memory);
  }
}
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }

namespace {

using kavrel::parser::ParsedFile;
using kavrel::parser::ParseLimits;
using kavrel::semantic::RetentionMode;
using kavrel::testing::DoublingAlias;
namespace lowering = kavrel::semantic::lowering;

constexpr std::size_t SMALL_BYTES = 1 << 20;

// Enough alias chains of 60 lines, named apart, to fill `bytes`.
std::string doubling_chains(DoublingAlias kind, std::size_t bytes) {
  std::string text;
  for (std::size_t chain = 1; text.size() < bytes; ++chain) {
    text += kavrel::testing::doubling_aliases(kind, 60, chain);
  }
  return text;
}

// `make(count)` with the smallest count whose text fills `bytes`, found by
// doubling and then halving the step.
std::string filled(const std::function<std::string(std::size_t)>& make, std::size_t bytes) {
  std::size_t count = 1;
  while (make(count).size() < bytes) {
    count *= 2;
  }
  std::size_t low = count / 2;
  while (low + 1 < count) {
    const std::size_t middle = low + (count - low) / 2;
    (make(middle).size() < bytes ? low : count) = middle;
  }
  return make(count);
}

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> generate;  // text of about the given bytes
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"doubling_attribute_aliases",
       [](std::size_t bytes) { return doubling_chains(DoublingAlias::Attribute, bytes); }},
      {"doubling_type_aliases",
       [](std::size_t bytes) { return doubling_chains(DoublingAlias::Type, bytes); }},
      {"doubling_location_aliases",
       [](std::size_t bytes) { return doubling_chains(DoublingAlias::Location, bytes); }},
      {"wide_affine_map",
       [](std::size_t bytes) { return filled(kavrel::testing::wide_affine_map, bytes); }},
      {"bytes_not_utf8",
       [](std::size_t bytes) { return filled(kavrel::testing::bytes_that_are_not_utf8, bytes); }},
      {"swallowing_alias",
       [](std::size_t bytes) { return filled(kavrel::testing::swallowing_alias, bytes); }},
  };
  return all;
}

ParsedFile parse(const std::string& text) {
  auto parsed = kavrel::testing::parse_input(text, kavrel::dialect::DialectRegistry::empty());
  if (!parsed) {
    std::fprintf(stderr, "a generated input does not parse\n");
    std::exit(1);
  }
  return std::move(*parsed);
}

void lower(const ParsedFile& parsed) {
  benchmark::DoNotOptimize(lowering::lower_with_registry(
      parsed, true, RetentionMode::Semantic, kavrel::dialect::DialectRegistry::empty()));
}

struct Measure {
  double seconds = 1e30;
  double peak_bytes = 0;
};

// The best of three lowerings, and the heap the first one took at its peak.
Measure measure(const ParsedFile& parsed) {
  Measure result;
  for (int run = 0; run < 3; ++run) {
    const std::size_t before = heap::live.load();
    heap::peak = before;
    const auto start = std::chrono::steady_clock::now();
    lower(parsed);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.seconds = std::min(result.seconds, seconds);
    if (run == 0) {
      result.peak_bytes = static_cast<double>(heap::peak.load() - before);
    }
  }
  return result;
}

void report() {
  std::printf("%-28s %10s %10s %10s   %s\n", "shape", "input MB", "lower ms", "peak MB",
              "growth for twice the input: time, peak");
  for (const Shape& shape : shapes()) {
    Measure sizes[2];
    double input[2];
    for (int twice = 0; twice < 2; ++twice) {
      const std::string text = shape.generate(SMALL_BYTES << twice);
      input[twice] = static_cast<double>(text.size());
      const ParsedFile parsed = parse(text);
      sizes[twice] = measure(parsed);
      std::printf("%-28s %10.2f %10.1f %10.1f", twice == 0 ? shape.name : "", input[twice] / 1e6,
                  sizes[twice].seconds * 1e3, sizes[twice].peak_bytes / 1e6);
      if (twice == 1) {
        std::printf("   x%.2f input: x%.2f, x%.2f", input[1] / input[0],
                    sizes[1].seconds / sizes[0].seconds, sizes[1].peak_bytes / sizes[0].peak_bytes);
      }
      std::printf("\n");
    }
  }
  std::printf("\n");
}

void BM_Lower(benchmark::State& state, const Shape* shape, std::size_t bytes) {
  const std::string text = shape->generate(bytes);
  const ParsedFile parsed = parse(text);
  for (auto _ : state) {
    lower(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

// ---- Deep locations ----------------------------------------------------------

using kavrel::testing::DeepLocationForm;
using kavrel::testing::LocationPlace;

template <typename Enum, std::size_t N>
std::optional<Enum> named(const std::string_view (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      return static_cast<Enum>(i);
    }
  }
  return std::nullopt;
}

double processor_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The least processor time of three calls of `work`.
template <typename Work>
double best_of_three(Work&& work) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    const double start = processor_seconds();
    work();
    best = std::min(best, processor_seconds() - start);
  }
  return best;
}

std::string deep_location_input(DeepLocationForm form, LocationPlace place, std::size_t depth) {
  const std::string location = kavrel::testing::deep_location(form, depth);
  std::string text;
  for (std::size_t index = 0; text.size() < SMALL_BYTES; ++index) {
    text += kavrel::testing::located_at(place, location, index);
  }
  return text;
}

// Canonical and custom printing and the comparison with the document of the
// canonical text, in microseconds per input byte; "-" for a document that
// cannot be printed.
void report_printing(const kavrel::semantic::LoweringResult& lowered, double bytes) {
  const auto& registry = kavrel::dialect::DialectRegistry::empty();
  std::string canonical;
  if (!lowered.document ||
      !kavrel::printer::print_with_registry(*lowered.document, canonical, true, false, registry)) {
    std::printf(" %9s %9s %9s\n", "-", "-", "-");
    return;
  }
  const auto print = [&](bool custom) {
    return best_of_three([&] {
      std::string text;
      benchmark::DoNotOptimize(
          kavrel::printer::print_with_registry(*lowered.document, text, true, custom, registry));
    });
  };
  const double canonical_seconds = print(false);
  const double custom_seconds = print(true);
  ParseLimits limits;
  limits.max_delimiter_depth = std::numeric_limits<std::uint32_t>::max();
  const auto reparsed = kavrel::testing::parse_input(canonical, registry, limits);
  const auto again =
      reparsed ? lowering::lower_with_registry(*reparsed, true, RetentionMode::Semantic, registry)
               : kavrel::semantic::LoweringResult{};
  bool equal = false;
  const double compare_seconds = best_of_three([&] {
    equal = again.document &&
            kavrel::printer::compare::structurally_eq(*lowered.document, *again.document);
  });
  std::printf(" %9.3f %9.3f %9.3f%s\n", canonical_seconds * 1e6 / bytes,
              custom_seconds * 1e6 / bytes, compare_seconds * 1e6 / bytes,
              equal ? "" : " (round trip differs)");
}

int deep_location_report(std::string_view form_name, std::string_view place_name,
                         std::string_view depth_text) {
  const auto form = named<DeepLocationForm>(kavrel::testing::DEEP_LOCATION_FORM_NAMES, form_name);
  const auto place = named<LocationPlace>(kavrel::testing::LOCATION_PLACE_NAMES, place_name);
  const std::size_t depth = std::strtoull(std::string(depth_text).c_str(), nullptr, 10);
  if (!form || !place || depth == 0) {
    std::fprintf(stderr, "usage: hostile_input_bench --deep-location FORM PLACE DEPTH\n");
    return 2;
  }
  const std::string text = deep_location_input(*form, *place, depth);
  ParseLimits limits;
  limits.max_delimiter_depth = std::numeric_limits<std::uint32_t>::max();
  const auto parsed =
      kavrel::testing::parse_input(text, kavrel::dialect::DialectRegistry::empty(), limits);
  if (!parsed || !parsed->syntax.diagnostics.empty()) {
    std::fprintf(stderr, "the generated input does not parse cleanly\n");
    return 1;
  }
  const std::size_t before = heap::live.load();
  heap::peak = before;
  const auto lowered = lowering::lower_with_registry(*parsed, true, RetentionMode::Semantic,
                                                     kavrel::dialect::DialectRegistry::empty());
  const std::size_t peak = heap::peak.load() - before;
  const double seconds = best_of_three([&] { lower(*parsed); });
  const auto bytes = static_cast<double>(text.size());
  std::printf("%-18s %-16s %6zu %9zu %9.3f %8.1f %9zu %-36s", std::string(form_name).c_str(),
              std::string(place_name).c_str(), depth, text.size(), seconds * 1e6 / bytes,
              static_cast<double>(peak) / 1e6, lowered.diagnostics.size(),
              lowered.diagnostics.empty() ? "-" : lowered.diagnostics.front().message.c_str());
  report_printing(lowered, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--deep-location") {
    return deep_location_report(argv[2], argv[3], argv[4]);
  }
  // `--no-report` skips the one-time report (for profiling the timed runs).
  if (argc > 1 && std::string_view(argv[1]) == "--no-report") {
    argv[1] = argv[0];
    ++argv;
    --argc;
  } else {
    report();
  }
  kavrel::bench::keep_freed_memory();
  for (const Shape& shape : shapes()) {
    for (const std::size_t bytes : {SMALL_BYTES, 2 * SMALL_BYTES}) {
      benchmark::RegisterBenchmark(
          std::string("lower/") + shape.name + "/" + std::to_string(bytes >> 20) + "MB", BM_Lower,
          &shape, bytes)
          ->Apply(kavrel::bench::best_of_repetitions);
    }
  }
  return kavrel::bench::run_specified_benchmarks(argc, argv);
}
