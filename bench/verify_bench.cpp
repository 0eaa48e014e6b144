// Semantic verification of a generated document shaped like a lowered
// file, under the baseline registry.
//
//   verify_bench [--benchmark_filter=...]
//
// The document (~440,000 operations, the size of the 50 MB corpus file):
// functions of arithmetic with two operands and one result, a constant
// and a call now and then, loops whose bodies use values of the function
// and the loop's own argument, and a conditional branch to two more
// blocks that pass values on to the block that returns. Half the functions
// carry their inherent attributes as properties, as MLIR's generic form
// writes them. It verifies: every rule runs to the end.
//
// verify_cold: the document's analysis caches emptied before each run, so
//   the dominance and symbol indexes are built (as after an edit).
// verify_warm: the indexes of the revision kept from the run before.
// verify_only_warm: without the structural validation.
// validate_structure, dominance_index: the parts on their own.
//
// Reported: milliseconds per run and "ns_per_op".

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../kavrel/tests/support/document_builder.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace {

using kavrel::dialect::DialectRegistry;
using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;
using namespace kavrel::semantic;

constexpr std::size_t OPERATIONS = 440'000;
constexpr std::size_t ARITHMETIC_PER_FUNCTION = 180;
constexpr std::size_t LOOP_EVERY = 16;
constexpr std::size_t LOOP_BODY = 6;
constexpr std::size_t CALL_EVERY = 40;

class Generator {
 public:
  Document make(std::size_t operations) && {
    const OperationId module = b_.root("builtin.module", OpParts().regions(1));
    const BlockId top = b_.add_block(b_.region(module));
    for (std::size_t f = 0; b_.document().operations.size() < operations; ++f) {
      function(top, f);
    }
    return std::move(b_).finish();
  }

 private:
  // func.func @fN(%a: i32, %b: i32) -> i32 {
  //   ^entry(%a, %b): %c = arith.constant; arithmetic, loops, calls;
  //                   %p = arith.cmpi; cf.cond_br %p, ^exit(%v), ^other(%w)
  //   ^other(%x): %y = arith.addi; cf.br ^exit(%y)
  //   ^exit(%r): func.return %r }
  void function(const BlockId& parent, std::size_t number) {
    OpParts parts;
    const AttributeId name = b_.string_attribute("f" + std::to_string(number));
    if (number % 2 == 0) {
      parts.attribute("sym_name", name).attribute("function_type", signature_);
    } else {
      parts.property("sym_name", name).property("function_type", signature_);
    }
    const OperationId func = b_.append(parent, "func.func", parts.regions(1));
    const RegionId region = b_.region(func);
    const BlockId entry = b_.add_block(region, {i32_, i32_});
    const BlockId other = b_.add_block(region, {i32_});
    const BlockId exit = b_.add_block(region, {i32_});
    std::vector<ValueReference> values = {b_.argument(entry, 0), b_.argument(entry, 1)};
    const OperationId constant = b_.append(
        entry, "arith.constant",
        OpParts().attribute("value", constants_[number % constants_.size()]).results({i32_}));
    values.push_back(b_.result(constant));
    for (std::size_t i = 1; i <= ARITHMETIC_PER_FUNCTION; ++i) {
      if (i % LOOP_EVERY == 0) {
        loop(entry, values);
      } else if (i % CALL_EVERY == 0) {
        const AttributeId callee = b_.symbol_attribute({"f" + std::to_string(number / 2)});
        values.push_back(
            b_.result(b_.append(entry, "func.call",
                                OpParts()
                                    .operands({values.back(), values[values.size() / 2]})
                                    .results({i32_})
                                    .attribute("callee", callee))));
      } else {
        add(entry, values);
      }
    }
    const OperationId compare =
        b_.append(entry, "arith.cmpi",
                  OpParts().operands({values.back(), values[values.size() / 3]}).results({i1_}));
    b_.append(entry, "cf.cond_br",
              OpParts()
                  .operands({b_.result(compare)})
                  .successor(exit, {values.back()})
                  .successor(other, {values[values.size() / 2]}));
    std::vector<ValueReference> inner = {b_.argument(other), values.back()};
    add(other, inner);
    b_.append(other, "cf.br", OpParts().successor(exit, {inner.back()}));
    b_.append(exit, "func.return", OpParts().operands({b_.argument(exit)}));
  }

  void add(const BlockId& block, std::vector<ValueReference>& values) {
    const std::size_t n = values.size();
    values.push_back(b_.result(b_.append(
        block, "arith.addi", OpParts().operands({values[n - 1], values[n / 2]}).results({i32_}))));
  }

  // scf.for %v { ^body(%i: index): arithmetic on outer values; scf.yield }
  void loop(const BlockId& block, std::vector<ValueReference>& values) {
    const OperationId op =
        b_.append(block, "scf.for", OpParts().operands({values.back()}).regions(1));
    const BlockId body = b_.add_block(b_.region(op), {index_});
    std::vector<ValueReference> inner = values;
    for (std::size_t i = 0; i < LOOP_BODY; ++i) {
      add(body, inner);
    }
    b_.append(body, "scf.yield");
  }

  DocumentBuilder b_;
  TypeId i1_ = b_.integer_type(1);
  TypeId i32_ = b_.integer_type(32);
  TypeId index_ = b_.index_type();
  AttributeId signature_ = b_.type_attribute(b_.function_type({i32_, i32_}, {i32_}));
  std::vector<AttributeId> constants_ = [this] {
    std::vector<AttributeId> made;
    for (int i = 0; i < 64; ++i) {
      made.push_back(b_.integer_attribute(i, i32_));
    }
    return made;
  }();
};

const Document& generated() {
  static const Document document = Generator().make(OPERATIONS);
  return document;
}

void count(benchmark::State& state) {
  state.counters["ns_per_op"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(generated().operations.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["operations"] = static_cast<double>(generated().operations.size());
}

bool verifies(benchmark::State& state) {
  if (auto result = verify_semantics(generated(), DialectRegistry::baseline()); !result) {
    state.SkipWithError(to_string(result.error()));
    return false;
  }
  return true;
}

void BM_VerifyCold(benchmark::State& state) {
  if (!verifies(state)) {
    return;
  }
  for (auto _ : state) {
    generated().analysis.reset();
    benchmark::DoNotOptimize(verify_semantics(generated(), DialectRegistry::baseline()));
  }
  count(state);
}

void BM_VerifyWarm(benchmark::State& state) {
  if (!verifies(state)) {
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(verify_semantics(generated(), DialectRegistry::baseline()));
  }
  count(state);
}

void BM_VerifyOnlyWarm(benchmark::State& state) {
  if (!verifies(state)) {
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(verify_semantics_only(generated(), DialectRegistry::baseline()));
  }
  count(state);
}

void BM_ValidateStructure(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(validate_structure(generated()).has_value());
  }
  count(state);
}

void BM_DominanceIndex(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        generated().build_dominance_index(DialectRegistry::baseline()).entry_count());
  }
  count(state);
}

}  // namespace

int main(int argc, char** argv) {
  (void)generated();
  kavrel::bench::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  for (const auto& [name, run] :
       {std::pair{"verify_cold", &BM_VerifyCold}, std::pair{"verify_warm", &BM_VerifyWarm},
        std::pair{"verify_only_warm", &BM_VerifyOnlyWarm},
        std::pair{"validate_structure", &BM_ValidateStructure},
        std::pair{"dominance_index", &BM_DominanceIndex}}) {
    benchmark::RegisterBenchmark(name, run)->Apply(kavrel::bench::best_of_repetitions);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
