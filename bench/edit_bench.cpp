// Edit commit latency on documents lowered from the big corpus files:
// every commit copies the document, validates and verifies the copy.
//
//   edit_bench [CORPUS_BIG_DIR] [--benchmark_filter=...]
//
// CORPUS_BIG_DIR defaults to ../shared/corpus/big (run from the checkout).
// For generic-1MB, generic-10MB and generic-50MB (under the empty registry,
// the default of the parse functions):
//   lower:            lowering the parsed file (the reference);
//   empty_edit:       open and commit with no command;
//   set_attribute:    one set_attribute and commit;
//   erase_1:          one erase of an unused operation and commit;
//   erase_1000:       1,000 such erases in one transaction and commit;
//   replace_all_uses: one replace_all_uses of a value with 10,000 uses and
//                     commit;
//   empty_edit_widely_used: the empty edit of that document (its commit);
//   part_snapshot, part_validate, part_verify: the copy, the structural
//                     validation and the semantic verification on their own.
// The erase and replace runs start each iteration from a fresh copy of the
// document (made outside the timed part). The few functions of a file that
// strict lowering refuses are left out first (see subject()); the program
// reports how much of the file is kept.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../kavrel/tests/support/corpus_files.hpp"
#include "../kavrel/tests/support/parsed_input.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "edit/document_editor.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace {

using kavrel::dialect::DialectRegistry;
using namespace kavrel::semantic;
using namespace kavrel::semantic::edit;

const DialectRegistry& registry() { return DialectRegistry::empty(); }

std::filesystem::path& corpus_directory() {
  static std::filesystem::path directory = "../shared/corpus/big";
  return directory;
}

const char* const FILES[] = {"generic-1MB.mlir", "generic-10MB.mlir", "generic-50MB.mlir"};

struct Subject {
  std::optional<kavrel::parser::ParsedFile> parsed;
  std::optional<Document> document;
  // Operations whose erasure keeps the document valid: no regions, no
  // used result, not the last operation of their block.
  std::vector<OperationId> erasable;
  // A document with a value that has 10,000 uses, and that value.
  std::optional<Document> widely_used;
  std::optional<ValueId> used_value;
};

std::vector<OperationId> erasable_operations(const Document& document) {
  std::vector<OperationId> found;
  for (const BlockId& block : [&] {
         std::vector<BlockId> blocks;
         for (std::uint32_t i = 0; i < document.blocks.size(); ++i) {
           blocks.push_back({document.identity_value, BlockIndex(i)});
         }
         return blocks;
       }()) {
    const auto listed = document.block_operations(block);
    if (!listed || listed->size() < 2) {
      continue;
    }
    for (std::size_t i = 0; i + 1 < listed->size(); ++i) {
      const OperationId op = (*listed)[i];
      const Operation* record = document.operation(op);
      if (record == nullptr || record->regions.length > 0) {
        continue;
      }
      bool used = false;
      for (std::uint32_t r = 0; r < record->results.length && !used; ++r) {
        used = !document.uses(OperationResult{op, r}).empty();
      }
      if (!used) {
        found.push_back(op);
      }
    }
  }
  return found;
}

// The big files gather functions drawn from all over the corpus, a few of
// which strict lowering or verification refuses (branch arguments written
// in the operand list, value forms outside the vocabulary). The document
// edited here is the file without those: its top-level operations (the
// lines that open at the module's indentation) are dropped wherever a
// finding or a verification failure points, until the rest lowers and
// verifies.
struct Chunk {
  std::size_t begin;
  std::size_t end;
};

std::vector<Chunk> top_level_chunks(const std::string& text) {
  std::vector<Chunk> chunks;
  std::size_t line = 0;
  while (line < text.size()) {
    const std::size_t next = std::min(text.find('\n', line), text.size() - 1) + 1;
    if (text.compare(line, 3, "  \"") == 0) {
      if (!chunks.empty() && chunks.back().end == 0) {
        chunks.back().end = line;
      }
      chunks.push_back({line, 0});
    } else if (text.compare(line, 1, "}") == 0 && !chunks.empty() && chunks.back().end == 0) {
      chunks.back().end = line;
    } else if ((text[line] == '#' || text[line] == '!') &&
               (chunks.empty() || chunks.back().end != 0)) {
      // An alias definition before the module, one line: dropped like an
      // operation when the grammar cannot read it.
      chunks.push_back({line, next});
    }
    line = next;
  }
  if (!chunks.empty() && chunks.back().end == 0) {
    chunks.back().end = text.size();
  }
  return chunks;
}

std::optional<std::uint32_t> failure_offset(const Document& document,
                                            const SemanticVerificationError& error) {
  const OperationId* operation = std::visit(
      [](const auto& e) -> const OperationId* {
        if constexpr (requires { e.operation; }) {
          return &e.operation;
        } else {
          return nullptr;
        }
      },
      error.value);
  if (operation == nullptr) {
    return std::nullopt;
  }
  const auto range = document.operation_source_range(*operation);
  return range ? std::optional(range->start) : std::nullopt;
}

Subject& subject(const char* name) {
  static std::map<std::string, std::unique_ptr<Subject>> subjects;
  auto& slot = subjects[name];
  if (slot) {
    return *slot;
  }
  slot = std::make_unique<Subject>();
  const auto bytes = kavrel::testing::read_file_bytes(corpus_directory() / name);
  std::string text(bytes.begin(), bytes.end());
  for (int round = 0; round < 400 && !text.empty(); ++round) {
    slot->parsed = kavrel::testing::parse_input(text, DialectRegistry::empty());
    if (!slot->parsed) {
      return *slot;
    }
    auto lowered =
        lowering::lower_with_registry(*slot->parsed, true, RetentionMode::Semantic, registry());
    std::vector<std::uint32_t> offsets;
    for (const SemanticDiagnostic& diagnostic : lowered.diagnostics) {
      offsets.push_back(diagnostic.range.start);
    }
    if (offsets.empty()) {
      auto verified = verify_semantics(*lowered.document, registry());
      if (verified) {
        slot->document = std::move(*lowered.document);
        break;
      }
      const auto offset = failure_offset(*lowered.document, verified.error());
      if (!offset) {
        std::fprintf(stderr, "%s does not verify: %s\n", name, to_string(verified.error()).c_str());
        return *slot;
      }
      offsets.push_back(*offset);
      std::fprintf(stderr, "%s: left out: %s\n", name, to_string(verified.error()).c_str());
    }
    std::string kept;
    const auto chunks = top_level_chunks(text);
    std::size_t copied = 0;
    for (const Chunk& chunk : chunks) {
      const bool hit = std::any_of(offsets.begin(), offsets.end(), [&](std::uint32_t at) {
        return at >= chunk.begin && at < chunk.end;
      });
      if (hit) {
        kept.append(text, copied, chunk.begin - copied);
        copied = chunk.end;
      }
    }
    kept.append(text, copied, std::string::npos);
    if (kept.size() == text.size()) {
      std::fprintf(stderr, "%s: a finding outside every function\n", name);
      return *slot;
    }
    text = std::move(kept);
  }
  if (!slot->document) {
    return *slot;
  }
  std::fprintf(stderr, "%s: %zu of %zu bytes kept, %zu operations\n", name, text.size(),
               bytes.size(), slot->document->operations.size());
  slot->erasable = erasable_operations(*slot->document);

  // 10,000 users of one block argument, put first in its block.
  Document widely = slot->document->edit_snapshot();
  for (std::uint32_t i = 0; i < widely.blocks.size(); ++i) {
    const BlockId block{widely.identity_value, BlockIndex(i)};
    const auto types = widely.block_argument_types(block);
    if (!types || types->empty()) {
      continue;
    }
    const TypeValue type = *widely.type_value(types->front());
    const std::string spelling(*widely.type_spelling(types->front()));
    auto editor = DocumentEditor::open(widely, registry());
    const BlockArgument argument{block, 0};
    OperationSpec spec{"kavrel.use", {argument},
                       {},           {TypeValue::Function{{type}, {}}, "(" + spelling + ") -> ()"},
                       {},           {}};
    bool inserted = true;
    for (int n = 0; n < 10'000 && inserted; ++n) {
      inserted = editor->insert(BlockPosition{block, 0}, spec).has_value();
    }
    if (inserted && std::move(*editor).commit()) {
      slot->used_value = argument;
      slot->widely_used = std::move(widely);
    }
    break;
  }
  return *slot;
}

bool ready(benchmark::State& state, const Subject& s) {
  if (!s.document) {
    state.SkipWithError("the corpus file does not lower");
    return false;
  }
  return true;
}

void lower(benchmark::State& state, const char* name) {
  Subject& s = subject(name);
  if (!s.parsed) {
    state.SkipWithError("the corpus file is missing");
    return;
  }
  for (auto _ : state) {
    auto lowered =
        lowering::lower_with_registry(*s.parsed, false, RetentionMode::Semantic, registry());
    benchmark::DoNotOptimize(lowered);
  }
}

void empty_edit(benchmark::State& state, const char* name) {
  Subject& s = subject(name);
  if (!ready(state, s)) {
    return;
  }
  for (auto _ : state) {
    auto editor = DocumentEditor::open(*s.document, registry());
    if (!editor || !std::move(*editor).commit()) {
      state.SkipWithError("the empty edit failed");
      return;
    }
  }
}

void set_attribute(benchmark::State& state, const char* name) {
  Subject& s = subject(name);
  if (!ready(state, s)) {
    return;
  }
  const OperationId target = *s.document->live_operations().begin();
  std::uint64_t n = 0;
  for (auto _ : state) {
    auto editor = DocumentEditor::open(*s.document, registry());
    const std::string spelling = std::to_string(n++ % 2) + " : i64";
    AttributeSpec spec{AttributeValue::Integer{std::to_string((n - 1) % 2) + ":i64"},
                       "kavrel.bench", spelling};
    if (!editor || !editor->set_attribute(target, spec) || !std::move(*editor).commit()) {
      state.SkipWithError("set_attribute failed");
      return;
    }
  }
}

void erase(benchmark::State& state, const char* name, std::size_t count) {
  Subject& s = subject(name);
  if (!ready(state, s)) {
    return;
  }
  if (s.erasable.size() < count) {
    state.SkipWithError("too few erasable operations");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Document fresh = s.document->edit_snapshot();
    state.ResumeTiming();
    auto editor = DocumentEditor::open(fresh, registry());
    for (std::size_t i = 0; i < count; ++i) {
      // Spread over the document.
      if (!editor->erase(s.erasable[i * (s.erasable.size() / count)])) {
        state.SkipWithError("erase failed");
        return;
      }
    }
    if (auto committed = std::move(*editor).commit(); !committed) {
      state.SkipWithError(to_string(committed.error()).c_str());
      return;
    }
    state.PauseTiming();
    {
      Document dropped = std::move(fresh);
    }
    state.ResumeTiming();
  }
}

void replace_all_uses(benchmark::State& state, const char* name) {
  Subject& s = subject(name);
  if (!ready(state, s) || !s.widely_used) {
    state.SkipWithError("no value with 10,000 uses");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Document fresh = s.widely_used->edit_snapshot();
    state.ResumeTiming();
    auto editor = DocumentEditor::open(fresh, registry());
    const auto count = editor->replace_all_uses(*s.used_value, *s.used_value);
    if (!count || *count < 10'000 || !std::move(*editor).commit()) {
      state.SkipWithError("replace_all_uses failed");
      return;
    }
    state.PauseTiming();
    {
      Document dropped = std::move(fresh);
    }
    state.ResumeTiming();
  }
}

// The empty edit of the document that replace_all_uses edits: what its
// commit alone costs.
void empty_edit_widely_used(benchmark::State& state, const char* name) {
  Subject& s = subject(name);
  if (!ready(state, s) || !s.widely_used) {
    state.SkipWithError("no value with 10,000 uses");
    return;
  }
  for (auto _ : state) {
    auto editor = DocumentEditor::open(*s.widely_used, registry());
    if (!editor || !std::move(*editor).commit()) {
      state.SkipWithError("the empty edit failed");
      return;
    }
  }
}

// The parts of a commit on their own: the copy, structural validation (run
// at opening and at commit), semantic verification.
void commit_parts(benchmark::State& state, const char* name, int part) {
  Subject& s = subject(name);
  if (!ready(state, s)) {
    return;
  }
  for (auto _ : state) {
    switch (part) {
      case 0: {
        Document copy = s.document->edit_snapshot();
        benchmark::DoNotOptimize(copy);
        break;
      }
      case 1:
        benchmark::DoNotOptimize(validate_structure(*s.document));
        break;
      default:
        benchmark::DoNotOptimize(verify_semantics_only(*s.document, registry()));
        break;
    }
  }
}

void settings(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}

}  // namespace

int main(int argc, char** argv) {
  kavrel::bench::keep_freed_memory();
  if (argc > 1 && argv[1][0] != '-') {
    corpus_directory() = argv[1];
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  for (const char* file : FILES) {
    const std::string stem = std::filesystem::path(file).stem().string();
    settings(benchmark::RegisterBenchmark("lower/" + stem, lower, file));
    settings(benchmark::RegisterBenchmark("empty_edit/" + stem, empty_edit, file));
    settings(benchmark::RegisterBenchmark("set_attribute/" + stem, set_attribute, file));
    settings(benchmark::RegisterBenchmark("erase_1/" + stem, erase, file, std::size_t{1}));
    settings(benchmark::RegisterBenchmark("erase_1000/" + stem, erase, file, std::size_t{1000}));
    settings(benchmark::RegisterBenchmark("replace_all_uses/" + stem, replace_all_uses, file));
    settings(benchmark::RegisterBenchmark("part_snapshot/" + stem, commit_parts, file, 0));
    settings(benchmark::RegisterBenchmark("part_validate/" + stem, commit_parts, file, 1));
    settings(benchmark::RegisterBenchmark("part_verify/" + stem, commit_parts, file, 2));
    settings(benchmark::RegisterBenchmark("empty_edit_widely_used/" + stem, empty_edit_widely_used,
                                          file));
  }
  return kavrel::bench::run_specified_benchmarks(argc, argv);
}
