// Whole-document printing of a generated document shaped like the 50 MB
// generic corpus file: modules of functions whose bodies are operations
// with two to four operands, property dictionaries (integers, strings,
// dense arrays, types), tensor signatures and nested regions, 440,000
// operations in all.
//
//   print_bench [--benchmark_... flags]
//
// Reported: output bytes per second ("bytes_per_second") and operations per
// second ("items_per_second"); printed before the runs, the document's
// operation count and the bytes of its canonical text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "print_runs.hpp"
#include "printer/canonical_spelling.hpp"
#include "printer/preflight.hpp"
#include "printer/print_document.hpp"
#include "printer/printer.hpp"
#include "printer/text_sink.hpp"
#include "printer/value_numbering.hpp"
#include "semantic/document.hpp"

namespace {

using namespace kavrel::semantic;
namespace printer = kavrel::printer;

// A lower bound, not an exact count: build() tests it only between whole modules. A module holds
// 65 to 209 operations (itself plus eight functions of 8 to 26), so the document can pass the
// bound by up to 208.
constexpr std::size_t OPERATIONS = 440'000;

// Builds the document top down: an operation is pushed first, then its regions, then their blocks,
// since each record names its parent by id. The lists pointing the other way are written
// afterwards by close_block() and close_region(), once the children's ids are known. The random
// draws come from one generator with a fixed seed, so adding, removing or moving a draw changes
// everything generated after it and makes timings incomparable with earlier ones.
class Generator {
 public:
  Generator()
      : document_(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                  RetentionMode::Semantic),
        random_(2025) {
    // One stamp each for operations, types and attributes; every id of a kind is then made with
    // that kind's stamp.
    std::uint32_t stamps[3] = {};
    (void)document_.handle_identity->allocate_into(stamps);
    operation_stamp_ = stamps[0];
    type_stamp_ = stamps[1];
    attribute_stamp_ = stamps[2];
    // Dimensions run from 1 to 32, and the same shape may come up twice. function() draws an index
    // with pick(160), so the two counts must change together.
    for (int i = 0; i < 160; ++i) {
      shapes_.push_back(tensor(static_cast<std::uint64_t>(1 + pick(32)),
                               static_cast<std::uint64_t>(1 + pick(32))));
    }
  }

  // Callable only on an rvalue because it moves the document out, which leaves the generator
  // spent.
  Document build() && {
    std::vector<OperationId> roots;
    std::size_t module_number = 0;
    while (document_.operations.size() < OPERATIONS) {
      roots.push_back(module(module_number++));
    }
    // The roots go into the pool as one list at the end, because block operation lists are pushed
    // into the same pool while the modules are being made.
    document_.root_operation_range = *document_.operation_id_pool.push(roots);
    return std::move(document_);
  }

 private:
  // Uniform over 0 to n - 1, both included, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  TypeValue tensor(std::uint64_t rows, std::uint64_t columns) {
    return TypeValue::Tensor{{{rows, false, std::nullopt}, {columns, false, std::nullopt}},
                             TypeValue::Float{"f32"},
                             nullptr,
                             false};
  }
  TypeId type(TypeValue value) {
    return *document_.intern_type(std::move(value), "t", type_stamp_);
  }
  AttributeId attribute(AttributeValue value) {
    return *document_.intern_attribute(std::move(value), "a", attribute_stamp_);
  }
  StringIndex name(std::string_view text) { return *document_.intern_string(text); }
  // Looks the type up in the document, so the block or operation that defines the value must have
  // been pushed before it is used as an operand.
  TypeValue value_type(const ValueReference& value) { return *document_.value_type_value(value); }

  // One operation with its parts; regions are made empty and filled by the
  // caller.
  OperationId operation(std::string_view op_name, std::span<const ValueReference> operands,
                        std::span<const TypeValue> results, std::vector<NamedEntry> properties,
                        std::uint32_t region_count, std::optional<BlockId> parent) {
    Operation record;
    record.name = name(op_name);
    record.parent = parent;
    // The function type is derived rather than passed in: inputs are the operand types in operand
    // order, outputs the result types. Three operands and one result give a type with three inputs
    // and one output.
    TypeValue::Function function;
    for (const ValueReference& operand : operands) {
      function.inputs.push_back(value_type(operand));
    }
    std::vector<TypeId> result_ids;
    for (const TypeValue& result : results) {
      function.results.push_back(result);
      result_ids.push_back(type(result));
    }
    record.function_type = type(std::move(function));
    record.operands = *document_.value_reference_pool.push(operands);
    record.results = *document_.type_id_pool.push(result_ids);
    record.properties = *document_.named_entry_pool.push(properties);
    // The operation is pushed before its regions because each region record holds the operation's
    // id.
    const OperationId id = *document_.push_operation(std::move(record), operation_stamp_);
    std::vector<RegionId> regions;
    for (std::uint32_t i = 0; i < region_count; ++i) {
      regions.push_back(*document_.push_region({id, {}}));
    }
    // The record was moved into the document above, so the region list is set on the stored
    // operation, reached through its index.
    document_.operations[id.index.index()].regions = *document_.region_id_pool.push(regions);
    return id;
  }

  // Needs an operation made with a region_count of at least 1, as its three callers do.
  RegionId first_region(const OperationId& id) const {
    return (*document_.region_id_pool.list(document_.operations[id.index.index()].regions))[0];
  }

  // Makes the block with its arguments but no operations. The parent region does not list it until
  // close_region() is called.
  BlockId block(const RegionId& region, std::span<const TypeValue> arguments) {
    Block record;
    record.parent = region;
    std::vector<TypeId> ids;
    for (const TypeValue& argument : arguments) {
      ids.push_back(type(argument));
    }
    record.arguments = *document_.type_id_pool.push(ids);
    // One name entry per argument keeps this list as long as the argument list.
    record.argument_names.assign(ids.size(), name(""));
    return *document_.push_block(std::move(record));
  }

  // The order of the span becomes the order of the operations in the block. Call it after nested
  // blocks are finished, with the complete list, since it sets the whole list at once.
  void close_block(const BlockId& id, std::span<const OperationId> operations) {
    document_.blocks[id.index.index()].operations = *document_.operation_id_pool.push(operations);
  }
  void close_region(const RegionId& id, std::span<const BlockId> blocks) {
    document_.regions[id.index.index()].block_range =
        document_.owned(*document_.block_id_pool.push(blocks));
  }

  OperationId module(std::size_t number) {
    const OperationId id =
        operation("builtin.module", {}, {},
                  {{name("sym_name"),
                    attribute(AttributeValue::String{"\"m" + std::to_string(number) + "\""})}},
                  1, std::nullopt);
    const RegionId region = first_region(id);
    const BlockId body = block(region, {});
    std::vector<OperationId> functions;
    for (int f = 0; f < 8; ++f) {
      // Numbering continues across modules so that function names differ throughout the document:
      // module 2 holds f16 to f23.
      functions.push_back(function(body, number * 8 + static_cast<std::size_t>(f)));
    }
    close_block(body, functions);
    close_region(region, std::vector<BlockId>{body});
    return id;
  }

  OperationId function(const BlockId& parent, std::size_t number) {
    std::vector<TypeValue> inputs;
    // Two to four inputs, the last an index and the others tensors. With at least two, the first
    // is always a tensor, and it also serves as the result type of the signature.
    for (int i = 0, n = 2 + pick(3); i < n; ++i) {
      inputs.push_back(i == n - 1 ? TypeValue(TypeValue::Index{})
                                  : shapes_[static_cast<std::size_t>(pick(160))]);
    }
    const TypeValue signature = TypeValue::Function{inputs, {inputs.front()}};
    const OperationId id =
        operation("func.func", {}, {},
                  {{name("function_type"), attribute(AttributeValue::Type{signature})},
                   {name("sym_name"),
                    attribute(AttributeValue::String{"\"f" + std::to_string(number) + "\""})}},
                  1, parent);
    const RegionId region = first_region(id);
    const BlockId entry = block(region, inputs);
    // The values that body operations may use: the entry arguments at first, then the results that
    // body_operation() appends.
    std::vector<ValueReference> values;
    for (std::uint32_t i = 0; i < inputs.size(); ++i) {
      values.push_back(BlockArgument{entry, i});
    }
    std::vector<OperationId> body;
    for (int i = 0; i < 6; ++i) {
      body.push_back(body_operation(entry, values));
    }
    // The first value is entry argument 0, whose type is the signature's result type, so the
    // return agrees with it whatever the body holds.
    const ValueReference returned[] = {values.front()};
    body.push_back(operation("func.return", returned, {}, {}, 0, entry));
    close_block(entry, body);
    close_region(region, std::vector<BlockId>{entry});
    return id;
  }

  OperationId body_operation(const BlockId& parent, std::vector<ValueReference>& values) {
    // Of the ten outcomes, 0 and 1 make a constant, 2 to 5 a slice, 6 to 8 an addition and 9 a
    // generic operation with a region: 20, 40, 30 and 10 percent.
    const int kind = pick(10);
    std::vector<ValueReference> operands;
    // Two to four operands drawn from the values so far, where one value may be drawn more than
    // once. The draws happen before the kind is looked at, so a constant uses them up too, though
    // it takes no operands.
    for (int i = 0, n = 2 + pick(3); i < n; ++i) {
      operands.push_back(values[static_cast<std::size_t>(pick(static_cast<int>(values.size())))]);
    }
    // The result takes the first operand's type, so later operations that use it carry that type
    // on.
    const TypeValue result = value_type(operands.front());
    const TypeValue results[] = {result};
    OperationId id;
    if (kind < 2) {
      const TypeValue index_result[] = {TypeValue::Index{}};
      id = operation("arith.constant", {}, index_result,
                     {{name("value"),
                       attribute(AttributeValue::Integer{std::to_string(pick(1000)) + ":index"})}},
                     0, parent);
    } else if (kind < 6) {
      // One entry per operand, so the length of this array varies with the operand count.
      std::vector<AttributeValue> sizes;
      for (const auto& operand : operands) {
        (void)operand;
        sizes.push_back(AttributeValue::Integer{std::to_string(1 + pick(2))});
      }
      id = operation(
          "tensor.extract_slice", operands, results,
          {{name("operandSegmentSizes"),
            attribute(AttributeValue::DenseArray{"i32", std::move(sizes)})},
           {name("static_offsets"), attribute(AttributeValue::DenseArray{
                                        "i64",
                                        {AttributeValue::Integer{"-9223372036854775808"},
                                         AttributeValue::Integer{std::to_string(pick(64))}}})}},
          0, parent);
    } else if (kind < 9) {
      id = operation("arith.addf", operands, results,
                     {{name("fastmath"),
                       attribute(AttributeValue::Opaque{SharedBytes("#arith.fastmath<none>")})}},
                     0, parent);
    } else {
      id = operation("linalg.generic", operands, results, {}, 1, parent);
      const RegionId region = first_region(id);
      const TypeValue scalars[] = {TypeValue::Float{"f32"}, TypeValue::Float{"f32"},
                                   TypeValue::Float{"f32"}};
      // Three scalar arguments: the first two are multiplied, and the product is added to the
      // third. Each operation is pushed before the next one refers to its result.
      const BlockId inner = block(region, scalars);
      const ValueReference a[] = {BlockArgument{inner, 0}, BlockArgument{inner, 1}};
      const TypeValue scalar[] = {TypeValue::Float{"f32"}};
      const OperationId mul = operation("arith.mulf", a, scalar, {}, 0, inner);
      const ValueReference b[] = {BlockArgument{inner, 2}, OperationResult{mul, 0}};
      const OperationId add = operation("arith.addf", b, scalar, {}, 0, inner);
      const ValueReference y[] = {OperationResult{add, 0}};
      const OperationId yield = operation("linalg.yield", y, {}, {}, 0, inner);
      // The inner results stay out of `values`, so no operation outside the region can pick them
      // as operands.
      close_block(inner, std::vector<OperationId>{mul, add, yield});
      close_region(region, std::vector<BlockId>{inner});
    }
    // The count is read back from the stored operation, which serves all four kinds alike. Each
    // has one result at present, so six calls take a function from 2 to 4 values up to 8 to 10.
    const auto result_count =
        document_.type_id_pool.list(document_.operations[id.index.index()].results)->size();
    for (std::uint32_t i = 0; i < result_count; ++i) {
      values.push_back(OperationResult{id, i});
    }
    return id;
  }

  Document document_;
  std::mt19937 random_;
  std::uint32_t operation_stamp_ = 0;
  std::uint32_t type_stamp_ = 0;
  std::uint32_t attribute_stamp_ = 0;
  // Kept as values, not ids; type() interns them wherever they are used.
  std::vector<TypeValue> shapes_;
};

const Document& document() {
  // Built once, on the first call, and shared by all runs. The canonical text is made only to
  // report its size and is freed when this initializer returns.
  static const Document built = [] {
    Document made = Generator().build();
    std::string text;
    (void)printer::print_with_registry(made, text, true, false,
                                       kavrel::dialect::DialectRegistry::empty());
    std::printf("generated document: %zu operations, %zu bytes of canonical text\n",
                made.operations.size(), text.size());
    return made;
  }();
  return built;
}

void report(benchmark::State& state, std::size_t bytes) {
  kavrel::bench::report_printed(state, bytes, document());
}

void BM_CanonicalToString(benchmark::State& state) {
  kavrel::bench::time_print_to_string(state, document(), false,
                                      kavrel::dialect::DialectRegistry::empty());
}

void BM_CanonicalToBytes(benchmark::State& state) {
  kavrel::bench::time_canonical_to_bytes(state, document());
}

void BM_CanonicalToFile(benchmark::State& state) {
  kavrel::bench::time_canonical_to_file(state, document(), "kavrel-print-bench.mlir");
}

// Differs from BM_CanonicalToString in two arguments: custom printing is on, and the registry is
// the baseline one instead of the empty one.
void BM_CustomUnderBaseline(benchmark::State& state) {
  kavrel::bench::time_print_to_string(state, document(), true,
                                      kavrel::dialect::DialectRegistry::baseline());
}

// The printer alone, without the preflight check.
void BM_PrinterOnly(benchmark::State& state) {
  const Document& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    {
      // The inner scope destroys the sink before the size of the text is read, and keeps its
      // destruction inside the timed iteration.
      printer::StringSink sink(text);
      if (!printer::Printer(doc, sink, true, false, kavrel::dialect::DialectRegistry::empty())
               .document()) {
        state.SkipWithError("printing failed");
      }
    }
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, bytes);
}

// The names alone: what every printer pays before writing.
void BM_Numbering(benchmark::State& state) {
  const Document& doc = document();
  for (auto _ : state) {
    // A new numbering each time, so construction and destruction are both timed. The rate counts
    // operations, not values, which lets it be set beside the printing runs.
    printer::ValueNumbering numbering(doc);
    benchmark::DoNotOptimize(numbering.value_count());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.operations.size()));
}

// The check that runs before every whole-document print.
void BM_Preflight(benchmark::State& state) {
  const Document& doc = document();
  for (auto _ : state) {
    benchmark::DoNotOptimize(printer::preflight_print(doc));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(doc.operations.size()));
}

// One type's spelling in the large document: its own size, not the
// document's.
void BM_OneTypeSpelling(benchmark::State& state) {
  const Document& doc = document();
  // The last operation pushed is the func.return of the last function, so the type spelled here
  // has one tensor input and no results.
  const TypeValue& value = doc.type_table[doc.operations.back().function_type.index.index()];
  for (auto _ : state) {
    benchmark::DoNotOptimize(printer::canonical_type_spelling(doc, value));
  }
}

BENCHMARK(BM_CanonicalToString)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CanonicalToBytes)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CanonicalToFile)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CustomUnderBaseline)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_PrinterOnly)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_Numbering)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_Preflight)->Apply(kavrel::bench::best_of_repetitions);
// Reported in nanoseconds because it spells a single type, and registered without the repetition
// settings of the others.
BENCHMARK(BM_OneTypeSpelling)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  // Builds the document before any run starts; otherwise the first benchmark to ask for it would
  // do so.
  document();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
