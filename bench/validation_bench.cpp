// Structural validation of large documents.
//
//   validation_bench [FILE] [--benchmark_... flags]
//
// validate_generated: a generated semantic document of 10^6 operations
// shaped like a lowered file (functions of arithmetic with two operands and
// one result, loops with a region and an induction argument, branches with
// successor arguments, attributes, properties and locations on some).
//
// validate_retained_FILE (with a FILE): FILE parsed and kept under hybrid
// retention with one top-level operation per operation node, so that the
// time is that of the retained-syntax checks (tree, payload ranges, one map
// entry per operation) plus a flat arena.
//
// Reported: milliseconds per validation and "ns_per_op".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "file_argument.hpp"
#include "semantic/document.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace {

using namespace kavrel::semantic;

// Builds one large document in memory and times validate_structure on it, and on a second, parsed
// document when a file is named. Generator writes records straight into a Document's tables and
// pools: an operation is stored first, its regions and blocks refer back to it, and lists of
// children are filled in once they are known. main prepares both documents before the library
// starts timing, and run checks a document once before its measured loop. The iterations share the
// documents and only read them.
constexpr std::size_t OPERATIONS = 1'000'000;
// One function comes to 287 operations: of the 200 steps 12 are loops (i = 15, 31, up to 191) of 8
// operations each and 188 are additions, and func.func, cf.br and func.return add 3.
constexpr std::size_t OPERATIONS_PER_FUNCTION = 200;
constexpr std::size_t LOOP_BODY = 6;

// Unwraps a store result or ends the process with status 1, so the building code can nest store
// calls without checking them and no run starts on a half-built document.
template <typename T>
T must(std::expected<T, StoreError> result) {
  if (!result) {
    std::fprintf(stderr, "generating the document failed: %s\n", to_string(result.error()).c_str());
    std::exit(1);
  }
  return std::move(*result);
}

// Fills a document the way lowering does: operations in preorder, each
// record's lists pushed once, block and region lists when they are complete.
class Generator {
 public:
  Generator()
      : document_(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                  RetentionMode::Semantic) {
    std::uint32_t stamps[3] = {};
    if (!document_.handle_identity->allocate_into(stamps)) {
      std::exit(1);
    }
    operation_stamp_ = stamps[0];
    type_stamp_ = stamps[1];
    attribute_stamp_ = stamps[2];
    i32_ = type(TypeValue::Integer{32, Signedness::Signless}, "i32");
    index_ = type(TypeValue::Index{}, "index");
    binary_ =
        type(TypeValue::Function{{integer32(), integer32()}, {integer32()}}, "(i32, i32) -> i32");
    unary_ = type(TypeValue::Function{{integer32()}, {}}, "(i32) -> ()");
    nullary_ = type(TypeValue::Function{}, "() -> ()");
    for (int i = 0; i < 64; ++i) {
      constants_.push_back(
          must(document_.intern_attribute(AttributeValue::Integer{std::to_string(i) + ":i32"},
                                          std::to_string(i) + " : i32", attribute_stamp_)));
    }
    for (std::uint64_t line = 1; line <= 1000; ++line) {
      locations_.push_back(must(document_.push_location(
          LocationValue::FileLineColumn{"\"input.mlir\"", line, 3}, "loc(...)")));
    }
  }

  // Consumes the generator: the document is moved out at the end, hence the && qualifier and the
  // call on a temporary in generated().
  Document make(std::size_t operations) && {
    const OperationId module = operation("builtin.module", std::nullopt, {}, {}, {}, nullary_);
    const RegionId region = must(document_.push_region({module, {}}));
    set_regions(module, {region});
    const BlockId body = block(region, {});
    std::vector<OperationId> functions;
    // The size is tested only between functions, so the document ends on a whole function and runs
    // past the target: 1 module + 3484 * 287 = 999,909 is still short of 1,000,000, and one more
    // function gives 1,000,196.
    while (document_.operations.size() < operations) {
      functions.push_back(function(body));
    }
    finish_block(body, functions);
    finish_region(region, {body});
    document_.root_operation_range = must(document_.operation_id_pool.push({module}));
    return std::move(document_);
  }

 private:
  static TypeValue integer32() { return TypeValue::Integer{32, Signedness::Signless}; }

  TypeId type(TypeValue value, std::string_view spelling) {
    return must(document_.intern_type(std::move(value), spelling, type_stamp_));
  }

  OperationId operation(std::string_view name, std::optional<BlockId> parent,
                        std::vector<ValueReference> operands, std::vector<TypeId> results,
                        std::vector<Successor> successors, TypeId function_type) {
    Operation record;
    record.name = must(document_.intern_string(name));
    record.parent = parent;
    record.function_type = function_type;
    record.operands = must(document_.value_reference_pool.push(operands));
    record.results = must(document_.type_id_pool.push(results));
    // The index this operation is about to get, which decides its extras: number 30 is divisible
    // by 3, 5 and 2, so it gets constants_[30], constants_[2] and locations_[30], while number 7
    // gets none. Only even indices take a location, so 500 of the 1000 entries are used.
    const std::size_t n = document_.operations.size();
    if (n % 3 == 0) {
      record.attributes = must(document_.named_entry_pool.push(
          {NamedEntry{must(document_.intern_string("value")), constants_[n % constants_.size()]}}));
    }
    if (n % 5 == 0) {
      record.properties = must(document_.named_entry_pool.push(
          {NamedEntry{must(document_.intern_string("flags")), constants_[n % 7]}}));
    }
    if (n % 2 == 0) {
      record.location = locations_[n % locations_.size()];
    }
    record.successors = must(document_.successor_pool.push(successors));
    return must(document_.push_operation(std::move(record), operation_stamp_));
  }

  // Operation and region name each other: push_region needs the operation's id as parent, so the
  // operation is stored without regions and its record is patched here afterwards.
  void set_regions(const OperationId& op, std::vector<RegionId> regions) {
    document_.operations[op.index.index()].regions = must(document_.region_id_pool.push(regions));
  }

  BlockId block(const RegionId& region, std::vector<TypeId> arguments) {
    Block record;
    record.parent = region;
    record.arguments = must(document_.type_id_pool.push(arguments));
    record.argument_names.assign(arguments.size(), must(document_.intern_string("")));
    return must(document_.push_block(std::move(record)));
  }

  // Pushes the complete list in one go, because a record holds a single range of the pool. Callers
  // collect the ids in a local vector meanwhile, since nested loops push their own lists into the
  // same pool before the outer block is finished.
  void finish_block(const BlockId& id, const std::vector<OperationId>& operations) {
    document_.blocks[id.index.index()].operations =
        must(document_.operation_id_pool.push(operations));
  }

  void finish_region(const RegionId& id, const std::vector<BlockId>& blocks) {
    document_.regions[id.index.index()].block_range =
        document_.owned(must(document_.block_id_pool.push(blocks)));
  }

  // func.func { ^entry(%a, %b): arithmetic and loops; cf.br ^exit(%v)
  //             ^exit(%x): func.return %x }
  OperationId function(const BlockId& parent) {
    const OperationId func = operation("func.func", parent, {}, {}, {}, nullary_);
    const RegionId region = must(document_.push_region({func, {}}));
    set_regions(func, {region});
    const BlockId entry = block(region, {i32_, i32_});
    // Made before the entry block is filled, because cf.br needs its id as successor. Its single
    // i32 argument matches the one value the branch passes.
    const BlockId exit = block(region, {i32_});
    std::vector<ValueReference> values = {BlockArgument{entry, 0}, BlockArgument{entry, 1}};
    std::vector<OperationId> listed;
    for (std::size_t i = 0; i < OPERATIONS_PER_FUNCTION; ++i) {
      if (i % 16 == 15) {
        listed.push_back(loop(entry, values));
      } else {
        listed.push_back(add(entry, values));
      }
    }
    const ListRange<ValueReference> arguments =
        must(document_.value_reference_pool.push({values.back()}));
    listed.push_back(operation("cf.br", entry, {}, {},
                               {Successor{exit, std::nullopt, document_.owned(arguments)}},
                               nullary_));
    finish_block(entry, listed);
    finish_block(exit, {operation("func.return", exit, {BlockArgument{exit, 0}}, {}, {}, unary_)});
    finish_region(region, {entry, exit});
    return func;
  }

  // Adds the newest value and the middle one, then appends its own result. With just the two entry
  // arguments n is 2 and both operands are values[1]; at n = 10 they are values[9] and values[5].
  // values must not be empty.
  OperationId add(const BlockId& parent, std::vector<ValueReference>& values) {
    const std::size_t n = values.size();
    const OperationId op =
        operation("arith.addi", parent, {values[n - 1], values[n / 2]}, {i32_}, {}, binary_);
    values.push_back(OperationResult{op, 0});
    return op;
  }

  OperationId loop(const BlockId& parent, std::vector<ValueReference>& values) {
    const OperationId op = operation("scf.for", parent, {values.back()}, {}, {}, unary_);
    const RegionId region = must(document_.push_region({op, {}}));
    set_regions(op, {region});
    const BlockId body = block(region, {index_});
    std::vector<OperationId> listed;
    // A copy, so the body can use outer values while its own results stay out of the caller's
    // list; otherwise later operations of the entry block would take operands defined inside a
    // nested region.
    std::vector<ValueReference> inner = values;
    for (std::size_t i = 0; i < LOOP_BODY; ++i) {
      listed.push_back(add(body, inner));
    }
    listed.push_back(operation("scf.yield", body, {}, {}, {}, nullary_));
    finish_block(body, listed);
    finish_region(region, {body});
    return op;
  }

  Document document_;
  std::uint32_t operation_stamp_ = 0;
  std::uint32_t type_stamp_ = 0;
  std::uint32_t attribute_stamp_ = 0;
  TypeId i32_, index_, binary_, unary_, nullary_;
  std::vector<AttributeId> constants_;
  std::vector<LocationId> locations_;
};

// Built on the first call, which main makes before the benchmarks run, so generation time is in no
// measurement.
const Document& generated() {
  static const Document document = Generator().make(OPERATIONS);
  return document;
}

// Set by main when a FILE was given. BM_ValidateRetained dereferences it and is therefore
// registered only in that case.
std::optional<Document> retained;

void run(benchmark::State& state, const Document& document) {
  // One untimed pass first: an invalid document is reported and skipped, since validation that
  // stops at an error would give a meaningless time.
  if (auto result = validate_structure(document); !result) {
    state.SkipWithError(to_string(result.error()));
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(validate_structure(document).has_value());
  }
  // Rate and invert together give time divided by operations handled: 10 iterations over 1,000,196
  // operations in 0.5 s show as about 50 ns.
  state.counters["ns_per_op"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(document.operations.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["operations"] = static_cast<double>(document.operations.size());
}

void BM_ValidateGenerated(benchmark::State& state) { run(state, generated()); }

void BM_ValidateRetained(benchmark::State& state) { run(state, *retained); }

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::FileArgument file = kavrel::bench::take_file_argument(argc, argv);
  if (file.unreadable) {
    return 1;
  }
  retained = std::move(file.document);
  const std::string retained_name = "validate_retained_" + file.path;
  (void)generated();
  kavrel::bench::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("validate_generated", BM_ValidateGenerated)
      ->Apply(kavrel::bench::best_of_repetitions);
  if (retained) {
    benchmark::RegisterBenchmark(retained_name.c_str(), BM_ValidateRetained)
        ->Apply(kavrel::bench::best_of_repetitions);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
