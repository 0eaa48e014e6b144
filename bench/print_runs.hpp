#pragma once
// The whole-document printing runs of the print benchmarks: each times one
// entry point printing `document` in multi-line layout and reports the bytes
// of the output and the document's operations per second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/print_document.hpp"
#include "semantic/document.hpp"

namespace kavrel::bench {

inline void report_printed(benchmark::State& state, std::size_t bytes,
                           const semantic::Document& document) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(document.operations.size()));
}

// Into a string: canonical, or custom under `registry`.
inline void time_print_to_string(benchmark::State& state, const semantic::Document& document,
                                 bool custom, const dialect::DialectRegistry& registry) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    if (!printer::print_with_registry(document, text, true, custom, registry)) {
      state.SkipWithError("printing failed");
    }
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report_printed(state, bytes, document);
}

inline void time_canonical_to_bytes(benchmark::State& state, const semantic::Document& document) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    if (!printer::print_io(document, out, true)) {
      state.SkipWithError("printing failed");
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  report_printed(state, bytes, document);
}

// Into the file `file_name` of the temporary directory, removed after.
inline void time_canonical_to_file(benchmark::State& state, const semantic::Document& document,
                                   const char* file_name) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / file_name;
  for (auto _ : state) {
    if (!printer::print_to_file(document, path, true)) {
      state.SkipWithError("printing failed");
    }
  }
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  report_printed(state, error ? 0 : static_cast<std::size_t>(bytes), document);
  std::filesystem::remove(path, error);
}

}  // namespace kavrel::bench
