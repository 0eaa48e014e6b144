// Source-preserving output of a large hybrid document: a generated document
// of 500,000 operations (functions of blocks with arguments, definitions,
// calls and branches) kept with the syntax of its own canonical text.
//
//   preserving_bench [FILE] [--benchmark_... flags]
//
// preserve_unchanged: no change, the source copied out.
// preserve_one_operation / preserve_changes: one changed operation, and
// 1,000 changed operations with 100 changed blocks spread over the
// document: the structural validation that a change calls for, then only
// the changed parts (validate: that validation alone, for reference).
// print_canonical: the whole document printed, for reference.
//
// With a FILE: the same requests on FILE parsed and kept as a document of
// one flat operation per operation node (preserve_FILE_*).
//
// Reported: milliseconds per request and output bytes per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "file_argument.hpp"
#include "parser/parsed_file.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "printer/print_document.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/generated_document.hpp"

namespace {

using kavrel::semantic::Document;
namespace printer = kavrel::printer;

// The generated document with the syntax of its canonical text: operation
// i paired with the i-th operation node, the order in which both were made.
Document generated() {
  kavrel::testing::GeneratedShape shape;
  shape.functions = 2'000;
  shape.blocks_per_function = 8;
  shape.definitions_per_block = 24;
  Document document = kavrel::testing::generate_document(shape).document;
  std::string text;
  if (!printer::print_with_registry(document, text, true, false,
                                    kavrel::dialect::DialectRegistry::empty())) {
    return document;
  }
  auto parsed = kavrel::parser::ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!parsed) {
    return document;
  }
  auto map = std::make_shared<std::vector<kavrel::semantic::OperationSyntax>>();
  const auto& tree = *parsed->syntax.tree;
  const auto& nodes = printer::operation_nodes(tree);
  for (std::size_t slot = 0; slot < nodes.size() && slot < document.operations.size(); ++slot) {
    map->push_back({document.operations[slot].id, *tree.text_range(nodes[slot])});
  }
  document.retention = kavrel::semantic::RetentionMode::Hybrid;
  document.retained_source = parsed->source;
  document.syntax_tree = parsed->syntax.tree;
  document.operation_syntax = std::move(map);
  document.payload_ranges = std::make_shared<std::vector<kavrel::source::TextRange>>();
  return document;
}

// Marks `operations` operations and `blocks` blocks changed, spread evenly.
Document changed(const Document& original, std::size_t operations, std::size_t blocks) {
  Document document = original;
  for (std::size_t i = 0; i < operations && !document.operations.empty(); ++i) {
    document.dirty_operations.insert(
        document.operations[(i * 7919 + 1) % document.operations.size()].id);
  }
  for (std::size_t i = 0; i < blocks && !document.blocks.empty(); ++i) {
    document.dirty_blocks.insert(
        {document.identity_value, kavrel::semantic::BlockIndex(static_cast<std::uint32_t>(
                                      (i * 104729 + 3) % document.blocks.size()))});
  }
  return document;
}

void preserve(benchmark::State& state, const Document& document) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto output = printer::preserving_bytes(document, true);
    if (!output) {
      state.SkipWithError(printer::to_string(output.error()));
      return;
    }
    bytes = output->size();
    benchmark::DoNotOptimize(output->data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void validate(benchmark::State& state, const Document& document) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavrel::semantic::validate_structure(document).has_value());
  }
}

void print_canonical(benchmark::State& state, const Document& document) {
  for (auto _ : state) {
    std::string text;
    if (!printer::print_with_registry(document, text, true, false,
                                      kavrel::dialect::DialectRegistry::empty())) {
      state.SkipWithError("the document did not print");
      return;
    }
    benchmark::DoNotOptimize(text.data());
  }
}

void register_requests(const std::string& prefix, const Document& document) {
  static std::vector<std::unique_ptr<Document>> kept;
  const Document* unchanged = kept.emplace_back(std::make_unique<Document>(document)).get();
  const Document* one =
      kept.emplace_back(std::make_unique<Document>(changed(document, 1, 0))).get();
  const Document* many =
      kept.emplace_back(std::make_unique<Document>(changed(document, 1000, 100))).get();
  const auto add = [](const std::string& name, auto run, const Document* target) {
    benchmark::RegisterBenchmark(name.c_str(), [run, target](benchmark::State& state) {
      run(state, *target);
    })->Apply(kavrel::bench::best_of_repetitions);
  };
  add(prefix + "preserve_unchanged", preserve, unchanged);
  add(prefix + "preserve_one_operation", preserve, one);
  add(prefix + "preserve_changes", preserve, many);
  add(prefix + "validate", validate, unchanged);
}

}  // namespace

int main(int argc, char** argv) {
  const kavrel::bench::FileArgument file = kavrel::bench::take_file_argument(argc, argv);
  if (file.unreadable) {
    return 1;
  }
  const Document document = generated();
  std::printf("generated document: %zu operations, %u source bytes\n", document.operations.size(),
              document.retained_source ? document.retained_source->length() : 0u);
  kavrel::bench::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  register_requests("", document);
  benchmark::RegisterBenchmark("print_canonical", [&document](benchmark::State& state) {
    print_canonical(state, document);
  })->Apply(kavrel::bench::best_of_repetitions);
  if (file.document) {
    register_requests("preserve_" + file.path + "_", *file.document);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
