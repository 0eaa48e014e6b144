#pragma once
// Settings shared by the whole-file benchmarks.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace kavrel::bench {

// Freed arrays stay with the process instead of going back to the system
// after each run, as in a session that parses file after file: the timed
// runs then measure the program's own work. Fresh pages are costly on some
// virtual machines; each program reports a first run separately.
inline void keep_freed_memory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

// The first argument when it is not an option, else `fallback`; a taken
// argument is removed from those left for the benchmark library.
inline std::string take_path_argument(int& argc, char**& argv, const char* fallback) {
  if (argc < 2 || argv[1][0] == '-') {
    return fallback;
  }
  std::string path = argv[1];
  argv[1] = argv[0];
  --argc;
  ++argv;
  return path;
}

// A warm-up, then five repetitions; the fastest is reported (as "_min")
// beside the mean and median, since other work on a shared machine only
// ever slows a run down.
inline void best_of_repetitions(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinWarmUpTime(2.0)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
      });
}

// Runs the benchmarks that the command line selects; 1 for an argument
// that neither this program nor the library knows.
inline int run_specified_benchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kavrel::bench
