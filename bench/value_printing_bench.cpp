// Canonical printing of interned values: every type, attribute and location
// of a document filled with generated values of the kinds real MLIR uses
// (scalars, shaped types with layouts and encodings, signatures, dialect
// types; numbers, strings, symbols, arrays, dictionaries, dense arrays,
// affine maps, elements literals; file, name, call-site and fused
// locations).
//
//   value_printing_bench [--benchmark_... flags]
//
// Reported: output bytes per second ("bytes_per_second") and values per
// second ("items_per_second"); printed before the runs, the number of
// values and the bytes of their canonical text.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "printer/canonical_spelling.hpp"
#include "printer/io_adapter.hpp"
#include "printer/text_sink.hpp"
#include "printer/values/value_printer.hpp"
#include "semantic/document.hpp"

namespace {

using namespace kavrel::semantic;
using kavrel::printer::ValuePrinter;

// Fills one document with random but repeatable values and times turning them back into text.
// Corpus runs a Generator until the type and attribute tables reach their sizes, then pushes the
// locations; corpus() builds it once, when main prints everything as a check. Two benchmarks send
// all values through print_all into different sinks, and the third asks for a separate string per
// type and attribute. TYPES and ATTRIBUTES count distinct table entries, LOCATIONS counts pushes.
constexpr std::size_t TYPES = 100'000;
constexpr std::size_t ATTRIBUTES = 200'000;
constexpr std::size_t LOCATIONS = 100'000;

class Generator {
 public:
  explicit Generator(Document& document) : document_(document), random_(2024) {}

  // The kind runs from 0 to 99, so the gaps between the thresholds are percentages: 25 integers,
  // 10 index, 10 floats, 20 tensors and so on. The budget limits the nesting of functions and
  // tuples and must not be negative. Each level passes one less, and at 0 the result is an integer
  // whatever the kind, which is why type(0) serves as the element type of tensors and vectors.
  TypeValue type(int budget = 3) {
    const int kind = pick(100);
    if (kind < 25 || budget == 0) {
      static const std::uint32_t widths[] = {1, 8, 16, 32, 64};
      return TypeValue::Integer{widths[pick(5)],
                                pick(10) == 0 ? Signedness::Unsigned : Signedness::Signless};
    }
    if (kind < 35) {
      return TypeValue::Index{};
    }
    if (kind < 45) {
      static const char* names[] = {"f16", "bf16", "f32", "f64"};
      return TypeValue::Float{names[pick(4)]};
    }
    if (kind < 65) {
      return TypeValue::Tensor{dimensions(4, false), type(0), nullptr, pick(20) == 0};
    }
    if (kind < 72) {
      // flags repeats the scalable bit of each dimension in order, and has to be collected before
      // dims is moved into the value.
      auto dims = dimensions(3, true);
      std::vector<bool> flags;
      for (const auto& d : dims) {
        flags.push_back(d.scalable);
      }
      return TypeValue::Vector{std::move(dims), type(0), std::move(flags)};
    }
    if (kind < 82) {
      return memref();
    }
    if (kind < 92) {
      TypeValue::Function function;
      for (int i = pick(4); i > 0; --i) {
        function.inputs.push_back(type(budget - 1));
      }
      for (int i = pick(3); i > 0; --i) {
        function.results.push_back(type(budget - 1));
      }
      return function;
    }
    if (kind < 96) {
      return TypeValue::Opaque{SharedBytes("!llvm.ptr<" + std::to_string(pick(8)) + ">")};
    }
    if (kind < 98) {
      return TypeValue::Complex{TypeValue::Float{"f32"}};
    }
    return TypeValue::Tuple{{type(budget - 1), type(budget - 1)}};
  }

  // Same scheme as type(): arrays and dictionaries pass one less, and budget 0 gives an integer.
  // With the default of 2 an array can hold arrays, whose elements are then integers. The type
  // inside a Type attribute has its own budget.
  AttributeValue attribute(int budget = 2) {
    const int kind = pick(100);
    if (kind < 30 || budget == 0) {
      return AttributeValue::Integer{std::to_string(pick(100000)) + (pick(2) ? ":i64" : ":i32")};
    }
    if (kind < 40) {
      return AttributeValue::Float{std::to_string(pick(1000)) + ".5:f32"};
    }
    if (kind < 55) {
      return AttributeValue::String{"\"name_" + std::to_string(pick(50000)) + "\""};
    }
    if (kind < 62) {
      return AttributeValue::Symbol{
          {"module_" + std::to_string(pick(10)), "func_" + std::to_string(pick(5000))}};
    }
    if (kind < 70) {
      AttributeValue::Array array;
      for (int i = pick(6); i > 0; --i) {
        array.elements.push_back(attribute(budget - 1));
      }
      return array;
    }
    if (kind < 76) {
      // The element type is given once for the whole array, so these elements carry no type
      // suffix, unlike the integers above with ":i64" or ":i32".
      AttributeValue::DenseArray array{"i64", {}};
      for (int i = pick(8); i > 0; --i) {
        array.elements.push_back(AttributeValue::Integer{std::to_string(pick(4096))});
      }
      return array;
    }
    if (kind < 82) {
      AttributeValue::Dictionary dictionary;
      // Listed in alphabetical order and each used at most once, so the entries come out sorted
      // and without duplicate keys. A key is kept with a chance of one half, which leaves about
      // one dictionary in 32 empty.
      static const char* keys[] = {"alignment", "nontemporal", "operandSegmentSizes", "sym_name",
                                   "value"};
      for (int i = 0; i < 5; ++i) {
        if (pick(2) == 0) {
          dictionary.entries.push_back({keys[i], attribute(budget - 1)});
        }
      }
      return dictionary;
    }
    if (kind < 88) {
      return AttributeValue::Type{type(2)};
    }
    if (kind < 92) {
      return AttributeValue::AffineMap{affine_map()};
    }
    if (kind < 96) {
      return AttributeValue::ElementsLiteral{
          ElementsKind::Dense,
          SharedBytes("dense<[" + std::to_string(pick(100)) + ", 2, 3, 4]> : tensor<4xi32>")};
    }
    if (kind < 98) {
      return AttributeValue::Opaque{SharedBytes("unit")};
    }
    return AttributeValue::Boolean{pick(2) == 0};
  }

  LocationValue location(int budget = 2) {
    const int kind = pick(10);
    // Built before the kind is tested because both the plain and the named location use it;
    // call-site and fused locations leave it unused. With budget 2 those two nest at most twice,
    // giving up to four file locations.
    LocationValue file = LocationValue::FileLineColumn{
        "\"kernels/model_" + std::to_string(pick(20)) + ".mlir\"",
        static_cast<std::uint64_t>(pick(20000)), static_cast<std::uint64_t>(pick(120))};
    if (kind < 6 || budget == 0) {
      return file;
    }
    if (kind < 8) {
      return LocationValue::Name{"\"op_" + std::to_string(pick(1000)) + "\"", std::move(file),
                                 std::nullopt};
    }
    if (kind < 9) {
      return LocationValue::CallSite{location(budget - 1), location(budget - 1)};
    }
    return LocationValue::Fused{std::nullopt, {location(budget - 1), location(budget - 1)}};
  }

 private:
  // Uniform in 0 to n - 1, so n must be at least 1. The choices all draw from one engine with a
  // fixed seed, so adding or removing a call changes the values generated after it.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::vector<ShapedDimension> dimensions(int most, bool may_scale) {
    std::vector<ShapedDimension> out;
    for (int i = pick(most + 1); i > 0; --i) {
      const bool dynamic = pick(5) == 0;
      out.push_back({dynamic ? std::nullopt : std::optional<std::uint64_t>(1u << pick(11)),
                     may_scale && pick(4) == 0, std::nullopt});
    }
    return out;
  }

  TypeValue memref() {
    TypeValue::MemRef memref{dimensions(3, false), TypeValue::Float{"f32"}, nullptr, nullptr,
                             false};
    // 0 and 3 set no layout, so about half of the memrefs have none, a quarter are strided and a
    // quarter use an affine map.
    const int layout = pick(4);
    if (layout == 1) {
      memref.layout = MemRefLayout(
          MemRefLayout::Strided{"strided<[" + std::to_string(pick(64)) + ",1],offset:?>", {}});
    } else if (layout == 2) {
      memref.layout = MemRefLayout(MemRefLayout::AffineMap{affine_map()});
    }
    if (pick(3) == 0) {
      memref.memory_space = AttributeValue(AttributeValue::Integer{std::to_string(pick(4))});
    }
    return memref;
  }

  AffineExprId expr(AffineExprValue value) {
    return *document_.intern_affine_expression(std::move(value));
  }

  // Makes one result per dimension: the dimension itself, perhaps times a constant from 1 to 16,
  // perhaps plus the symbol. Two dimensions can give d0 * 4 + s0 and d1. Parts are interned first
  // because larger expressions refer to them by id. The map declares its symbol even when no
  // result uses it.
  AffineMapId affine_map() {
    const std::uint32_t dims = static_cast<std::uint32_t>(pick(3) + 1);
    std::vector<AffineExprId> results;
    for (std::uint32_t i = 0; i < dims; ++i) {
      AffineExprId e = expr(AffineExprValue::Dimension{i});
      if (pick(2) == 0) {
        e = expr(AffineExprValue::Arithmetic{AffineOperator::Multiply, e,
                                             expr(AffineExprValue::Constant{pick(16) + 1})});
      }
      if (pick(3) == 0) {
        e = expr(
            AffineExprValue::Arithmetic{AffineOperator::Add, e, expr(AffineExprValue::Symbol{0})});
      }
      results.push_back(e);
    }
    return *document_.intern_affine_map({std::move(results), dims, 1});
  }

  // Affine expressions and maps are interned here while a value is being generated, and the value
  // refers to them by id, so it has to be stored in and printed with this same document.
  Document& document_;
  std::mt19937 random_;
};

// One document holding the generated values, made once.
struct Corpus {
  Corpus()
      : document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                 RetentionMode::Semantic) {
    Generator generate(document);
    // Draws until enough distinct types exist, since a duplicate does not grow the table.
    // Integers, index, floats, opaque and complex types give only 24 distinct values, so nearly
    // all entries are shaped, function or tuple types.
    while (document.type_table.size() < TYPES) {
      (void)document.intern_type(generate.type(), "", 1);
    }
    while (document.attribute_table.size() < ATTRIBUTES) {
      (void)document.intern_attribute(generate.attribute(), "", 1);
    }
    for (std::size_t i = 0; i < LOCATIONS; ++i) {
      (void)document.push_location(generate.location(), "");
    }
  }

  std::size_t values() const {
    return document.type_table.size() + document.attribute_table.size() +
           document.location_table.size();
  }

  Document document;
};

const Corpus& corpus() {
  static const Corpus made;
  return made;
}

// `per_iteration` counted over all iterations of a run.
std::int64_t over_run(const benchmark::State& state, std::size_t per_iteration) {
  return state.iterations() * static_cast<std::int64_t>(per_iteration);
}

// Every value, one per line, through one printer.
bool print_all(ValuePrinter& printer, kavrel::printer::TextSink& sink) {
  // The printer must have been built over this same document and over the sink passed in, as the
  // callers do; otherwise ids would be looked up in another document or the newlines would land
  // apart from the values. The first failure ends the pass with false.
  const Document& document = corpus().document;
  for (const TypeValue& type : document.type_table.values()) {
    if (!(printer.type_value(type) && sink.put('\n'))) {
      return false;
    }
  }
  for (const AttributeValue& attribute : document.attribute_table.values()) {
    if (!(printer.attribute(attribute) && sink.put('\n'))) {
      return false;
    }
  }
  for (const LocationValue& location : document.location_table) {
    if (!(printer.location(location) && sink.put('\n'))) {
      return false;
    }
  }
  return true;
}

void BM_PrintAllValuesToString(benchmark::State& state) {
  const Corpus& values = corpus();
  std::string text;
  for (auto _ : state) {
    text.clear();
    kavrel::printer::StringSink sink(text);
    ValuePrinter printer(values.document, sink);
    if (!print_all(printer, sink)) {
      state.SkipWithError("a value did not print");
      return;
    }
    sink.finish();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(over_run(state, text.size()));
  state.SetItemsProcessed(over_run(state, values.values()));
}

void BM_PrintAllValuesToBytes(benchmark::State& state) {
  const Corpus& values = corpus();
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    kavrel::printer::ByteArraySink byte_sink(bytes);
    kavrel::printer::IoAdapter adapter(byte_sink);
    ValuePrinter printer(values.document, adapter);
    // flush is reached only when all values printed, and its own failure counts as well. It must
    // come before bytes is read, because the adapter stands between the printer and the byte sink.
    if (!(print_all(printer, adapter) && adapter.flush())) {
      state.SkipWithError("a value did not print");
      return;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(over_run(state, bytes.size()));
  state.SetItemsProcessed(over_run(state, values.values()));
}

// One canonical spelling (a new string) per type and attribute, as the
// editor and the Python views ask for them.
void BM_CanonicalSpellingPerValue(benchmark::State& state) {
  const Document& document = corpus().document;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reset in each iteration, so after the loop it holds the bytes of one pass, which over_run
    // multiplies by the iterations. It includes no newlines and no locations, unlike the figures
    // of the other two benchmarks.
    bytes = 0;
    for (const TypeValue& type : document.type_table.values()) {
      bytes += kavrel::printer::canonical_type_spelling(document, type)->size();
    }
    for (const AttributeValue& attribute : document.attribute_table.values()) {
      bytes += kavrel::printer::canonical_attribute_spelling(document, attribute)->size();
    }
  }
  state.SetBytesProcessed(over_run(state, bytes));
  state.SetItemsProcessed(
      over_run(state, document.type_table.size() + document.attribute_table.size()));
}

BENCHMARK(BM_PrintAllValuesToString)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_PrintAllValuesToBytes)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CanonicalSpellingPerValue)->Apply(kavrel::bench::best_of_repetitions);

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  std::string text;
  {
    // This pass also builds the corpus ahead of the timed runs. The inner scope destroys the sink
    // before text.size() is read below.
    kavrel::printer::StringSink sink(text);
    ValuePrinter printer(corpus().document, sink);
    if (!print_all(printer, sink)) {
      std::fprintf(stderr, "a generated value did not print\n");
      return 1;
    }
  }
  std::printf("%zu values (%zu types, %zu attributes, %zu locations), %zu bytes of text\n",
              corpus().values(), corpus().document.type_table.size(),
              corpus().document.attribute_table.size(), corpus().document.location_table.size(),
              text.size());
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows, so whatever is left is a mistyped flag or a stray
  // argument.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
