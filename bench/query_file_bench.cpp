// Query evaluation on the document of one MLIR file, the C++ side of
// bench/python_query_bench.py:
//   query_file_bench FILE [google-benchmark flags]
// Lowers the file best-effort under the baseline registry with semantic
// retention (what `parse_file(FILE, registry=DialectRegistry.baseline())
// .lower_best_effort()` does from Python)
// and times each query of the query benchmark, under the names the Python
// script uses. Queries that yield operations end in `count()` here and
// there, so both sides time the same evaluation.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../kavrel/tests/support/parsed_input.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "query/builder/query_expr.hpp"
#include "query/eval/evaluate.hpp"
#include "semantic/lowering/lowering_driver.hpp"

namespace {

namespace b = kavrel::query::builder;
namespace q = kavrel::query;
using kavrel::semantic::Document;

constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

std::optional<Document> document;
std::size_t operations = 0;

// The baseline registry: the transitive traversals need to know which
// operations reference symbols and which are terminators.
const kavrel::dialect::DialectRegistry& registry() {
  return kavrel::dialect::DialectRegistry::baseline();
}

bool load(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  auto parsed = kavrel::testing::parse_input(bytes, registry());
  if (!parsed) {
    return false;
  }
  auto lowered = kavrel::semantic::lowering::lower_with_registry(
      *parsed, true, kavrel::semantic::RetentionMode::Semantic, registry());
  if (!lowered.document) {
    return false;
  }
  document.emplace(std::move(*lowered.document));
  const b::QueryExpr<b::output::Any> count(b::ops().count());
  auto counted = q::evaluate_output_with_options(count, *document, registry(), false, UNLIMITED,
                                                 UNLIMITED);
  if (!counted) {
    return false;
  }
  operations = std::get<q::QueryOutput::Count>(counted->value).value;
  return true;
}

// Evaluates `query` each iteration with the given work budget; a query that
// is expected to run out of work (`fails`) must fail, every other succeed.
void run(benchmark::State& state, const b::UntypedQuery& built, std::size_t max_work, bool fails) {
  const b::QueryExpr<b::output::Any> query(built);
  for (auto _ : state) {
    auto output =
        q::evaluate_output_with_options(query, *document, registry(), false, max_work, UNLIMITED);
    if (output.has_value() == fails) {
      state.SkipWithError(fails ? "the query did not run out of work" : "the query failed");
      return;
    }
    benchmark::DoNotOptimize(output);
  }
  state.counters["operations"] = static_cast<double>(operations);
}

struct NamedQuery {
  const char* name;
  b::UntypedQuery query;
  std::size_t max_work = UNLIMITED;
  bool fails = false;
};

std::vector<NamedQuery> queries() {
  const std::size_t half = operations / 2;
  const std::size_t overlap = operations / 10;
  const b::Predicate ten_nodes = (b::dialect("arith") | b::dialect("scf")) &
                                 ~b::op("arith.constant") &
                                 (b::result_type("i32") | b::result_type("i1") |
                                  b::result_type("f32"));
  return {
      {"names_tally", b::ops().names().tally()},
      {"filter_ten_nodes", b::ops().filter(ten_nodes).count()},
      {"count", b::ops().count()},
      {"map_by", b::ops()
                     .filter(b::op("func.func"))
                     .map_by(b::input().string_attr("sym_name").one(),
                             b::input().attributes("function_type").spellings())},
      {"subtree_of_the_root", b::ops().head(1).subtree().count()},
      {"users_of_every_operation", b::ops().users().count()},
      {"closure_from_every_function",
       b::ops().filter(b::op("func.func")).children().fixpoint(b::input().closure()).count()},
      {"union_of_two_halves",
       b::ops().head(half).union_with(b::ops().reverse().head(half)).count()},
      {"intersect_of_two_halves",
       b::ops().head(half + overlap).intersect(b::ops().reverse().head(half + overlap)).count()},
      {"union_per_operation",
       b::ops().where_exists(b::input().parent().union_with(b::input().users())).count()},
      {"runaway_fixpoint",
       b::ops().filter(b::op("scf.for")).head(1).fixpoint(b::input().subtree()),
       10 * operations, true},
      {"names", b::ops().names()},
      {"operations", b::ops()},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s FILE [benchmark flags]\n", argv[0]);
    return 2;
  }
  kavrel::bench::keep_freed_memory();
  if (!load(argv[1])) {
    std::fprintf(stderr, "cannot read or lower %s\n", argv[1]);
    return 1;
  }
  std::printf("operations: %zu\n", operations);
  for (NamedQuery& named : queries()) {
    auto* bench = benchmark::RegisterBenchmark(
        named.name, [named](benchmark::State& state) {
          run(state, named.query, named.max_work, named.fails);
        });
    kavrel::bench::best_of_repetitions(bench);
    bench->MinWarmUpTime(0.2);
  }
  argv[1] = argv[0];
  return kavrel::bench::run_specified_benchmarks(argc - 1, argv + 1);
}
