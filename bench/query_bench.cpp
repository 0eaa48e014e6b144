// Query evaluation over generated documents of 10^3 to 10^6 operations:
// the streaming stages (names and tally, a filter with a 10-node
// predicate, count), map_by, the traversals (subtree of the root, users of
// every operation, the transitive closure from every function body), the
// set operators over two halves and over small operands per operation, and
// a runaway fixpoint stopped by its work budget. Beside them, shapes on
// which one stream item stands for much work: operations sharing one long
// string, operations each holding a long string (of 1- to 4-byte
// characters, of escapes, of ASCII and one wide character: decoded, spelled,
// and combined by the set operators), a wide operation reached once per
// child, empty regions, long names, many branches to one block, many calls
// to one function, and ops() united with each operation of a nested query.
//
//   query_bench [--fresh_runs=N] [--benchmark_... flags]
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
// than the ordinary queries.
//
// Those runs are warm: the program keeps the memory it frees and repeats
// each evaluation. Then each query that ran is measured again in N new
// processes (3 by default; 0 skips them), each making the document and
// timing the first evaluation in it with the allocator's default policy,
// so that its memory is fresh from the system; the least CPU time per unit
// stands. A summary compares each shape with the median of the ordinary
// queries, warm and in fresh processes.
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
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_entries.hpp"
#include "fresh_process.hpp"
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

// One query of the benchmark over its document: an ordinary query at one
// size, or a shape on which one stream item stands for much work. The
// name is the benchmark's, with its size or variant.
struct Case {
  std::string name;
  bool ordinary = true;
  std::function<const s::Document&()> document;
  std::function<b::UntypedQuery()> query;
};

// The figures of one case, kept for the summary: warm from the benchmark
// library's runs, fresh from new processes (0 until measured there).
struct Figures {
  std::string name;
  bool ordinary = true;
  double seconds_per_unit = 0;
  double bytes_per_unit = 0;
  double fresh_seconds_per_unit = 0;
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

// Times evaluations of the case's query over its document, after one
// evaluation that reports its work and the peak of the heap it held.
void run_case(benchmark::State& state, const Case& c) {
  const s::Document& document = c.document();
  const b::UntypedQuery built = c.query();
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
  const Figures figures{.name = c.name,
                        .ordinary = c.ordinary,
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

// ---- Ordinary queries, over the generated modules of each size ----------

// Ten nodes: All(Any(dialect arith, dialect scf), Not(op arith.constant),
// Any(result i32, result i1, result f32)). Operations of other dialects
// stop after four.
b::UntypedQuery filter_ten_nodes(std::size_t /*operations*/) {
  const b::Predicate predicate =
      (b::dialect("arith") | b::dialect("scf")) & ~b::op("arith.constant") &
      (b::result_type("i32") | b::result_type("i1") | b::result_type("f32"));
  return b::ops().filter(predicate);
}

// Each function's symbol name to the spelling of its function type.
b::UntypedQuery map_by(std::size_t /*operations*/) {
  return b::ops()
      .filter(b::op("func.func"))
      .map_by(b::input().string_attr("sym_name").one(),
              b::input().attributes("function_type").spellings());
}

// A function alone references nothing (nesting is not a reference), so the
// walk starts from every operation of every function body: their operands,
// the callees of their calls and, through the block arguments, their whole
// functions.
b::UntypedQuery closure_from_every_function(std::size_t /*operations*/) {
  return b::ops().filter(b::op("func.func")).children().fixpoint(b::input().closure());
}

// The first half of the operations and the second half in reverse order.
b::UntypedQuery union_of_two_halves(std::size_t operations) {
  return b::ops().head(operations / 2).union_with(b::ops().reverse().head(operations / 2));
}

// Halves that share a fifth of the operations.
b::UntypedQuery intersect_of_two_halves(std::size_t operations) {
  const std::size_t size = operations / 2 + operations / 10;
  return b::ops().head(size).intersect(b::ops().reverse().head(size));
}

// A union of two small operands per operation, inside a where_exists: its
// cost follows the operands, not the document, or this would be quadratic.
b::UntypedQuery union_per_operation(std::size_t /*operations*/) {
  return b::ops().where_exists(b::input().parent().union_with(b::input().users()));
}

struct Ordinary {
  const char* name;
  b::UntypedQuery (*query)(std::size_t operations);
};

const Ordinary ORDINARY[] = {
    {"BM_NamesTally", [](std::size_t) -> b::UntypedQuery { return b::ops().names().tally(); }},
    {"BM_FilterTenNodes", filter_ten_nodes},
    {"BM_Count", [](std::size_t) -> b::UntypedQuery { return b::ops().count(); }},
    {"BM_MapBy", map_by},
    {"BM_SubtreeOfTheRoot",
     [](std::size_t) -> b::UntypedQuery { return b::ops().head(1).subtree(); }},
    {"BM_UsersOfEveryOperation", [](std::size_t) -> b::UntypedQuery { return b::ops().users(); }},
    {"BM_ClosureFromEveryFunction", closure_from_every_function},
    {"BM_UnionOfTwoHalves", union_of_two_halves},
    {"BM_IntersectOfTwoHalves", intersect_of_two_halves},
    {"BM_UnionPerOperation", union_per_operation},
};

constexpr std::size_t SIZES[] = {1'000, 10'000, 100'000, 1'000'000};

std::vector<Case> ordinary_cases() {
  std::vector<Case> cases;
  for (const Ordinary& ordinary : ORDINARY) {
    for (const std::size_t size : SIZES) {
      cases.push_back({.name = std::string(ordinary.name) + "/" + std::to_string(size),
                       .ordinary = true,
                       .document = [size]() -> const s::Document& { return document_of(size); },
                       .query = [&ordinary, size] { return ordinary.query(size); }});
    }
  }
  return cases;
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

// A hundred operations each holding its own string of about 200,000
// bytes: decoded per operation, kept as the output, and hashed and
// compared byte by byte by the set operators (every string of one side
// equals one of the other). The texts are made of one character repeated:
// of 1 to 4 bytes, or a control character or a newline, which the literal
// holds as escapes of 3 and 2 bytes; or of ASCII letters and one
// character of 4 bytes at the end, which a caller holding the text in
// fixed-width code units must hold in units of 4 bytes.
const s::Document& long_strings(std::string_view kind) {
  static std::map<std::string, s::Document, std::less<>> built;
  auto found = built.find(kind);
  if (found != built.end()) {
    return found->second;
  }
  const std::map<std::string_view, std::pair<std::string, std::size_t>> texts = {
      {"1", {"x", 200'000}},
      {"2", {"\u00e9", 100'000}},
      {"3", {"\u20ac", 66'666}},
      {"4", {"\U0001F600", 50'000}},
      {"hex escapes", {"\x01", 66'666}},
      {"newline escapes", {"\n", 100'000}},
      {"one wide character", {std::string(199'996, 'x') + "\U0001F600", 1}},
  };
  const auto& [character, length] = texts.at(kind);
  return built.emplace(std::string(kind), shapes::long_strings(100, length, character))
      .first->second;
}

b::StringQuery long_strings_read() { return b::ops().string_attr("s"); }

// An operation of 2,000 results, attributes and children, reached once
// through the parent of each child.
const s::Document& wide() {
  static const s::Document document = shapes::wide_operation(2'000);
  return document;
}

b::OpQuery wide_reached() { return b::ops().filter(b::op("t.child")).parent(); }

// A thousand operations of a thousand empty regions each.
const s::Document& hollow() {
  static const s::Document document = shapes::hollow_operations(1'000, 1'000);
  return document;
}

// Ten thousand operations of one name of 1 KiB.
const s::Document& long_names() {
  static const s::Document document = shapes::long_names(10'000, 1'024);
  return document;
}

// 4,000 branches to one block of 4,000 operations.
const s::Document& branches() {
  static const s::Document document = shapes::branches_to_one_block(4'000, 4'000);
  return document;
}

// 4,000 calls of one function of 4,000 operations.
const s::Document& calls() {
  static const s::Document document = shapes::calls_to_one_function(4'000, 4'000);
  return document;
}

// 2,000 operations without regions, each united with all of them in turn.
const s::Document& two_thousand() {
  static const s::Document document = shapes::hollow_operations(2'000, 0);
  return document;
}

Case shape(std::string name, std::function<const s::Document&()> document,
           std::function<b::UntypedQuery()> query) {
  return {.name = std::move(name),
          .ordinary = false,
          .document = std::move(document),
          .query = std::move(query)};
}

std::function<const s::Document&()> strings_of(const char* kind) {
  return [kind]() -> const s::Document& { return long_strings(kind); };
}

std::vector<Case> shape_cases() {
  std::vector<Case> cases = {
      shape("BM_SharedStringAttr", shared_strings,
            [] { return b::ops().string_attr("s").count(); }),
      shape("BM_SharedStringEquals", shared_strings,
            [] { return b::ops().filter(b::string_attr_eq("s", "x")).count(); }),
  };
  for (const char* width : {"1", "2", "3", "4"}) {
    cases.push_back(
        shape(std::string("BM_LongStringAttr/") + width, strings_of(width), long_strings_read));
  }
  cases.push_back(shape("BM_LongStringAttr/one_wide_character", strings_of("one wide character"),
                        long_strings_read));
  cases.push_back(shape("BM_EscapedStringAttr/hex", strings_of("hex escapes"), long_strings_read));
  cases.push_back(
      shape("BM_EscapedStringAttr/newline", strings_of("newline escapes"), long_strings_read));
  cases.push_back(shape("BM_LongStringSpellings", strings_of("1"),
                        [] { return b::ops().attributes("s").spellings(); }));
  cases.push_back(shape("BM_LongStringsUnion", strings_of("1"),
                        [] { return long_strings_read().union_with(long_strings_read()); }));
  cases.push_back(shape("BM_LongStringsIntersect", strings_of("1"),
                        [] { return long_strings_read().intersect(long_strings_read()); }));
  cases.push_back(shape("BM_LongStringsDifference", strings_of("1"),
                        [] { return long_strings_read().difference(long_strings_read()); }));
  const std::pair<const char*, std::function<b::UntypedQuery()>> wide_queries[] = {
      {"BM_WideResultType", [] { return wide_reached().filter(b::result_type("f32")).count(); }},
      {"BM_WideUsers", [] { return wide_reached().users().count(); }},
      {"BM_WideHasAttr", [] { return wide_reached().filter(b::has_attr("absent")).count(); }},
      {"BM_WideStringAttr", [] { return wide_reached().string_attr("absent").count(); }},
      {"BM_WideChildren",
       [] { return wide_reached().where_exists(b::input().children()).count(); }},
  };
  for (const auto& [name, query] : wide_queries) {
    cases.push_back(shape(name, wide, query));
  }
  cases.push_back(shape("BM_HollowChildren", hollow, [] { return b::ops().children().count(); }));
  cases.push_back(shape("BM_LongNamesTally", long_names, [] { return b::ops().names().tally(); }));
  cases.push_back(
      shape("BM_LongNamesSort", long_names, [] { return b::ops().names().sort().count(); }));
  cases.push_back(shape("BM_BranchesToOneBlock", branches,
                        [] { return b::ops().filter(b::op("cf.br")).reachable().count(); }));
  cases.push_back(shape("BM_CallsToOneFunction", calls,
                        [] { return b::ops().filter(b::op("func.call")).reachable().count(); }));
  cases.push_back(shape("BM_OpsUnitedPerOperation", two_thousand, [] {
    return b::ops().where_exists(b::input().union_with(b::ops())).count();
  }));
  return cases;
}

// Every case: the ordinary queries at each size, then the shapes.
const std::vector<Case>& all_cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> listed = ordinary_cases();
    std::ranges::move(shape_cases(), std::back_inserter(listed));
    return listed;
  }();
  return cases;
}

void register_benchmarks() {
  bool shapes_begun = false;
  for (const Case& c : all_cases()) {
    if (!c.ordinary && !shapes_begun) {
      shapes_begun = true;
      auto* runaway = benchmark::RegisterBenchmark("BM_RunawayFixpoint", BM_RunawayFixpoint);
      runaway->Unit(benchmark::kMillisecond);
      for (const std::size_t size : SIZES) {
        runaway->Arg(static_cast<std::int64_t>(size));
      }
    }
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      run_case(state, c);
    })->Unit(benchmark::kMillisecond);
  }
}

// ---- Fresh processes ----------------------------------------------------------

// In a child: the case's document is made, then one evaluation of its
// query timed, the first in this process; prints the work it charged and
// its CPU seconds.
int run_fresh_child(std::string_view name) {
  const auto found = std::ranges::find(all_cases(), name, &Case::name);
  if (found == all_cases().end()) {
    return 1;
  }
  const s::Document& document = found->document();
  const b::UntypedQuery query = found->query();
  static_cast<void>(full_registry());
  static_cast<void>(q::process_hash_seed());
  kavrel::bench::fresh_process::fault_in_mapped_files();
  const double started = thread_seconds();
  const Spent spent = evaluate_within(query, document, UNLIMITED);
  const double seconds = thread_seconds() - started;
  if (!spent.succeeded) {
    return 1;
  }
  std::printf("%zu %.9f\n", spent.work, seconds);
  return 0;
}

// The least CPU time per unit of `runs` fresh processes for each case
// that ran in this process.
void measure_fresh(int runs) {
  for (Figures& figures : summary()) {
    for (int run = 0; run < runs; ++run) {
      const auto printed =
          kavrel::bench::fresh_process::run_self({"--fresh_child=" + figures.name});
      std::size_t work = 0;
      double seconds = 0;
      if (!printed || std::sscanf(printed->c_str(), "%zu %lf", &work, &seconds) != 2 || work == 0) {
        continue;
      }
      const double per_unit = seconds / static_cast<double>(work);
      if (figures.fresh_seconds_per_unit == 0 || per_unit < figures.fresh_seconds_per_unit) {
        figures.fresh_seconds_per_unit = per_unit;
      }
    }
  }
}

// The median, least and greatest of `member` over the ordinary queries
// measured (all 0 when none was).
struct Spread {
  double median = 0;
  double least = 0;
  double greatest = 0;
};

Spread ordinary_spread(double Figures::* member) {
  std::vector<double> values;
  for (const Figures& figures : summary()) {
    if (figures.ordinary && figures.*member > 0) {
      values.push_back(figures.*member);
    }
  }
  if (values.empty()) {
    return {};
  }
  std::ranges::sort(values);
  return {.median = values[values.size() / 2], .least = values.front(), .greatest = values.back()};
}

// "12.3 ns =   0.45 x": time per unit and its ratio to `median`; a dash for
// a figure not measured.
std::string per_unit(double seconds, double median) {
  char text[64] = "-";
  if (seconds > 0 && median > 0) {
    std::snprintf(text, sizeof text, "%.1f ns = %6.2f x", seconds * 1e9, seconds / median);
  }
  return text;
}

// Each shape's CPU time per unit beside the median of the ordinary
// queries, warm and in fresh processes, and the most heap per unit of
// each.
void print_summary() {
  const Spread warm = ordinary_spread(&Figures::seconds_per_unit);
  const Spread fresh = ordinary_spread(&Figures::fresh_seconds_per_unit);
  if (warm.median == 0) {
    return;
  }
  double ordinary_bytes = 0;
  for (const Figures& figures : summary()) {
    if (figures.ordinary) {
      ordinary_bytes = std::max(ordinary_bytes, figures.bytes_per_unit);
    }
  }
  std::printf("\nordinary queries: median %.1f ns per unit warm (%.1f to %.1f), ",
              warm.median * 1e9, warm.least * 1e9, warm.greatest * 1e9);
  if (fresh.median > 0) {
    std::printf("%.1f ns in fresh processes (%.1f to %.1f), ", fresh.median * 1e9,
                fresh.least * 1e9, fresh.greatest * 1e9);
  }
  std::printf("at most %.0f bytes per unit\n", ordinary_bytes);
  std::printf("%-38s %22s %22s %16s\n", "shape", "warm", "fresh process", "heap");
  for (const Figures& figures : summary()) {
    if (!figures.ordinary) {
      std::printf("%-38s %22s %22s %8.1f B/unit\n", figures.name.c_str(),
                  per_unit(figures.seconds_per_unit, warm.median).c_str(),
                  per_unit(figures.fresh_seconds_per_unit, fresh.median).c_str(),
                  figures.bytes_per_unit);
    }
  }
}

// Takes this program's own flag `--NAME=VALUE` out of the arguments.
std::optional<std::string> take_flag(int& argc, char** argv, std::string_view name) {
  const std::string prefix = "--" + std::string(name) + "=";
  for (int at = 1; at < argc; ++at) {
    const std::string_view argument = argv[at];
    if (argument.starts_with(prefix)) {
      std::string value(argument.substr(prefix.size()));
      std::copy(argv + at + 1, argv + argc, argv + at);
      --argc;
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto child = take_flag(argc, argv, "fresh_child")) {
    return run_fresh_child(*child);
  }
  const auto runs = take_flag(argc, argv, "fresh_runs");
  kavrel::bench::keep_freed_memory();
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  measure_fresh(runs ? std::stoi(*runs) : 3);
  print_summary();
  return 0;
}
