// Every corpus file (a sample under sanitizers) read with the baseline
// registry and with a registry that gives every custom operation name of
// the file a shape, a format or alternatives: the tree stays lossless and
// valid, and the typed views agree with the node array.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/corpus.hpp"
#include "support/corpus_sample.hpp"
#include "dialect/registry.hpp"
#include "parse_test_support.hpp"
#include "representation/syntax_views.hpp"

namespace kavrel::parser::testing {
namespace {

using dialect::DialectRegistry;
using dialect::OperationShape;
using syntax::FileSyntax;

#ifdef KAVREL_CORPUS_DIR
constexpr std::string_view CORPUS_DIR = KAVREL_CORPUS_DIR;
#else
constexpr std::string_view CORPUS_DIR = "";
#endif

std::vector<std::filesystem::path> corpus_files() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(CORPUS_DIR, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (it->is_regular_file() && it->path().filename() != "README.md") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_operation(SyntaxKind kind) {
  return kind == SyntaxKind::Operation || kind == SyntaxKind::DialectOperation ||
         kind == SyntaxKind::UnparsedCustomOperation;
}

// The views agree with a plain scan of the node array: the operations in
// preorder, each named within its own text.
void expect_views_consistent(const Parsed& parsed) {
  const auto& tree = parsed.tree();
  std::vector<std::uint32_t> scanned;
  for (std::uint32_t node = 0; node < tree.node_count(); ++node) {
    if (is_operation(tree.node(NodeId{node}).kind)) scanned.push_back(node);
  }
  std::vector<std::uint32_t> viewed;
  for (auto op : FileSyntax(tree).operations()) {
    viewed.push_back(op.node().value());
    const auto whole = op.text_range();
    const auto name = op.mnemonic_range();
    if (op.kind() == SyntaxKind::DialectOperation) {
      ASSERT_TRUE(name.has_value()) << op.node().value();
    }
    if (name) {
      ASSERT_TRUE(whole.has_value());
      EXPECT_LE(whole->start, name->start);
      EXPECT_LE(name->end, whole->end);
    }
    for (auto region : op.regions()) {
      for (auto block : region.blocks()) {
        EXPECT_EQ(block.kind(), SyntaxKind::Block);
      }
    }
  }
  ASSERT_EQ(viewed, scanned);
}

// The bare names of the operations that the baseline registry left unparsed.
std::vector<std::string> unparsed_names(const Parsed& parsed) {
  std::set<std::string> seen;
  std::vector<std::string> names;
  for (auto op : FileSyntax(parsed.tree()).operations()) {
    if (op.kind() != SyntaxKind::UnparsedCustomOperation) continue;
    const auto name = op.mnemonic_range();
    if (!name) continue;
    std::string text(parsed.source.slice(*name));
    if (text.starts_with('"')) continue;
    const auto& baseline = DialectRegistry::baseline();
    if (!dialect::validate_custom_operation_name(baseline, text)) continue;
    if (baseline.find_shape(text) != nullptr) continue;
    if (seen.insert(text).second) names.push_back(std::move(text));
  }
  return names;
}

// Gives each name, in turn, one of the ten shapes, one of three formats or
// alternatives of two grammars.
DialectRegistry every_form_registry(const std::vector<std::string>& names) {
  static const std::string_view FORMATS[] = {
      "$operands attr-dict `:` type($operands)",
      "`(` $operands `)` attr-dict `:` type($operands) `->` type($results)",
      "$callee `(` $operands `)` attr-dict `:` type($operands)",
  };
  static const std::vector<dialect::OperationGrammarConfig> ALTERNATIVES = {
      {.shape = OperationShape::BinaryOperands, .format = std::nullopt},
      {.shape = std::nullopt, .format = "$operands attr-dict `:` type($operands)"},
  };
  std::vector<dialect::ShapeEntry> shapes;
  std::vector<dialect::FormatEntry> formats;
  std::vector<dialect::AlternativesEntry> alternatives;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t form = i % 14;
    if (form < 10) {
      shapes.push_back({.name = names[i], .shape = static_cast<OperationShape>(form)});
    } else if (form < 13) {
      formats.push_back({.name = names[i], .format = FORMATS[form - 10]});
    } else {
      alternatives.push_back({.name = names[i], .grammars = ALTERNATIVES});
    }
  }
  auto registry = DialectRegistry::baseline().extend_operation_shapes(shapes);
  if (registry) registry = registry->extend_operation_formats(formats);
  if (registry) registry = registry->extend_operation_alternatives(alternatives);
  EXPECT_TRUE(registry.has_value()) << (registry ? "" : to_string(registry.error()));
  return registry ? *std::move(registry) : DialectRegistry::baseline();
}

// Shards run side by side under ctest; sanitizer builds read one file in
// sixteen.
constexpr std::size_t SHARDS = 8;
constexpr kavrel::testing::CorpusSample SAMPLE(SHARDS, 16);

class CustomFormsCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CustomFormsCorpusTest, EveryFileRoundTripsWithBaselineAndEveryForm) {
  KAVREL_REQUIRE_CORPUS(!CORPUS_DIR.empty() && std::filesystem::is_directory(CORPUS_DIR),
                        "the corpus");
  const auto files = corpus_files();
  ASSERT_FALSE(files.empty());
  std::size_t read = 0;
  std::size_t dialect_operations = 0;
  std::size_t registered_names = 0;
  for (std::size_t index = 0; index < files.size(); ++index) {
    if (!SAMPLE.in_shard(index, GetParam())) {
      continue;
    }
    const auto& path = files[index];
    SCOPED_TRACE(path.string());
    ++read;
    const std::string text = read_file(path);
    const auto baseline = parse(text, {}, DialectRegistry::baseline());
    expect_sound(baseline);
    expect_views_consistent(baseline);
    dialect_operations += count_kind(baseline, SyntaxKind::DialectOperation);

    const auto names = unparsed_names(baseline);
    if (names.empty()) continue;
    registered_names += names.size();
    const auto registry = every_form_registry(names);
    const auto every_form = parse(text, {}, registry);
    expect_sound(every_form);
    expect_views_consistent(every_form);
    if (HasFatalFailure()) return;
  }
  // The corpus is real MLIR: the files hold several operations read through
  // registered forms each, and many names that get the extra forms (over the
  // whole corpus, about five and one and a half per file).
  ASSERT_GT(read, 0u);
  EXPECT_GT(dialect_operations, read);
  EXPECT_GT(registered_names, read / 4);
}

INSTANTIATE_TEST_SUITE_P(Shards, CustomFormsCorpusTest, ::testing::Range<std::size_t>(0, SHARDS));

}  // namespace
}  // namespace kavrel::parser::testing
