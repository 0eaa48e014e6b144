// Query evaluation over generated documents of 10^3 to 10^6 operations:
// the streaming stages (names and tally, a filter with a 10-node
// predicate, count), map_by, the traversals (subtree of the root, users of
// every operation, the transitive closure from every function body), the
// set operators over two halves and over small operands per operation, and
// a runaway fixpoint stopped by its work budget. Beside them, shapes on
// which one stream item stands for much work: operations sharing one long
// string, operations each holding a long string of 1- to 4-byte characters
// (decoded, and combined by the set operators), a wide operation reached
// once per child, empty regions, long names, many branches to one block,
// many calls to one function, and ops() united with each operation of a
// nested query.
//
//   query_bench [--benchmark_... flags]
//
// Reported per benchmark: the work units one evaluation charges
// ("work_units"), the CPU time per work unit ("time_per_unit", in seconds,
// shown with its SI prefix) and its inverse ("work_units_per_second", of
// one core), and the most heap one evaluation holds at once
// per work unit ("peak_bytes_per_unit"); the runaway fixpoint reports the
// share of its budget it spent before it was stopped ("budget_spent").
// Evaluation time should be linear in the work charged: time_per_unit stays
// flat as the documents grow, apart from what the memory costs once a
// document outgrows the caches, and no shape should cost far more per unit
// than the ordinary queries. A summary after the run compares each shape
// with the median of the ordinary queries.
//
// The documents are modules of functions shaped like lowered code: a
// function of thirteen operations holds constants, arithmetic, a call, a
// comparison, an scf.for with a body of three operations and a return.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_entries.hpp"
#include "peak_memory.hpp"
#include "query/budget_shapes.hpp"
#include "query/builder/query_expr.hpp"
#include "query/eval/evaluate.hpp"
#include "query/eval/seeded_hash.hpp"
#include "support/document_builder.hpp"

namespace {

namespace b = kavrel::query::builder;
namespace q = kavrel::query;
namespace s = kavrel::semantic;
using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;

constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();
constexpr std::size_t OPERATIONS_PER_FUNCTION = 13;

// One function `@f{index}` of thirteen operations.
void add_function(DocumentBuilder& builder, s::BlockId module_body, std::size_t index,
                  const s::TypeId (&types)[4]) {
  const auto [i1, i32, index_type, f32] = types;
  const s::OperationId func = builder.append(
      module_body, "func.func",
      OpParts()
          .attribute("sym_name", builder.string_attribute("f" + std::to_string(index)))
          .attribute("function_type",
                     builder.type_attribute(builder.function_type({i32, i32}, {i32})))
          .regions(1));
  const s::BlockId entry = builder.add_block(builder.region(func), {i32, i32});
  const s::OperationId c0 = builder.append(
      entry, "arith.constant",
      OpParts().attribute("value", builder.integer_attribute(0, index_type)).results({index_type}));
  const s::OperationId c8 = builder.append(
      entry, "arith.constant",
      OpParts().attribute("value", builder.integer_attribute(8, index_type)).results({index_type}));
  const s::OperationId sum = builder.append(
      entry, "arith.addi",
      OpParts().operands({builder.argument(entry, 0), builder.argument(entry, 1)}).results({i32}));
  const s::OperationId product = builder.append(
      entry, "arith.muli",
      OpParts().operands({builder.result(sum), builder.argument(entry, 1)}).results({i32}));
  const s::OperationId call = builder.append(
      entry, "func.call",
      OpParts()
          .operands({builder.result(product), builder.result(sum)})
          .results({i32})
          .attribute("callee", builder.symbol_attribute({"f" + std::to_string(index / 2)}))
          .callee_attribute("callee"));
  const s::OperationId loop = builder.append(
      entry, "scf.for",
      OpParts().operands({builder.result(c0), builder.result(c8), builder.result(c0)}).regions(1));
  const s::BlockId body = builder.add_block(builder.region(loop), {index_type});
  const s::OperationId cast = builder.append(
      body, "arith.index_cast", OpParts().operands({builder.argument(body, 0)}).results({i32}));
  builder.append(body, "arith.sitofp", OpParts().operands({builder.result(cast)}).results({f32}));
  builder.append(body, "scf.yield");
  const s::OperationId compare = builder.append(
      entry, "arith.cmpi",
      OpParts()
          .operands({builder.result(call), builder.result(sum)})
          .results({i1})
          .property("predicate", builder.integer_attribute(2, builder.integer_type(64))));
  const s::OperationId select = builder.append(
      entry, "arith.select",
      OpParts()
          .operands({builder.result(compare), builder.result(call), builder.result(sum)})
          .results({i32}));
  builder.append(entry, "func.return", OpParts().operands({builder.result(select)}));
}

// A module of about `operations` operations, built once per size.
const s::Document& document_of(std::size_t operations) {
  static std::map<std::size_t, std::unique_ptr<s::Document>> built;
  auto& slot = built[operations];
  if (!slot) {
    DocumentBuilder builder;
    const s::TypeId types[4] = {builder.integer_type(1), builder.integer_type(32),
                                builder.index_type(), builder.float_type("f32")};
    const s::OperationId module = builder.root("builtin.module", OpParts().regions(1));
    const s::BlockId body = builder.add_block(builder.region(module));
    for (std::size_t f = 0; f * OPERATIONS_PER_FUNCTION + 1 < operations; ++f) {
      add_function(builder, body, f, types);
    }
    slot = std::make_unique<s::Document>(std::move(builder).finish());
  }
  return *slot;
}

// The baseline registry, and a shape for every other operation of the
// documents, so that the closure can follow every operation.
const kavrel::dialect::DialectRegistry& full_registry() {
  static const kavrel::dialect::DialectRegistry registry = [] {
    std::vector<kavrel::dialect::ShapeEntry> shapes;
    for (const char* name : {"arith.muli", "scf.for", "arith.index_cast", "arith.sitofp",
                             "scf.yield", "arith.cmpi", "arith.select"}) {
      shapes.push_back({name, kavrel::dialect::OperationShape::VariadicOperands});
    }
    return kavrel::dialect::DialectRegistry::baseline().extend_operation_shapes(shapes).value();
  }();
  return registry;
}

// Whether an evaluation within `budget` succeeded, and the work it spent.
struct Spent {
  bool succeeded = false;
  std::size_t work = 0;
};

Spent evaluate_within(const b::UntypedQuery& query, const s::Document& document,
                      std::size_t budget) {
  q::EvaluationState state{.remaining_work = budget, .max_items = UNLIMITED, .strict = false};
  q::EvaluationContext context{.document = document,
                               .registry = full_registry(),
                               .state = state,
                               .hash_seed = q::process_hash_seed(),
                               .nesting = 0};
  const bool succeeded = q::evaluate_query(query, context).has_value();
  return {.succeeded = succeeded, .work = budget - state.remaining_work};
}

// The work one evaluation charges, from an evaluation that reports it.
std::size_t work_of(const b::UntypedQuery& query, const s::Document& document) {
  const Spent spent = evaluate_within(query, document, UNLIMITED);
  return spent.succeeded ? spent.work : 0;
}

// The figures of one benchmark, kept for the summary.
struct Figures {
  std::string name;
  bool ordinary = true;
  double seconds_per_unit = 0;
  double bytes_per_unit = 0;
};

std::vector<Figures>& summary() {
  static std::vector<Figures> figures;
  return figures;
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The name of a benchmark with its argument, if it takes one: the
// library's State::name() is the benchmark's alone, the same for every
// size.
std::string name_of(const benchmark::State& state, std::optional<std::int64_t> argument) {
  return argument ? state.name() + "/" + std::to_string(*argument) : state.name();
}

// Times evaluations of `built` over `document`, after one evaluation that
// reports its work and the peak of the heap it held.
void run_on(benchmark::State& state, const s::Document& document, const b::UntypedQuery& built,
            bool ordinary, std::optional<std::int64_t> argument = std::nullopt) {
  const b::QueryExpr<b::output::Any> query(built);
  const std::size_t work = work_of(built, document);
  if (work == 0) {
    state.SkipWithError("the query failed");
    return;
  }
  std::size_t peak = 0;
  {
    const kavrel::bench::peak_memory::PeakMemory measured;
    auto output = q::evaluate_output_with_options(query, document, full_registry(), false,
                                                  UNLIMITED, UNLIMITED);
    benchmark::DoNotOptimize(output);
    peak = measured.peak_bytes();
  }
  const double started = thread_seconds();
  for (auto _ : state) {
    auto output = q::evaluate_output_with_options(query, document, full_registry(), false,
                                                  UNLIMITED, UNLIMITED);
    benchmark::DoNotOptimize(output);
  }
  const double units = static_cast<double>(work) * static_cast<double>(state.iterations());
  const Figures figures{.name = name_of(state, argument),
                        .ordinary = ordinary,
                        .seconds_per_unit = (thread_seconds() - started) / units,
                        .bytes_per_unit = static_cast<double>(peak) / static_cast<double>(work)};
  // The library runs a benchmark several times to choose its iterations;
  // the last run, the longest, stands.
  const auto same = std::ranges::find(summary(), figures.name, &Figures::name);
  if (same == summary().end()) {
    summary().push_back(figures);
  } else {
    *same = figures;
  }
  state.counters["operations"] = static_cast<double>(document.operations.size());
  state.counters["work_units"] = static_cast<double>(work);
  state.counters["time_per_unit"] = figures.seconds_per_unit;
  state.counters["work_units_per_second"] = 1 / figures.seconds_per_unit;
  state.counters["peak_bytes_per_unit"] = figures.bytes_per_unit;
}

void run(benchmark::State& state, const b::UntypedQuery& built) {
  run_on(state, document_of(static_cast<std::size_t>(state.range(0))), built, true, state.range(0));
}

void BM_NamesTally(benchmark::State& state) { run(state, b::ops().names().tally()); }

// Ten nodes: All(Any(dialect arith, dialect scf), Not(op arith.constant),
// Any(result i32, result i1, result f32)). Operations of other dialects
// stop after four.
void BM_FilterTenNodes(benchmark::State& state) {
  const b::Predicate predicate =
      (b::dialect("arith") | b::dialect("scf")) & ~b::op("arith.constant") &
      (b::result_type("i32") | b::result_type("i1") | b::result_type("f32"));
  run(state, b::ops().filter(predicate));
}

void BM_Count(benchmark::State& state) { run(state, b::ops().count()); }

// Each function's symbol name to the spelling of its function type.
void BM_MapBy(benchmark::State& state) {
  run(state, b::ops()
                 .filter(b::op("func.func"))
                 .map_by(b::input().string_attr("sym_name").one(),
                         b::input().attributes("function_type").spellings()));
}

void BM_SubtreeOfTheRoot(benchmark::State& state) { run(state, b::ops().head(1).subtree()); }

void BM_UsersOfEveryOperation(benchmark::State& state) { run(state, b::ops().users()); }

// A function alone references nothing (nesting is not a reference), so the
// walk starts from every operation of every function body: their operands,
// the callees of their calls and, through the block arguments, their whole
// functions.
void BM_ClosureFromEveryFunction(benchmark::State& state) {
  run(state, b::ops().filter(b::op("func.func")).children().fixpoint(b::input().closure()));
}

std::size_t half(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0)) / 2;
}

// The first half of the operations and the second half in reverse order.
void BM_UnionOfTwoHalves(benchmark::State& state) {
  run(state, b::ops().head(half(state)).union_with(b::ops().reverse().head(half(state))));
}

// Halves that share a fifth of the operations.
void BM_IntersectOfTwoHalves(benchmark::State& state) {
  const std::size_t overlap = static_cast<std::size_t>(state.range(0)) / 10;
  run(state, b::ops()
                 .head(half(state) + overlap)
                 .intersect(b::ops().reverse().head(half(state) + overlap)));
}

// A union of two small operands per operation, inside a where_exists: its
// cost follows the operands, not the document, or this would be quadratic.
void BM_UnionPerOperation(benchmark::State& state) {
  run(state, b::ops().where_exists(b::input().parent().union_with(b::input().users())));
}

// A fixpoint that never settles: the subtree of a loop and its three body
// operations, then of that, each step longer by three, until the budget
// (ten times the document's size) stops it.
void BM_RunawayFixpoint(benchmark::State& state) {
  const s::Document& document = document_of(static_cast<std::size_t>(state.range(0)));
  const b::OpQuery query = b::ops().filter(b::op("scf.for")).head(1).fixpoint(b::input().subtree());
  const std::size_t budget = 10 * static_cast<std::size_t>(state.range(0));
  std::size_t spent = 0;
  const double started = thread_seconds();
  for (auto _ : state) {
    const Spent run = evaluate_within(query, document, budget);
    if (run.succeeded) {
      state.SkipWithError("the fixpoint settled");
      return;
    }
    spent = run.work;
  }
  const double units = static_cast<double>(spent) * static_cast<double>(state.iterations());
  state.counters["work_units"] = static_cast<double>(spent);
  state.counters["budget_spent"] = static_cast<double>(spent) / static_cast<double>(budget);
  const double seconds_per_unit = (thread_seconds() - started) / units;
  state.counters["time_per_unit"] = seconds_per_unit;
  state.counters["work_units_per_second"] = 1 / seconds_per_unit;
}

// ---- Shapes on which one stream item stands for much work ------------------

namespace shapes = kavrel::query::testing;

// A thousand operations sharing one string of 16 KiB: each decoded copy
// is paid by its bytes.
const s::Document& shared_strings() {
  static const s::Document document = shapes::shared_string(1'000, 16 * 1024);
  return document;
}

void BM_SharedStringAttr(benchmark::State& state) {
  run_on(state, shared_strings(), b::ops().string_attr("s").count(), false);
}

void BM_SharedStringEquals(benchmark::State& state) {
  run_on(state, shared_strings(), b::ops().filter(b::string_attr_eq("s", "x")).count(), false);
}

// A hundred operations each holding its own string of 200,000 bytes, of
// characters of `width` bytes (1 to 4): decoded per operation, kept as the
// output, and hashed and compared byte by byte by the set operators (every
// string of one side equals one of the other).
const s::Document& long_strings(std::int64_t width) {
  static const char* const characters[] = {"x", "\u00e9", "\u20ac", "\U0001F600"};
  static std::map<std::int64_t, s::Document> built;
  auto found = built.find(width);
  if (found == built.end()) {
    const auto bytes = static_cast<std::size_t>(width);
    found = built.emplace(width, shapes::long_strings(100, 200'000 / bytes, characters[bytes - 1]))
                .first;
  }
  return found->second;
}

void BM_LongStringAttr(benchmark::State& state) {
  run_on(state, long_strings(state.range(0)), b::ops().string_attr("s"), false, state.range(0));
}

b::StringQuery long_strings_read() { return b::ops().string_attr("s"); }

void BM_LongStringsUnion(benchmark::State& state) {
  run_on(state, long_strings(1), long_strings_read().union_with(long_strings_read()), false);
}

void BM_LongStringsIntersect(benchmark::State& state) {
  run_on(state, long_strings(1), long_strings_read().intersect(long_strings_read()), false);
}

void BM_LongStringsDifference(benchmark::State& state) {
  run_on(state, long_strings(1), long_strings_read().difference(long_strings_read()), false);
}

// An operation of 2,000 results, attributes and children, reached once
// through the parent of each child.
const s::Document& wide() {
  static const s::Document document = shapes::wide_operation(2'000);
  return document;
}

b::OpQuery wide_reached() { return b::ops().filter(b::op("t.child")).parent(); }

void BM_WideResultType(benchmark::State& state) {
  run_on(state, wide(), wide_reached().filter(b::result_type("f32")).count(), false);
}

void BM_WideUsers(benchmark::State& state) {
  run_on(state, wide(), wide_reached().users().count(), false);
}

void BM_WideHasAttr(benchmark::State& state) {
  run_on(state, wide(), wide_reached().filter(b::has_attr("absent")).count(), false);
}

void BM_WideStringAttr(benchmark::State& state) {
  run_on(state, wide(), wide_reached().string_attr("absent").count(), false);
}

void BM_WideChildren(benchmark::State& state) {
  run_on(state, wide(), wide_reached().where_exists(b::input().children()).count(), false);
}

// A thousand operations of a thousand empty regions each.
void BM_HollowChildren(benchmark::State& state) {
  static const s::Document document = shapes::hollow_operations(1'000, 1'000);
  run_on(state, document, b::ops().children().count(), false);
}

// Ten thousand operations of one name of 1 KiB.
const s::Document& long_names() {
  static const s::Document document = shapes::long_names(10'000, 1'024);
  return document;
}

void BM_LongNamesTally(benchmark::State& state) {
  run_on(state, long_names(), b::ops().names().tally(), false);
}

void BM_LongNamesSort(benchmark::State& state) {
  run_on(state, long_names(), b::ops().names().sort().count(), false);
}

// 4,000 branches to one block of 4,000 operations.
void BM_BranchesToOneBlock(benchmark::State& state) {
  static const s::Document document = shapes::branches_to_one_block(4'000, 4'000);
  run_on(state, document, b::ops().filter(b::op("cf.br")).reachable().count(), false);
}

// 4,000 calls of one function of 4,000 operations.
void BM_CallsToOneFunction(benchmark::State& state) {
  static const s::Document document = shapes::calls_to_one_function(4'000, 4'000);
  run_on(state, document, b::ops().filter(b::op("func.call")).reachable().count(), false);
}

// Every operation of 2,000 united with each one in turn.
void BM_OpsUnitedPerOperation(benchmark::State& state) {
  static const s::Document document = shapes::hollow_operations(2'000, 0);
  run_on(state, document, b::ops().where_exists(b::input().union_with(b::ops())).count(), false);
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->Unit(benchmark::kMillisecond);
  for (const std::int64_t size : {1'000, 10'000, 100'000, 1'000'000}) {
    bench->Arg(size);
  }
}

BENCHMARK(BM_NamesTally)->Apply(sizes);
BENCHMARK(BM_FilterTenNodes)->Apply(sizes);
BENCHMARK(BM_Count)->Apply(sizes);
BENCHMARK(BM_MapBy)->Apply(sizes);
BENCHMARK(BM_SubtreeOfTheRoot)->Apply(sizes);
BENCHMARK(BM_UsersOfEveryOperation)->Apply(sizes);
BENCHMARK(BM_ClosureFromEveryFunction)->Apply(sizes);
BENCHMARK(BM_UnionOfTwoHalves)->Apply(sizes);
BENCHMARK(BM_IntersectOfTwoHalves)->Apply(sizes);
BENCHMARK(BM_UnionPerOperation)->Apply(sizes);
BENCHMARK(BM_RunawayFixpoint)->Apply(sizes);

BENCHMARK(BM_SharedStringAttr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedStringEquals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongStringAttr)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongStringsUnion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongStringsIntersect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongStringsDifference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideResultType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideUsers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideHasAttr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideStringAttr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideChildren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HollowChildren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongNamesTally)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongNamesSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BranchesToOneBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallsToOneFunction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpsUnitedPerOperation)->Unit(benchmark::kMillisecond);

// Each shape's CPU time per unit beside the median of the ordinary
// queries, and the most heap per unit of each.
void print_summary() {
  std::vector<double> ordinary;
  double ordinary_bytes = 0;
  for (const Figures& figures : summary()) {
    if (figures.ordinary) {
      ordinary.push_back(figures.seconds_per_unit);
      ordinary_bytes = std::max(ordinary_bytes, figures.bytes_per_unit);
    }
  }
  if (ordinary.empty()) {
    return;
  }
  std::ranges::sort(ordinary);
  const double median = ordinary[ordinary.size() / 2];
  std::printf(
      "\nordinary queries: median %.1f ns per unit (%.1f to %.1f), at most %.0f bytes per unit\n",
      median * 1e9, ordinary.front() * 1e9, ordinary.back() * 1e9, ordinary_bytes);
  for (const Figures& figures : summary()) {
    if (!figures.ordinary) {
      std::printf("%-28s %8.1f ns per unit = %5.2f x the median, %8.1f bytes per unit\n",
                  figures.name.c_str(), figures.seconds_per_unit * 1e9,
                  figures.seconds_per_unit / median, figures.bytes_per_unit);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
