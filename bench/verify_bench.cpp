// Semantic verification of a generated document shaped like a lowered
// file, under the baseline registry.
//
//   verify_bench [FILE] [--benchmark_filter=...]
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
//
// With FILE (an MLIR file, e.g. ../shared/corpus/big/generic-50MB.mlir),
// the file (without its parts that are refused on their own, see
// verifiable_text) is lexed, parsed and lowered under the baseline
// registry (semantic retention) and these run on its document instead:
// file_verify_cold, file_verify_warm as above, and file_lower, lowering
// the parsed file again, the time verification is held against. The
// document must verify; otherwise its error is printed and the
// verification benchmarks are skipped with it. `--write-input=PATH` after
// FILE writes the text that is verified.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../kavrel/tests/support/corpus_files.hpp"
#include "../kavrel/tests/support/document_builder.hpp"
#include "../kavrel/tests/support/parsed_input.hpp"
#include "bench_support.hpp"
#include "dialect/registry.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/semantic_verification.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace {

using kavrel::dialect::DialectRegistry;
using kavrel::testing::DocumentBuilder;
using kavrel::testing::OpParts;
using namespace kavrel::semantic;
namespace lowering = kavrel::semantic::lowering;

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

// The file of the command line, parsed and lowered once.
struct LoweredFile {
  std::optional<kavrel::parser::ParsedFile> parsed;
  std::optional<Document> document;
};
LoweredFile file;

LoweringResult lower_file() {
  return lowering::lower_with_registry(*file.parsed, true, RetentionMode::Semantic,
                                       DialectRegistry::baseline());
}

// The big corpus files hold, inside one module, a named module per file of
// the generic corpus ("builtin.module"() <{sym_name = "r0k12"}> ({ ... }),
// opening and closing at the start of a line), after the alias
// definitions of all of them (each alias named with its module's name as
// the last part, #map_r0k12). Some of those files use forms that strict
// lowering does not read, or break a rule of ours that upstream does not
// have (see generic_verification_failures.tsv), and verification stops at
// the first failure; so the document verified here is the file without
// the modules that do not lower strictly and verify on their own.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string name;
};

std::string_view line_at(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  return text.substr(at, end == std::string_view::npos ? text.size() - at : end + 1 - at);
}

// The named modules of the file and, by module name, its alias lines.
std::vector<Piece> pieces_of(std::string_view text,
                             std::map<std::string, std::string, std::less<>>& aliases) {
  static constexpr std::string_view OPENING = "\"builtin.module\"() <{sym_name = \"";
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view line = line_at(text, at);
    if (line.starts_with(OPENING)) {
      const std::size_t quote = line.find('"', OPENING.size());
      pieces.push_back({at, 0, std::string(line.substr(OPENING.size(), quote - OPENING.size()))});
    } else if (line.starts_with("}") && !pieces.empty() && pieces.back().end == 0) {
      pieces.back().end = at + line.size();
    } else if (pieces.empty() && (line.starts_with("#") || line.starts_with("!"))) {
      const std::string_view name = line.substr(0, line.find(" = "));
      const std::size_t cut = name.rfind('_');
      if (cut != std::string_view::npos) {
        aliases[std::string(name.substr(cut + 1))] += line;
      }
    }
    at += line.size();
  }
  std::erase_if(pieces, [](const Piece& piece) { return piece.end == 0; });
  return pieces;
}

// Why a piece is left out: its first lowering finding or its verification
// error (with the failing operation's name), or none when it verifies.
std::optional<std::string> refusal(const std::string& text) {
  const DialectRegistry& registry = DialectRegistry::baseline();
  const auto parsed = kavrel::testing::parse_input(text, registry);
  if (!parsed) {
    return "does not parse";
  }
  const LoweringResult lowered =
      lowering::lower_with_registry(*parsed, false, RetentionMode::Semantic, registry);
  if (!lowered.document) {
    return lowered.diagnostics.empty() ? "does not lower"
                                       : "lowering: " + lowered.diagnostics.front().message;
  }
  const auto verified = verify_semantics(*lowered.document, registry);
  if (verified) {
    return std::nullopt;
  }
  using E = SemanticVerificationError;
  if (const auto* failed = std::get_if<E::OperationFailed>(&verified.error().value)) {
    return std::string(lowered.document->operation_name(failed->operation).value_or("?")) +
           ": " + std::string(failed->message);
  }
  return to_string(verified.error());
}

// The file without its pieces that are refused on their own; the whole
// text when it has no pieces.
std::string verifiable_text(const std::string& text) {
  std::map<std::string, std::string, std::less<>> aliases;
  const std::vector<Piece> pieces = pieces_of(text, aliases);
  if (pieces.empty()) {
    return text;
  }
  std::string kept_aliases;
  std::string kept_pieces;
  std::map<std::string, std::size_t> left_out;
  for (const Piece& piece : pieces) {
    const auto own = aliases.find(piece.name);
    const std::string& alias_lines = own == aliases.end() ? std::string() : own->second;
    const std::string_view body = std::string_view(text).substr(piece.begin, piece.end - piece.begin);
    const std::string alone = alias_lines + "\"builtin.module\"() ({\n" + std::string(body) +
                              "}) : () -> ()\n";
    if (const auto why = refusal(alone)) {
      ++left_out[*why];
      continue;
    }
    kept_aliases += alias_lines;
    kept_pieces += body;
  }
  std::size_t dropped = 0;
  for (const auto& [why, count] : left_out) {
    dropped += count;
  }
  std::printf("%zu of %zu modules of the file left out, the most common causes:\n", dropped,
              pieces.size());
  std::vector<std::pair<std::size_t, std::string>> causes;
  for (const auto& [why, count] : left_out) {
    causes.emplace_back(count, why);
  }
  std::ranges::sort(causes, std::greater<>());
  for (std::size_t i = 0; i < causes.size() && i < 8; ++i) {
    std::printf("  %6zu  %s\n", causes[i].first, causes[i].second.c_str());
  }
  return kept_aliases + "\"builtin.module\"() ({\n" + kept_pieces + "}) : () -> ()\n";
}

void count_file(benchmark::State& state) {
  const auto operations = static_cast<double>(file.document->operations.size());
  state.counters["ns_per_op"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * operations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["operations"] = operations;
}

bool file_verifies(benchmark::State& state) {
  if (auto result = verify_semantics(*file.document, DialectRegistry::baseline()); !result) {
    state.SkipWithError(to_string(result.error()));
    return false;
  }
  return true;
}

void BM_FileVerifyCold(benchmark::State& state) {
  if (!file_verifies(state)) {
    return;
  }
  for (auto _ : state) {
    file.document->analysis.reset();
    benchmark::DoNotOptimize(verify_semantics(*file.document, DialectRegistry::baseline()));
  }
  count_file(state);
}

void BM_FileVerifyWarm(benchmark::State& state) {
  if (!file_verifies(state)) {
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(verify_semantics(*file.document, DialectRegistry::baseline()));
  }
  count_file(state);
}

void BM_FileLower(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(lower_file());
  }
  count_file(state);
}

// Reads the file, keeps what verifies of it, parses and lowers that; prints
// what it holds and whether it verifies. False when it cannot be read or
// parsed.
bool load_file(const std::string& path, const std::string& write_input) {
  const std::vector<std::uint8_t> bytes = kavrel::testing::read_file_bytes(path);
  const std::string text = verifiable_text(std::string(bytes.begin(), bytes.end()));
  if (!write_input.empty()) {
    std::ofstream out(write_input, std::ios::binary);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", write_input.c_str());
      return false;
    }
  }
  file.parsed = kavrel::testing::parse_input(text, DialectRegistry::baseline());
  if (bytes.empty() || !file.parsed) {
    std::fprintf(stderr, "cannot read or parse %s\n", path.c_str());
    return false;
  }
  LoweringResult lowered = lower_file();
  file.document = std::move(lowered.document);
  const auto verified = verify_semantics(*file.document, DialectRegistry::baseline());
  std::printf("file: %s, %zu of %zu bytes kept, %zu operations, %zu lowering diagnostics; %s\n",
              path.c_str(), text.size(), bytes.size(), file.document->operations.size(),
              file.document->diagnostics.size(),
              verified ? "verifies" : to_string(verified.error()).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = kavrel::bench::take_path_argument(argc, argv, "");
  // `--write-input=PATH` (right after FILE) writes the text verified, for
  // the comparison with mlir-opt on the same text.
  std::string write_input;
  static constexpr std::string_view WRITE_INPUT = "--write-input=";
  if (!path.empty() && argc > 1 && std::string_view(argv[1]).starts_with(WRITE_INPUT)) {
    write_input = argv[1] + WRITE_INPUT.size();
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  if (!path.empty() && !load_file(path, write_input)) {
    return 1;
  }
  if (path.empty()) {
    (void)generated();
  }
  kavrel::bench::keep_freed_memory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  if (!path.empty()) {
    for (const auto& [name, run] : {std::pair{"file_verify_cold", &BM_FileVerifyCold},
                                    std::pair{"file_verify_warm", &BM_FileVerifyWarm},
                                    std::pair{"file_lower", &BM_FileLower}}) {
      benchmark::RegisterBenchmark(name, run)->Apply(kavrel::bench::best_of_repetitions);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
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
