// Building the analysis indexes of generated documents as they grow from
// 10^3 to 10^6 entities: the use index, the symbol index, the dominance
// index of one control-flow graph (random branches, loops, unreachable
// blocks) and the spelling of every value. Each reports the time per
// entity ("ns_per_*"); linear growth keeps it flat across sizes, up to the
// cost of reading memory that no longer fits the caches, which
// BM_ReadOperands (one read of every operand list) shows on its own.
//
//   analysis_bench [--benchmark_filter=...] [--benchmark_repetitions=N]
//
// Documents are generated once per size, before the first timed run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "../kavrel/tests/support/generated_document.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "semantic/analysis/use_index.hpp"
#include "semantic/document.hpp"

namespace {

using kavrel::dialect::DialectRegistry;
using kavrel::testing::GeneratedDocument;
using kavrel::testing::GeneratedShape;
using namespace kavrel::semantic;

benchmark::Counter per_item(const benchmark::State& state, double items_per_iteration) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * items_per_iteration,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One generated document per shape, kept for all runs.
const GeneratedDocument& generated(const GeneratedShape& shape) {
  static std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>,
                  std::unique_ptr<GeneratedDocument>>
      cache;
  auto& slot = cache[{shape.functions, shape.blocks_per_function, shape.definitions_per_block}];
  if (!slot) {
    slot = std::make_unique<GeneratedDocument>(kavrel::testing::generate_document(shape));
  }
  return *slot;
}

// ~n operations: functions of ten blocks of ten definitions, a call after
// every fourth definition.
const GeneratedDocument& operations_document(std::int64_t n) {
  return generated({.functions = static_cast<std::uint32_t>(std::max<std::int64_t>(n / 100, 1)),
                    .blocks_per_function = 10,
                    .definitions_per_block = 10,
                    .call_every = 4,
                    .missing_every = 16,
                    .branch_window = 4,
                    .seed = 7});
}

// One function whose n blocks branch to the next block (now and then the
// one after) and to a random block up to 64 blocks away either way.
const GeneratedDocument& control_flow_document(std::int64_t n) {
  return generated({.functions = 1,
                    .blocks_per_function = static_cast<std::uint32_t>(n),
                    .definitions_per_block = 0,
                    .call_every = 0,
                    .branch_window = 64,
                    .seed = 11});
}

std::size_t live_operation_count(const Document& d) {
  std::size_t count = 0;
  for ([[maybe_unused]] const OperationId& id : d.live_operations()) {
    ++count;
  }
  return count;
}

// The floor the index builds stand on: reading every live operation's
// operand and successor lists once, without building anything.
void BM_ReadOperands(benchmark::State& state) {
  const GeneratedDocument& g = operations_document(state.range(0));
  const Document& d = g.document;
  const double operations = static_cast<double>(live_operation_count(d));
  for (auto _ : state) {
    std::size_t references = 0;
    for (const OperationId& id : d.live_operations()) {
      const Operation& record = d.operations[id.index.index()];
      for (const ValueReference& operand : *d.value_reference_pool.list(record.operands)) {
        references += operand.is_unresolved() ? 0 : 1;
      }
      for (const Successor& successor : *d.successor_pool.list(record.successors)) {
        references += d.successor_arguments(successor)->size();
      }
    }
    benchmark::DoNotOptimize(references);
  }
  state.counters["ns_per_operation"] = per_item(state, operations);
}

void BM_UseIndex(benchmark::State& state) {
  const GeneratedDocument& g = operations_document(state.range(0));
  const double operations = static_cast<double>(live_operation_count(g.document));
  for (auto _ : state) {
    UseIndex index = build_use_index(g.document);
    benchmark::DoNotOptimize(index.entry_count());
  }
  state.counters["ns_per_operation"] = per_item(state, operations);
}

void BM_SymbolIndex(benchmark::State& state) {
  const GeneratedDocument& g = operations_document(state.range(0));
  const double operations = static_cast<double>(live_operation_count(g.document));
  const DialectRegistry& registry = DialectRegistry::baseline();
  for (auto _ : state) {
    g.document.analysis.reset();
    benchmark::DoNotOptimize(g.document.symbol_index_diagnostics(registry).size());
  }
  state.counters["ns_per_operation"] = per_item(state, operations);
}

void BM_DominanceIndex(benchmark::State& state) {
  const GeneratedDocument& g = control_flow_document(state.range(0));
  const DialectRegistry& registry = DialectRegistry::baseline();
  std::size_t unreachable = 0;
  for (auto _ : state) {
    DominanceIndex index = g.document.build_dominance_index(registry);
    const RegionDominance* body =
        index.region(g.document.operation_regions(g.functions[0])->front());
    unreachable = static_cast<std::size_t>(std::ranges::count(body->reachable, 0));
  }
  state.counters["ns_per_block"] = per_item(state, static_cast<double>(state.range(0)));
  state.counters["unreachable_blocks"] = static_cast<double>(unreachable);
}

// Every result and block argument of the document, spelled after the
// caches were emptied: the first call numbers the document once.
void BM_SpellAllValues(benchmark::State& state) {
  const GeneratedDocument& g = operations_document(state.range(0));
  const Document& d = g.document;
  std::vector<ValueReference> values;
  for (const OperationId& id : d.live_operations()) {
    for (std::uint32_t r = 0; r < d.result_types(id)->size(); ++r) {
      values.push_back(OperationResult{id, r});
    }
  }
  for (const BlockId& block : g.blocks) {
    for (std::uint32_t a = 0; a < d.block_argument_types(block)->size(); ++a) {
      values.push_back(BlockArgument{block, a});
    }
  }
  for (auto _ : state) {
    d.analysis.reset();
    std::size_t bytes = 0;
    for (const ValueReference& value : values) {
      bytes += d.value_spelling(value)->size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["ns_per_value"] = per_item(state, static_cast<double>(values.size()));
  state.counters["values"] = static_cast<double>(values.size());
}

void sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(10)->Range(1'000, 1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_ReadOperands)->Apply(sizes);
BENCHMARK(BM_UseIndex)->Apply(sizes);
BENCHMARK(BM_SymbolIndex)->Apply(sizes);
BENCHMARK(BM_DominanceIndex)->Apply(sizes);
BENCHMARK(BM_SpellAllValues)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  return kavrel::bench::run_specified_benchmarks(argc, argv);
}
