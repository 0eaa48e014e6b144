// The cost of custom operations whose registered forms fail to match:
//   custom_forms_bench [google-benchmark flags]
// Parses generated files of 25,000, 50,000 and 100,000 such operations (a
// mix of shapes, a format and alternatives, each attempt undone and the
// operation recovered) and reports the time per operation, which stays flat
// when parsing is linear in the number of operations. A second series has
// type trailers that never close, a third nested failing region forms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "lexer/lexer.hpp"
#include "parser/grammar/file.hpp"
#include "source/source.hpp"

namespace {

using kavrel::dialect::DialectRegistry;
using kavrel::dialect::OperationShape;

// Lines whose forms all fail: operand clauses whose result arrow has no
// type, region clauses that never reach a region (no line holds one, so each
// region scan runs to the end of the input), a binary shape without its
// type, a format whose first literal does not fit, and alternatives of which
// none fits. Every line is one unparsed operation with one mismatch
// diagnostic.
constexpr std::string_view FAILING_LINES[] = {
    "t.clauses %a, %b dimensions = [0] -> junk\n",
    "t.regions %a {x = 1} (%b)\n",
    "%r = arith.addi %a, %b\n",
    "t.format %a, %b\n",
    "t.either %a %b -> junk\n",
};

const DialectRegistry& failing_registry() {
  static const DialectRegistry registry = [] {
    const kavrel::dialect::ShapeEntry shapes[] = {
        {.name = "t.clauses", .shape = OperationShape::OperandClauses},
        {.name = "t.regions", .shape = OperationShape::RegionClauses},
    };
    const kavrel::dialect::FormatEntry formats[] = {
        {.name = "t.format", .format = "`[` $operands `]` attr-dict `:` type($operands)"},
    };
    const std::vector<kavrel::dialect::OperationGrammarConfig> grammars = {
        {.shape = OperationShape::BinaryOperands, .format = std::nullopt},
        {.shape = OperationShape::OperandClauses, .format = std::nullopt},
        {.shape = std::nullopt, .format = "$operands attr-dict `:` type($operands)"},
    };
    const kavrel::dialect::AlternativesEntry alternatives[] = {
        {.name = "t.either", .grammars = grammars},
    };
    return DialectRegistry::baseline()
        .extend_operation_shapes(shapes)
        ->extend_operation_formats(formats)
        ->extend_operation_alternatives(alternatives)
        .value();
  }();
  return registry;
}

// A binary shape whose type never closes: the look-ahead that classifies
// the trailer counts delimiters to the end of the input from every line.
constexpr std::string_view UNCLOSED_TRAILER_LINES[] = {
    "%r = arith.addi %a, %b : tensor<4xf32\n",
};

std::string generate(std::span<const std::string_view> lines, std::int64_t operations) {
  std::string text;
  for (std::int64_t i = 0; i < operations; ++i) {
    text += lines[static_cast<std::size_t>(i) % lines.size()];
  }
  return text;
}

void run(benchmark::State& state, std::span<const std::string_view> lines) {
  const std::int64_t operations = state.range(0);
  const auto source = kavrel::source::Source::create(generate(lines, operations));
  if (!source) {
    state.SkipWithError("source");
    return;
  }
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
        kavrel::lexer::lex(*source), source->text(), failing_registry(), {});
    if (!syntax) {
      state.SkipWithError("syntax tree construction failed");
      return;
    }
    diagnostics = syntax->diagnostics.size();
    benchmark::DoNotOptimize(syntax->tree->node_count());
  }
  state.SetItemsProcessed(state.iterations() * operations);
  state.counters["time/op"] = benchmark::Counter(
      static_cast<double>(operations),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}

// Region-clause operations nested `depth` deep, each failing after its
// closing brace: every level's recovery reads its region again.
void BM_NestedFailingAttempts(benchmark::State& state) {
  const std::int64_t depth = state.range(0);
  std::string text;
  for (std::int64_t level = 0; level < depth; ++level) text += "t.regions %a {\n";
  for (std::int64_t level = 0; level < depth; ++level) text += "} junk\n";
  const auto source = kavrel::source::Source::create(text);
  for (auto _ : state) {
    auto syntax = kavrel::parser::grammar::parse_owned_operations_with_registry(
        kavrel::lexer::lex(*source), source->text(), failing_registry(), {});
    benchmark::DoNotOptimize(syntax);
  }
}

void BM_FailingCustomForms(benchmark::State& state) { run(state, FAILING_LINES); }
void BM_UnclosedTypeTrailers(benchmark::State& state) { run(state, UNCLOSED_TRAILER_LINES); }

BENCHMARK(BM_FailingCustomForms)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedFailingAttempts)->Arg(16)->Arg(32)->Arg(63)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnclosedTypeTrailers)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
