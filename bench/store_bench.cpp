// The document store's hot paths: interning type and attribute values,
// pushing pool entries and checking handles.
//
//   store_bench [--benchmark_... flags]
//
// Reported per benchmark: ns per intern, per pushed list and pooled entry,
// per handle check (the counters "ns_per_*"), and, printed before the runs,
// the bytes of every record kind.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "semantic/document.hpp"

namespace {

using namespace kavrel::semantic;

constexpr std::size_t INTERNS = 1'000'000;
constexpr std::size_t POOL_ENTRIES = 10'000'000;
constexpr std::size_t CHECKS = 10'000'000;

// Time per item: the run's time over the items all iterations handled.
benchmark::Counter per_item(const benchmark::State& state, double items_per_iteration) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * items_per_iteration,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Document make_document() {
  return Document(allocate_document_identity(), std::make_shared<HandleIdentityState>(),
                  RetentionMode::Semantic);
}

TypeValue integer(std::uint32_t width) { return TypeValue::Integer{width, Signedness::Signless}; }

// One value of a file's mix: a few scalar types and signatures used
// everywhere, shaped types over a moderate range of shapes, and attributes
// that mostly repeat (small constants, names) with some unique ones (dense
// literals), as in real MLIR.
struct Probe {
  bool is_type = true;
  TypeValue type;
  AttributeValue attribute;
  std::string spelling;
};

TypeValue random_type(std::mt19937& random, int kind) {
  std::geometric_distribution<int> small(0.05);  // most draws are small numbers
  if (kind < 20) {
    static const std::uint32_t widths[] = {1, 8, 16, 32, 64};
    return integer(widths[static_cast<std::size_t>(small(random)) % 5]);
  }
  if (kind < 28) {
    return TypeValue::Index{};
  }
  if (kind < 34) {
    return TypeValue::Float{small(random) % 2 == 0 ? "f32" : "f64"};
  }
  if (kind < 44) {
    std::vector<ShapedDimension> dims;
    for (int d = small(random) % 3; d >= 0; --d) {
      dims.push_back({static_cast<std::uint64_t>(small(random) % 64 + 1), false, std::nullopt});
    }
    return TypeValue::Tensor{std::move(dims), TypeValue::Float{"f32"}, nullptr, false};
  }
  TypeValue::Function function;
  for (int i = small(random) % 4; i > 0; --i) {
    function.inputs.push_back(integer(32));
  }
  function.results.push_back(TypeValue::Index{});
  return function;
}

AttributeValue random_attribute(std::mt19937& random, int kind) {
  std::geometric_distribution<int> small(0.05);
  if (kind < 75) {
    return AttributeValue::Integer{std::to_string(small(random) % 1000) + ":i32"};
  }
  if (kind < 85) {
    return AttributeValue::String{"\"name" + std::to_string(small(random) % 200) + "\""};
  }
  if (kind < 92) {
    return AttributeValue::Type{TypeValue::Function{{integer(32), integer(32)}, {integer(32)}}};
  }
  if (kind < 97) {
    return AttributeValue::Dictionary{
        {{"a", AttributeValue::Integer{std::to_string(small(random) % 10)}},
         {"b", AttributeValue::Boolean{true}}}};
  }
  return AttributeValue::ElementsLiteral{
      ElementsKind::Dense,
      SharedBytes("dense<[" + std::to_string(random()) + ", 2, 3]> : tensor<3xi32>")};
}

// Half types, half attributes.
Probe make_probe(std::mt19937& random) {
  const int kind = std::uniform_int_distribution<int>(0, 99)(random);
  if (kind < 50) {
    return Probe{true, random_type(random, kind), {}, "spelling"};
  }
  return Probe{false, {}, random_attribute(random, kind), "spelling"};
}

const std::vector<Probe>& probes() {
  static const std::vector<Probe> all = [] {
    std::mt19937 random(21);
    std::vector<Probe> list;
    list.reserve(INTERNS);
    for (std::size_t i = 0; i < INTERNS; ++i) {
      list.push_back(make_probe(random));
    }
    return list;
  }();
  return all;
}

void intern_all(Document& document, std::vector<Probe>& batch) {
  for (Probe& probe : batch) {
    if (probe.is_type) {
      benchmark::DoNotOptimize(document.intern_type(std::move(probe.type), probe.spelling, 2));
    } else {
      benchmark::DoNotOptimize(
          document.intern_attribute(std::move(probe.attribute), probe.spelling, 3));
    }
  }
}

// A fresh document each run: the first occurrence of each value adds it.
void BM_InternMix(benchmark::State& state) {
  std::size_t types = 0;
  std::size_t attributes = 0;
  double index_bytes_per_entry = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Probe> batch = probes();
    Document document = make_document();
    state.ResumeTiming();
    intern_all(document, batch);
    state.PauseTiming();
    types = document.type_table.size();
    attributes = document.attribute_table.size();
    index_bytes_per_entry = static_cast<double>(document.type_table.index_memory_bytes() +
                                                document.attribute_table.index_memory_bytes()) /
                            static_cast<double>(types + attributes);
    batch.clear();
    state.ResumeTiming();
  }
  state.counters["ns_per_intern"] = per_item(state, static_cast<double>(INTERNS));
  state.counters["distinct_types"] = static_cast<double>(types);
  state.counters["distinct_attributes"] = static_cast<double>(attributes);
  state.counters["index_bytes_per_entry"] = index_bytes_per_entry;
}

// Every value already present: each intern is one hash lookup.
void BM_InternRepeated(benchmark::State& state) {
  Document document = make_document();
  {
    std::vector<Probe> warm = probes();
    intern_all(document, warm);
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Probe> batch = probes();
    state.ResumeTiming();
    intern_all(document, batch);
    state.PauseTiming();
    batch.clear();
    state.ResumeTiming();
  }
  state.counters["ns_per_intern"] = per_item(state, static_cast<double>(INTERNS));
}

// Strings as lowering interns names: a few hundred operation and attribute
// names, each met many times.
void BM_InternStrings(benchmark::State& state) {
  std::vector<std::string> names;
  std::mt19937 random(7);
  std::geometric_distribution<int> small(0.02);
  for (std::size_t i = 0; i < INTERNS; ++i) {
    names.push_back("dialect.operation_" + std::to_string(small(random)));
  }
  for (auto _ : state) {
    Document document = make_document();
    for (const std::string& name : names) {
      benchmark::DoNotOptimize(document.intern_string(name));
    }
  }
  state.counters["ns_per_intern"] = per_item(state, static_cast<double>(INTERNS));
}

// Operand lists of one to three references, as operations have them.
void BM_PushPoolEntries(benchmark::State& state) {
  const U128 owner{1};
  std::vector<ValueReference> lists[3];
  for (std::uint32_t n = 0; n < 3; ++n) {
    for (std::uint32_t i = 0; i <= n; ++i) {
      lists[n].push_back(OperationResult{{owner, OperationIndex(i), 1}, i});
    }
  }
  std::size_t pushes = 0;
  for (auto _ : state) {
    ListPool<ValueReference> pool(StoreArea::ValueReferencePool);
    pushes = 0;
    for (std::size_t entries = 0; entries < POOL_ENTRIES; ++pushes) {
      const auto& list = lists[pushes % 3];
      benchmark::DoNotOptimize(pool.push(list));
      entries += list.size();
    }
  }
  state.counters["ns_per_push"] = per_item(state, static_cast<double>(pushes));
  state.counters["ns_per_entry"] = per_item(state, static_cast<double>(POOL_ENTRIES));
}

// A document of 100,000 operations; handles drawn at random, one in eight
// outdated, one in sixteen of another document.
struct CheckFixture {
  Document document = make_document();
  std::vector<ValueId> values;

  CheckFixture() {
    const TypeId i32 = document.intern_type(integer(32), "i32", 2).value();
    const auto results = document.type_id_pool.push({i32, i32}).value();
    std::vector<OperationId> ids;
    for (int i = 0; i < 100'000; ++i) {
      Operation record;
      record.results = results;
      ids.push_back(document.push_operation(record, 1).value());
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
    for (std::size_t i = 0; i < DISTINCT; ++i) {
      OperationId id = ids[pick(random)];
      if (i % 8 == 0) {
        id.generation = 9;
      } else if (i % 16 == 1) {
        id.owner = U128{0};
      }
      values.push_back(OperationResult{id, static_cast<std::uint32_t>(i % 3)});
    }
  }

  // 2^16 handles, checked over and over: the handles stay in cache, so the
  // figure is the check itself.
  static constexpr std::size_t DISTINCT = 1 << 16;
  static constexpr std::size_t ROUNDS = CHECKS / DISTINCT;
};

// The operation check: owner, live flag and generation.
void BM_CheckOperationHandles(benchmark::State& state) {
  const CheckFixture fixture;
  for (auto _ : state) {
    std::size_t passed = 0;
    for (std::size_t round = 0; round < CheckFixture::ROUNDS; ++round) {
      for (const ValueId& value : fixture.values) {
        passed += fixture.document.is_current(std::get<OperationResult>(value).operation) ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(passed);
  }
  state.counters["ns_per_check"] =
      per_item(state, static_cast<double>(CheckFixture::ROUNDS * CheckFixture::DISTINCT));
}

// The value check: the operation check, then the operation record's result
// count (one read of the record), with an error value for a failed check.
void BM_CheckValueHandles(benchmark::State& state) {
  const CheckFixture fixture;
  for (auto _ : state) {
    std::size_t passed = 0;
    for (std::size_t round = 0; round < CheckFixture::ROUNDS; ++round) {
      for (const ValueId& value : fixture.values) {
        passed += fixture.document.check_value(value).has_value() ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(passed);
  }
  state.counters["ns_per_check"] =
      per_item(state, static_cast<double>(CheckFixture::ROUNDS * CheckFixture::DISTINCT));
}

void print_record_sizes() {
  std::printf("record bytes: Operation %zu, Block %zu, Region %zu, Successor %zu, "
              "NamedEntry %zu, ValueReference %zu, OperationId %zu, BlockId %zu, TypeId %zu, "
              "ValueId %zu, TypeValue %zu, AttributeValue %zu, LocationValue %zu, "
              "ShapedDimension %zu, AffineExprValue %zu; per operation slot also %zu "
              "(generation and live flag)\n",
              sizeof(Operation), sizeof(Block), sizeof(Region), sizeof(Successor),
              sizeof(NamedEntry), sizeof(ValueReference), sizeof(OperationId), sizeof(BlockId),
              sizeof(TypeId), sizeof(ValueId), sizeof(TypeValue), sizeof(AttributeValue),
              sizeof(LocationValue), sizeof(ShapedDimension), sizeof(AffineExprValue),
              sizeof(std::uint32_t) + sizeof(std::uint8_t));
}

BENCHMARK(BM_InternMix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InternRepeated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InternStrings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PushPoolEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckOperationHandles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckValueHandles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  print_record_sizes();
  return kavrel::bench::run_specified_benchmarks(argc, argv);
}
