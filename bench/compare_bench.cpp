// Structural comparison of two large documents that hold one program: a
// module of generated functions in the mix of a real file (constants,
// arithmetic, loads, loops with bodies, comparisons, locations on a quarter
// of the operations), built twice apart. The second copy draws other
// generation stamps, fills its tables in another order and labels its
// blocks, so every handle differs between the two while the comparison
// answers "equal".
//
//   compare_bench [--benchmark_... flags]
//
// Reported: ns per operation ("ns_per_operation") for the whole comparison
// (validating both copies, then comparing them in one walk), each of its two
// parts, and the correspondence and the comparison after it as two steps;
// printed before the runs, the number of operations.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../kavrel/tests/support/document_builder.hpp"
#include "bench_support.hpp"
#include "printer/compare/correspondence.hpp"
#include "printer/compare/structural_equality.hpp"
#include "semantic/document.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace {

using namespace kavrel::semantic;
using kavrel::printer::compare::Correspondence;
using kavrel::printer::compare::structurally_eq;
using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;

// About as many operations (441k) as the 50 MB corpus file holds.
constexpr std::size_t FUNCTIONS = 3'150;
constexpr std::size_t STEPS_PER_FUNCTION = 100;

class ProgramGenerator {
 public:
  explicit ProgramGenerator(bool second_copy)
      : second_copy_(second_copy),
        builder_(kavrel::testing::stamps_after(second_copy ? 3 : 0), RetentionMode::Semantic) {
    if (second_copy_) {
      // Entries the first copy does not have, so that every table index moves.
      builder_.float_type("f80");
      builder_.string_attribute("unrelated");
      builder_.location(LocationValue::Unknown{}, "unknown");
      (void)builder_.document().intern_string("test.unrelated");
    }
    i1_ = builder_.integer_type(1);
    i32_ = builder_.integer_type(32);
    f32_ = builder_.float_type("f32");
    index_ = builder_.index_type();
    memref_ = builder_.type(TypeValue::MemRef{{{std::nullopt, false, std::nullopt}},
                                              TypeValue::Float{"f32"},
                                              nullptr,
                                              nullptr,
                                              false},
                            "memref<?xf32>");
  }

  Document generate() && {
    const OperationId module = builder_.root("builtin.module", OpParts().regions(1));
    const BlockId body = builder_.add_block(builder_.region(module));
    const TypeId signature = builder_.function_type({memref_, index_}, {f32_});
    for (std::size_t f = 0; f < FUNCTIONS; ++f) {
      function(body, f, signature);
    }
    return std::move(builder_).finish();
  }

 private:
  std::optional<std::string> label(const char* name) const {
    return second_copy_ ? std::optional<std::string>(name) : std::nullopt;
  }

  void function(BlockId body, std::size_t number, TypeId signature) {
    const OperationId function = builder_.append(
        body, "func.func",
        OpParts()
            .attribute("function_type", builder_.type_attribute(signature))
            .attribute("sym_name", builder_.string_attribute("f" + std::to_string(number)))
            .regions(1));
    const BlockId entry =
        builder_.add_block(builder_.region(function), {memref_, index_}, label("entry"));
    const ValueReference buffer = builder_.argument(entry, 0);
    const ValueReference position = builder_.argument(entry, 1);
    ValueReference integer = constant_integer(entry, 0);
    ValueReference real = builder_.result(builder_.append(
        entry, "memref.load", OpParts().operands({buffer, position}).results({f32_})));
    for (std::size_t step = 0; step < STEPS_PER_FUNCTION; ++step) {
      switch (step % 8) {
        case 0:
          integer = constant_integer(entry, step);
          break;
        case 1:
          real = append(entry, "arith.constant", {}, f32_,
                        OpParts().property("value", float_constant(step)));
          break;
        case 2:
          integer = append(entry, "arith.addi", {integer, integer}, i32_);
          break;
        case 3:
          real = append(entry, "memref.load", {buffer, position}, f32_);
          break;
        case 4:
          real = append(entry, "arith.mulf", {real, real}, f32_);
          break;
        case 5:
          loop(entry, integer, real);
          break;
        case 6:
          append(entry, "arith.cmpi", {integer, integer}, i1_,
                 OpParts().property("predicate", builder_.integer_attribute(2, i32_)));
          break;
        default:
          real = append(entry, "arith.addf", {real, real}, f32_);
          break;
      }
    }
    builder_.append(entry, "func.return", OpParts().operands({real}));
  }

  // An operation with one result; a quarter of them carry a location.
  ValueReference append(BlockId block, const char* name, std::vector<ValueReference> operands,
                        TypeId result, OpParts parts = {}) {
    parts.operands(std::move(operands)).results({result});
    if (++count_ % 4 == 0) {
      parts.location(builder_.location(LocationValue::FileLineColumn{"\"gen.mlir\"", count_, 3},
                                       "\"gen.mlir\":" + std::to_string(count_) + ":3"));
    }
    return builder_.result(builder_.append(block, name, std::move(parts)));
  }

  ValueReference constant_integer(BlockId block, std::size_t value) {
    return append(block, "arith.constant", {}, i32_,
                  OpParts().property("value", builder_.integer_attribute(
                                                  static_cast<std::int64_t>(value % 64), i32_)));
  }

  AttributeId float_constant(std::size_t step) {
    const std::string text = std::to_string(step % 16) + ".5:f32";
    return builder_.attribute(AttributeValue::Float{text}, text);
  }

  // A loop whose body adds, multiplies and yields.
  void loop(BlockId block, ValueReference integer, ValueReference real) {
    const OperationId loop = builder_.append(
        block, "scf.for", OpParts().operands({integer, integer, integer}).regions(1));
    const BlockId body = builder_.add_block(builder_.region(loop), {index_}, label("loop"));
    append(body, "arith.addi", {integer, integer}, i32_);
    append(body, "arith.mulf", {real, real}, f32_);
    builder_.append(body, "scf.yield");
  }

  bool second_copy_;
  DocumentBuilder builder_;
  TypeId i1_, i32_, f32_, index_, memref_;
  std::uint64_t count_ = 0;
};

struct Copies {
  Document first = ProgramGenerator(false).generate();
  Document second = ProgramGenerator(true).generate();
};

const Copies& copies() {
  static const Copies made;
  return made;
}

benchmark::Counter per_operation(const benchmark::State& state) {
  return benchmark::Counter(static_cast<double>(state.iterations()) *
                                static_cast<double>(copies().first.operations.size()),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StructurallyEqual(benchmark::State& state) {
  const Copies& documents = copies();
  for (auto _ : state) {
    if (!structurally_eq(documents.first, documents.second)) {
      state.SkipWithError("the copies compared unequal");
      return;
    }
  }
  state.counters["ns_per_operation"] = per_operation(state);
}

// The two parts of the whole: validating both copies, then comparing them.
void BM_ValidateBoth(benchmark::State& state) {
  const Copies& documents = copies();
  for (auto _ : state) {
    if (!validate_structure(documents.first) || !validate_structure(documents.second)) {
      state.SkipWithError("a copy failed validation");
      return;
    }
  }
  state.counters["ns_per_operation"] = per_operation(state);
}

void BM_CompareInOneWalk(benchmark::State& state) {
  const Copies& documents = copies();
  for (auto _ : state) {
    if (!Correspondence::compare(documents.first, documents.second)) {
      state.SkipWithError("the copies compared unequal");
      return;
    }
  }
  state.counters["ns_per_operation"] = per_operation(state);
}

// The correspondence and the comparison after it, as two steps.
void BM_BuildCorrespondence(benchmark::State& state) {
  const Copies& documents = copies();
  for (auto _ : state) {
    auto correspondence = Correspondence::build(documents.first, documents.second);
    benchmark::DoNotOptimize(correspondence);
  }
  state.counters["ns_per_operation"] = per_operation(state);
}

void BM_EqualDocuments(benchmark::State& state) {
  const Copies& documents = copies();
  const auto correspondence = Correspondence::build(documents.first, documents.second);
  for (auto _ : state) {
    if (!correspondence->equal_documents(documents.first, documents.second)) {
      state.SkipWithError("the copies compared unequal");
      return;
    }
  }
  state.counters["ns_per_operation"] = per_operation(state);
}

BENCHMARK(BM_StructurallyEqual)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_ValidateBoth)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_CompareInOneWalk)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_BuildCorrespondence)->Apply(kavrel::bench::best_of_repetitions);
BENCHMARK(BM_EqualDocuments)->Apply(kavrel::bench::best_of_repetitions);

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  const Copies& documents = copies();
  if (!structurally_eq(documents.first, documents.second)) {
    std::fprintf(stderr, "the generated copies compared unequal\n");
    return 1;
  }
  std::printf("%zu operations, %zu blocks, %zu regions per copy\n",
              documents.first.operations.size(), documents.first.blocks.size(),
              documents.first.regions.size());
  return kavrel::bench::run_specified_benchmarks(argc, argv);
}
