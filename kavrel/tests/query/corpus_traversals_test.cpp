// Traversals over real MLIR: every input of the corpus's `mlir/` files
// (each `// -----` chunk on its own) lowered best-effort under the baseline
// registry. Parent, children, subtree, defs and users agree with a walk
// through the document's own accessors; closure, reachable and slice never
// crash, and either list live operations in arena order or refuse with one
// of their texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query/evaluation_fixtures.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/corpus.hpp"
#include "support/corpus_files.hpp"
#include "support/corpus_sample.hpp"
#include "support/parsed_input.hpp"
#include "support/sanitizers.hpp"

namespace kavrel::query {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using builder::input;
using builder::op;
using builder::ops;

// Shards run side by side under ctest; sanitizer builds take every
// eleventh file.
constexpr std::size_t SHARDS = 16;
// The first argument has to match the range of the suite at the end of the file, or some files
// would belong to no running shard.
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 11);
// Walks from single operations: every this many-th operation of a document.
constexpr std::size_t SINGLE_STRIDE = KAVREL_TEST_SANITIZED ? 64 : 8;
// Enough for every walk of the whole corpus, low enough to stop a runaway.
constexpr std::size_t WALK_BUDGET = 4'000'000;

bool in_shard(std::size_t index, std::size_t shard) { return SAMPLE.in_shard(index, shard); }

// The files of the corpus's `mlir/` directory, sorted.
std::vector<fs::path> mlir_files() {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(KAVREL_CORPUS_DIR) / "mlir";
  for (const fs::path& file : kavrel::testing::generic_and_mlir_corpus_files()) {
    // A file outside `dir` gets a relative path that starts with `..`: seen from `c/mlir`,
    // `c/other/a` becomes `../other/a` and is dropped, while `c/mlir/x/a` becomes `x/a` and stays.
    // The comparison works on the path text and does not touch the disk.
    if (!file.lexically_relative(dir).generic_string().starts_with("..")) {
      files.push_back(file);
    }
  }
  return files;
}

// The inputs of a test file: the text between lines that hold `// -----`
// alone, as MLIR's tools split them.
std::vector<std::string_view> chunks(std::string_view text) {
  // The chunks are views into `text`, so its buffer must outlive them. The caller also relies on
  // this to work out a chunk's byte offset.
  std::vector<std::string_view> result;
  std::size_t start = 0;
  std::size_t line = 0;
  while (line < text.size()) {
    // The last line may lack a newline. `find` then returns `npos`, which is cut down to the
    // text's size, and the step past `end` finishes the loop.
    const std::size_t end = std::min(text.find('\n', line), text.size());
    std::string_view content = text.substr(line, end - line);
    // Removes the carriage return of CRLF files along with trailing blanks. Leading blanks stay,
    // so an indented separator does not split.
    while (!content.empty() && (content.back() == ' ' || content.back() == '\r')) {
      content.remove_suffix(1);
    }
    if (content == "// -----") {
      // The separator line belongs to neither side. In `a\n// -----\nb` it begins at 2 and its
      // newline is at 10, so the first chunk is `a\n` and the next starts at 11 with `b`.
      result.push_back(text.substr(start, line - start));
      start = end + 1;
    }
    line = end + 1;
  }
  // After a separator that ends the text without a newline, `start` is one past the size, and
  // `substr` would throw. The minimum turns that into an empty last chunk. Even an empty text
  // gives one chunk.
  result.push_back(text.substr(std::min(start, text.size())));
  return result;
}

// ---- The walk through the accessors --------------------------------------

std::vector<OperationId> children_of(const semantic::Document& d, const OperationId& operation) {
  // Collects direct children only, region by region and block by block. Regions or blocks that the
  // document cannot resolve add nothing, so the result may be empty but the walk goes on.
  std::vector<OperationId> result;
  const auto regions = d.operation_regions(operation);
  if (!regions) {
    return result;
  }
  for (const semantic::RegionId& region_id : *regions) {
    const semantic::Region* region = d.region(region_id);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(d);
    if (!blocks) {
      continue;
    }
    for (const semantic::BlockId& block : *blocks) {
      if (const auto operations = d.block_operations(block)) {
        result.insert(result.end(), operations->begin(), operations->end());
      }
    }
  }
  return result;
}

// The operation whose region holds `block`, found by going from the block to its region and on to
// that region's parent. None when either step finds no record. It serves both the parent list and
// the owners of block arguments.
std::optional<OperationId> scope_of(const semantic::Document& d, const semantic::BlockId& block) {
  const semantic::Block* record = d.block(block);
  const semantic::Region* region = record == nullptr ? nullptr : d.region(record->parent);
  return region == nullptr ? std::nullopt : std::optional(region->parent);
}

// The expected answers, one list for each traversal. They are gathered as met, so an operation may
// appear several times: two children in the stream each push the same parent.
struct Walked {
  std::vector<OperationId> parent, children, subtree, defs, users;
};

Walked walk(const semantic::Document& d, std::span<const OperationId> stream) {
  Walked w;
  for (const OperationId& o : stream) {
    const semantic::Operation* record = d.operation(o);
    // A top-level operation has no parent block and adds nothing to the list.
    if (record != nullptr && record->parent) {
      if (const auto owner = scope_of(d, *record->parent)) {
        w.parent.push_back(*owner);
      }
    }
    const std::vector<OperationId> children = children_of(d, o);
    w.children.insert(w.children.end(), children.begin(), children.end());
    // Depth first in document order, without recursion.
    std::vector<OperationId> stack = {o};
    // The last entry is taken first, so children are pushed in reverse. With children a and b, b
    // goes in before a, and a comes out with everything below it before b. The starting operation
    // itself is part of its subtree.
    while (!stack.empty()) {
      const OperationId top = stack.back();
      stack.pop_back();
      w.subtree.push_back(top);
      const std::vector<OperationId> below = children_of(d, top);
      stack.insert(stack.end(), below.rbegin(), below.rend());
    }
    for (const semantic::ValueReference& operand : d.operands(o).value_or({})) {
      if (const auto result = operand.operation_result()) {
        w.defs.push_back(result->operation);
      } else if (const auto argument = operand.block_argument()) {
        // A block argument has no defining operation, so the operation whose region contains the
        // block stands in for it.
        if (const auto owner = scope_of(d, argument->block)) {
          w.defs.push_back(*owner);
        }
      }
    }
    const std::size_t results = d.result_types(o).value_or({}).size();
    // Uses are recorded per result, so each result number is asked for separately. An operation
    // that uses two results of `o` is pushed twice.
    for (std::uint32_t i = 0; i < results; ++i) {
      for (const semantic::UseSite& use : d.uses(semantic::OperationResult{o, i})) {
        w.users.push_back(use.operation);
      }
    }
  }
  return w;
}

// ---- The texts a transitive walk may refuse with --------------------------

constexpr std::string_view WALK_TEXTS[] = {
    "closure cannot determine reference semantics for unregistered operation `{}`",
    "closure encountered a func.call without a callee",
    "closure encountered `{}` without call-target attribute `{}`",
    "closure could not resolve func.call callee `{}` in an enclosing symbol table",
    "closure could not resolve `{}` target `{}` in an enclosing symbol table",
    "closure encountered cf.br without a successor",
    "closure encountered an invalid successor target on `{}`",
    "closure encountered cf.cond_br without successors",
    "closure does not yet support successor references on `{}`",
    "closure does not yet support symbol references on `{}`",
    "closure encountered an invalid SSA operand on `{}`",
    "closure could not resolve the owning scope for a block argument on `{}`",
    "reachable cannot determine reference semantics for `{}`; load the appropriate registry",
    "reachable encountered `{}` without call-target attribute `{}`",
    "reachable could not resolve callee `{}`",
    "reachable cannot inspect external callee `{}` without a body",
    "reachable does not yet support symbol references on `{}`",
    "reachable does not yet support successor references on `{}`",
    "reachable encountered an invalid SSA operand",
    "slice requires parsed SSA operands; load the appropriate registry",
    "slice encountered an invalid SSA operand",
    WORK_LIMIT,
    ITEM_LIMIT,
};

// Whether `text` is `pattern` with each `{}` replaced by some text.
bool fills(std::string_view pattern, std::string_view text) {
  // Matches the fixed text before the first hole, then tries each possible length for the hole and
  // matches the rest recursively. The last fixed piece must equal all the remaining text, so a
  // message with extra words at its end does not pass.
  const std::size_t hole = pattern.find("{}");
  if (hole == std::string_view::npos) {
    return pattern == text;
  }
  if (!text.starts_with(pattern.substr(0, hole))) {
    return false;
  }
  const std::string_view rest = pattern.substr(hole + 2);
  text.remove_prefix(hole);
  // The bound is inclusive so that a hole at the end of a pattern can take all that is left. A
  // hole may also stand for empty text.
  for (std::size_t skip = 0; skip <= text.size(); ++skip) {
    if (fills(rest, text.substr(skip))) {
      return true;
    }
  }
  return false;
}

// The template `message` fills, or null.
const std::string_view* walk_text(std::string_view message) {
  // The first matching template is returned as a pointer into `WALK_TEXTS`, which stays valid for
  // the whole run.
  for (const std::string_view& pattern : WALK_TEXTS) {
    if (fills(pattern, message)) {
      return &pattern;
    }
  }
  return nullptr;
}

// How often each refusal (and success) occurred in a shard.
using Outcomes = std::map<std::string, std::size_t>;

// A transitive walk from `from` answers with live operations in arena order
// that include every live operation it started from, or refuses with one of
// its texts.
void check_walk(const semantic::Document& d, const char* what, const Outcome& run,
                std::span<const OperationId> from, Outcomes& outcomes) {
  SCOPED_TRACE(what);
  if (!run.result) {
    const std::string_view* pattern = walk_text(run.error());
    EXPECT_NE(pattern, nullptr) << run.error();
    // Counted under the template, not the message, so refusals that differ only in an operation's
    // name share one entry. An unknown text is counted under `?` after the expectation has failed.
    ++outcomes[std::string(what) + ": " + std::string(pattern == nullptr ? "?" : *pattern)];
    return;
  }
  ++outcomes[std::string(what) + ": answered"];
  const auto* list = std::get_if<QueryOutput::Operations>(&run.output().value);
  ASSERT_NE(list, nullptr);
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    ASSERT_TRUE(d.is_current(list->items[i]));
    if (i > 0) {
      // Strictly increasing indices rule out duplicates as well as disorder, and the binary search
      // below needs this order.
      ASSERT_LT(list->items[i - 1].index, list->items[i].index);
    }
  }
  for (const OperationId& o : from) {
    // Comparing the index alone is enough here, since the loop above has shown that the listed
    // items are current.
    EXPECT_TRUE(std::ranges::binary_search(list->items, o.index, {},
                                           [](const OperationId& x) { return x.index; }))
        << "a live operation walked from is not listed";
  }
}

// Compares the five structural traversals exactly with the accessor walk, then runs the transitive
// ones, for which only the general promises of `check_walk` are tested.
void check_document(const semantic::Document& d, Outcomes& outcomes) {
  const std::vector<OperationId> live = live_operations(d);
  const Walked walked = walk(d, live);
  const Limits structural{.registry = &dialect::DialectRegistry::baseline()};
  EXPECT_EQ(evaluate(ops().parent(), d, structural).output(), operations(walked.parent));
  EXPECT_EQ(evaluate(ops().children(), d, structural).output(), operations(walked.children));
  EXPECT_EQ(evaluate(ops().subtree(), d, structural).output(), operations(walked.subtree));
  EXPECT_EQ(evaluate(ops().defs(), d, structural).output(), operations(walked.defs));
  EXPECT_EQ(evaluate(ops().users(), d, structural).output(), operations(walked.users));

  const Limits lax{.max_work = WALK_BUDGET, .registry = &dialect::DialectRegistry::baseline()};
  // Differs from `lax` in the one flag, so both reachable runs have the same budget and registry.
  Limits strict = lax;
  strict.strict = true;
  check_walk(d, "closure", evaluate(ops().closure(), d, lax), live, outcomes);
  check_walk(d, "transitive closure", evaluate(ops().fixpoint(input().closure()), d, lax), live,
             outcomes);
  check_walk(d, "reachable", evaluate(ops().reachable(), d, lax), live, outcomes);
  check_walk(d, "strict reachable", evaluate(ops().reachable(), d, strict), live, outcomes);
  check_walk(d, "slice", evaluate(ops().slice(), d, lax), live, outcomes);
  // The starting operations are not worked out here, so an empty list is passed and only liveness
  // and order are checked.
  check_walk(d, "closure of function bodies",
             evaluate(ops().filter(op("func.func")).children().fixpoint(input().closure()), d, lax),
             {}, outcomes);
  // A walk from all live operations can only answer with all of them, and one operation it cannot
  // follow may make it refuse as a whole. Single starts allow smaller answers, and their inclusion
  // check then covers just the one operation.
  for (std::size_t i = 0; i < live.size(); i += SINGLE_STRIDE) {
    const std::span<const OperationId> one(&live[i], 1);
    const QueryOutput from = operations({live[i]});
    check_walk(d, "single closure", evaluate_on(input().closure().expression, d, from, lax), one,
               outcomes);
    check_walk(d, "single transitive closure",
               evaluate_on(input().fixpoint(input().closure()).expression, d, from, lax), one,
               outcomes);
    check_walk(d, "single reachable", evaluate_on(input().reachable().expression, d, from, lax),
               one, outcomes);
    check_walk(d, "single slice", evaluate_on(input().slice().expression, d, from, lax), one,
               outcomes);
  }
}

class CorpusTraversalsTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CorpusTraversalsTest, AgreeWithTheDocumentAndAnswerOrRefuse) {
  const std::vector<fs::path> files = mlir_files();
  KAVREL_REQUIRE_CORPUS(!files.empty(), "the corpus");
  const dialect::DialectRegistry& registry = dialect::DialectRegistry::baseline();
  // Shared by all documents of the shard, because the counts are judged only after the last one.
  Outcomes outcomes;
  std::size_t documents = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!in_shard(index, GetParam())) {
      continue;
    }
    const std::vector<std::uint8_t> bytes = kavrel::testing::read_file_bytes(files[index]);
    // `text` and the chunks cut from it are views into `bytes`, which therefore has to live until
    // the chunk loop ends.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const std::string_view chunk : chunks(text)) {
      // Both pointers lie in the same buffer, so their difference is the chunk's offset, and a
      // failure can be traced to one input within the file.
      SCOPED_TRACE(files[index].string() + " at byte " +
                   std::to_string(chunk.data() - text.data()));
      const auto parsed = kavrel::testing::parse_input(chunk, registry);
      ASSERT_TRUE(parsed.has_value());
      const semantic::LoweringResult lowered = semantic::lowering::lower_with_registry(
          *parsed, true, semantic::RetentionMode::Semantic, registry);
      ASSERT_TRUE(lowered.document.has_value());
      check_document(*lowered.document, outcomes);
      ++documents;
      // A failed `ASSERT` in `check_document` or its helpers leaves only the function it stands
      // in. Without this check the test would continue with the next chunk.
      if (HasFatalFailure()) {
        return;
      }
    }
  }
  // Each shard meets real inputs, and most walks answer.
  EXPECT_GT(documents, 0U);
  std::string summary;
  for (const auto& [outcome, count] : outcomes) {
    summary += "\n  " + std::to_string(count) + "  " + outcome;
  }
  // Stores the counts in the test report, so that the mix of answers and refusals can be read
  // after a passing run too.
  RecordProperty("outcomes", summary);
  // The key must match the one `check_walk` builds from its `what` text. A missing key is inserted
  // with 0, so a walk that never answered fails here. The summary was built beforehand and does
  // not show such added entries.
  EXPECT_GT(outcomes["single slice: answered"], 0U) << summary;
  EXPECT_GT(outcomes["single reachable: answered"], 0U) << summary;
  EXPECT_GT(outcomes["single closure: answered"], 0U) << summary;
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusTraversalsTest, ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::query
