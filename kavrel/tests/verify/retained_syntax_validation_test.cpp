// Structural validation of the syntax a document keeps: the retention mode
// against what is kept, the tree against the source, payload ranges and the
// operation-to-syntax map against the tree's nodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "retained_syntax_fixture.hpp"
#include "rich_document.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/corpus.hpp"
#include "support/document_builder.hpp"

namespace kavrel::semantic {
namespace {

namespace fs = std::filesystem;
using testing::DocumentBuilder;
using testing::OpParts;
using testing::retain_syntax;
using E = ValidationError;

// Four operations in preorder: the module, a generic operation with a dense
// payload, one whose region holds an empty block (a node without tokens),
// and a custom form that the empty registry keeps unparsed.
constexpr std::string_view TEXT = R"("builtin.module"() ({
  "test.a"() {v = dense<[1, 2]> : tensor<2xi32>, o = #test.o<1>, w = 0x7fffffffffffffffffff : i128} : () -> !test.t<2>
  "test.b"() ({
  }) : () -> ()
}) : () -> ()
foo.bar %x, %y
)";

// The document that lowering would make of TEXT, built by hand.
Document text_document() {
  // Operations must be created in the preorder of TEXT: slot 0 is the module, 1 is test.a, 2 is
  // test.b and 3 is foo.bar. retain_syntax pairs slots with nodes by position and checks only the
  // count, so a swapped order would go unnoticed there.
  DocumentBuilder b;
  const OperationId module = b.root("builtin.module", OpParts().regions(1));
  const BlockId body = b.add_block(b.region(module));
  // The attributes v, o and w of the text are left out; the tests still expect a valid document,
  // so operation contents need not mirror the text.
  b.append(body, "test.a", OpParts().results({b.opaque_type("!test.t<2>")}));
  const OperationId with_region = b.append(body, "test.b", OpParts().regions(1));
  b.add_block(b.region(with_region));
  b.root("foo.bar", OpParts().unparsed_text("foo.bar %x, %y"));
  // Left mutable to take a diagnostic, so the tests also cover a document that carries one.
  Document document = std::move(b).finish();
  (void)*document.push_diagnostic({"unresolved", {}, SemanticDiagnosticKind::UnresolvedReference});
  return document;
}

// The streamed message is evaluated only when the expectation fails, so error() is not read from a
// successful result.
void expect_valid(const Document& document) {
  const auto result = validate_structure(document);
  EXPECT_TRUE(result.has_value()) << to_string(result.error());
}

// The assertion guards the error() calls below. It leaves only this helper, so a caller looping
// over cases goes on with the next one. Every inconsistency gives the same error, so a pass does
// not show which check found it.
void expect_inconsistent(const Document& document) {
  const auto result = validate_structure(document);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), E{E::InconsistentRetention{}});
  EXPECT_EQ(to_string(result.error()),
            "invalid semantic document: retained source, syntax, or mappings are inconsistent");
}

// Guards the other tests against a change in TEXT or the parser that would leave them checking
// nothing. The four payloads are the dense value, the opaque attribute, the wide number and the
// opaque type.
TEST(RetainedSyntaxValidationTest, TheFixtureTextHasWhatTheTestsNeed) {
  const parser::ParsedFile parsed = testing::parse_text(TEXT);
  const auto& tree = *parsed.syntax.tree;
  std::size_t empty_nodes = 0;
  std::size_t payloads = 0;
  std::size_t unparsed = 0;
  for (const auto& node : tree.nodes()) {
    empty_nodes += node.token_count == 0 ? 1 : 0;
    payloads += testing::is_payload_node(node.kind) ? 1 : 0;
    unparsed += node.kind == representation::SyntaxKind::UnparsedCustomOperation ? 1 : 0;
  }
  // A lower bound is enough, as the tests need some node without tokens, not a fixed number.
  EXPECT_GE(empty_nodes, 1u);
  EXPECT_EQ(payloads, 4u);
  EXPECT_EQ(unparsed, 1u);
  EXPECT_EQ(testing::operation_node_ranges(tree).size(), 4u);
}

TEST(RetainedSyntaxValidationTest, KeptSyntaxPassesInEachMode) {
  for (const RetentionMode mode : {RetentionMode::Syntax, RetentionMode::Hybrid}) {
    SCOPED_TRACE(retention_mode_name(mode));
    Document document = text_document();
    retain_syntax(document, TEXT, mode);
    EXPECT_FALSE(document.payload_ranges->empty());
    // retain_syntax installs a map in both modes, so under syntax retention it is present but
    // empty, and that must validate.
    EXPECT_EQ(document.operation_syntax->size(), mode == RetentionMode::Hybrid ? 4u : 0u);
    expect_valid(document);
  }
  // Under syntax retention the operations need not match the text.
  Document rich = testing::make_rich_document().document;
  // The rich document was not built from TEXT; this passes because only hybrid retention ties
  // operation slots to nodes.
  retain_syntax(rich, TEXT, RetentionMode::Syntax);
  expect_valid(rich);
}

// The map of a hybrid document holds the range of an unknown custom
// operation, which best-effort lowering keeps as unparsed text.
TEST(RetainedSyntaxValidationTest, UnparsedCustomOperationsHaveMapEntries) {
  Document document = text_document();
  retain_syntax(document, TEXT, RetentionMode::Hybrid);
  // The last entry belongs to slot 3, the root foo.bar, which comes last in preorder.
  const OperationSyntax& last = document.operation_syntax->back();
  EXPECT_TRUE(document.retained_source->slice(last.range).starts_with("foo.bar %x, %y"));
  expect_valid(document);
}

// One way to break a valid document: the mode to retain under first, then the change. The parsed
// file is handed over for changes that need a range from the tree.
struct Corruption {
  std::string_view name;
  RetentionMode mode;
  std::function<void(Document&, const parser::ParsedFile&)> apply;
};

using Map = std::vector<OperationSyntax>;
using Ranges = std::vector<source::TextRange>;

// Replaces the map by a changed copy.
void change_map(Document& document, const std::function<void(Map&)>& change) {
  auto map = std::make_shared<Map>(*document.operation_syntax);
  change(*map);
  document.operation_syntax = std::move(map);
}

// The same for the payload ranges. Both helpers dereference the current list, so they must run
// before a change that resets it.
void change_payloads(Document& document, const std::function<void(Ranges&)>& change) {
  auto ranges = std::make_shared<Ranges>(*document.payload_ranges);
  change(*ranges);
  document.payload_ranges = std::move(ranges);
}

// Finds the first function type in node order: a real node that is no operation, which makes it
// wrong for the map but acceptable as a payload range. Throws if the text has none.
source::TextRange function_type_range(const parser::ParsedFile& parsed) {
  const auto& tree = *parsed.syntax.tree;
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) {
    if (tree.nodes()[i].kind == representation::SyntaxKind::FunctionType) {
      return *tree.text_range(representation::NodeId(i));
    }
  }
  throw std::runtime_error("no function type in the text");
}

// Each case starts from a document that validates and changes just enough to break one rule. Where
// a change would upset other parts too, those parts are dropped with it.
TEST(RetainedSyntaxValidationTest, EachInconsistencyIsReported) {
  using M = RetentionMode;
  const Corruption cases[] = {
      {"semantic mode with a retained tree and no source", M::Syntax,
       [](Document& d, const parser::ParsedFile&) {
         // Source and payload ranges go as well, so the tree is the only syntax left to conflict
         // with the mode.
         d.retention = M::Semantic;
         d.retained_source.reset();
         d.payload_ranges.reset();
       }},
      {"semantic mode with a retained source", M::Syntax,
       [](Document& d, const parser::ParsedFile&) { d.retention = M::Semantic; }},
      {"syntax mode without a source", M::Syntax,
       [](Document& d, const parser::ParsedFile&) {
         // Everything that depends on the source is removed with it, leaving only the mode to
         // demand one.
         d.retained_source.reset();
         d.syntax_tree.reset();
         d.payload_ranges.reset();
       }},
      {"hybrid mode without a source", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         d.retained_source.reset();
         d.syntax_tree.reset();
         d.payload_ranges.reset();
         d.operation_syntax.reset();
       }},
      {"a source without a tree", M::Syntax,
       [](Document& d, const parser::ParsedFile&) { d.syntax_tree.reset(); }},
      {"a retention byte outside the three modes", M::Syntax,
       [](Document& d, const parser::ParsedFile&) { d.retention = static_cast<RetentionMode>(7); }},
      {"syntax mode with a map", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) { d.retention = M::Syntax; }},
      {"hybrid map one entry short", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         // Leaves three entries for four live operations.
         change_map(d, [](Map& map) { map.pop_back(); });
       }},
      {"hybrid map with an erased operation's entry", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) { d.operation_live[3] = 0; }},
      {"map entries out of index order", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         // The indices now read 0, 2, 1, 3. Each handle still names a live operation and the count
         // is right, so only the order is wrong.
         change_map(d, [](Map& map) { std::swap(map[1].operation, map[2].operation); });
       }},
      {"two map entries with one index", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         // The indices read 0, 1, 1, 3, so ascending has to mean strictly ascending.
         change_map(d, [](Map& map) { map[2].operation = map[1].operation; });
       }},
      {"map entry with an outdated generation", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         // Index and owner still match; only the generation differs from the one the document
         // records for slot 1.
         change_map(d, [](Map& map) { map[1].operation.generation += 1; });
       }},
      {"map entry of another document", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         // Flipping one bit always yields a different owner, whatever the identity was.
         change_map(d, [](Map& map) { map[0].operation.owner.low ^= 1; });
       }},
      {"map entry past the arena", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         // The slots run from 0 to 3, so 4 is the first index past them, and the order 0, 1, 2, 4
         // is still ascending.
         change_map(d, [](Map& map) { map[3].operation.index = OperationIndex(4); });
       }},
      {"map range of a node that is no operation", M::Hybrid,
       [](Document& d, const parser::ParsedFile& parsed) {
         // The range belongs to a real node, so a check that looked only for some node with this
         // range would let it pass.
         const auto range = function_type_range(parsed);
         change_map(d, [&](Map& map) { map[1].range = range; });
       }},
      {"map range that is no node's range", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         change_map(d, [](Map& map) { map[1].range.end -= 1; });
       }},
      {"map range past the source", M::Hybrid,
       [](Document& d, const parser::ParsedFile&) {
         // TEXT is far shorter than 10,000 bytes, and the start stays where it was.
         change_map(d, [](Map& map) { map[3].range.end = 10'000; });
       }},
      {"a tree that does not verify", M::Syntax,
       [](Document& d, const parser::ParsedFile&) {
         d.syntax_tree = std::make_shared<representation::SyntaxTree>(
             representation::SyntaxTree::from_parts({}, {}));
       }},
      {"a tree longer than the source", M::Syntax,
       [](Document& d, const parser::ParsedFile&) {
         // The new source has 16 bytes while the tree still covers all of TEXT. The payload ranges
         // are dropped because they would lie past the new end too.
         d.retained_source = *source::Source::create(std::string_view("\"x\"() : () -> ()"));
         d.payload_ranges.reset();
       }},
      {"a payload range that is no node's range", M::Syntax,
       [](Document& d, const parser::ParsedFile&) {
         change_payloads(d, [](Ranges& ranges) { ranges[0].start += 1; });
       }},
      {"a payload range past the source", M::Syntax,
       [](Document& d, const parser::ParsedFile&) {
         change_payloads(d, [](Ranges& ranges) { ranges.push_back({0, 100'000}); });
       }},
      {"payload ranges without a source", M::Syntax,
       [](Document& d, const parser::ParsedFile&) {
         // The four payload ranges are all that remains of the syntax, and semantic retention
         // allows none.
         d.retention = M::Semantic;
         d.retained_source.reset();
         d.syntax_tree.reset();
       }},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = text_document();
    const parser::ParsedFile parsed = retain_syntax(document, TEXT, c.mode);
    // Proves the document valid before the change, so the failure afterwards can only come from
    // the change.
    expect_valid(document);
    c.apply(document, parsed);
    expect_inconsistent(document);
  }
}

// The map and the payload list need not be in source order: an edit copy
// or another maker may list them in any order that keeps operation indices
// ascending.
TEST(RetainedSyntaxValidationTest, RangesInAnyOrderAreFound) {
  Document document = text_document();
  retain_syntax(document, TEXT, RetentionMode::Hybrid);
  // Four ranges a, b, c, d become d, c, b, a, d: reversed, and with one listed twice. Neither may
  // be rejected.
  change_payloads(document, [](Ranges& ranges) {
    std::ranges::reverse(ranges);
    ranges.push_back(ranges.front());
  });
  expect_valid(document);
}

// A payload range needs to be the range of some node, of any kind.
TEST(RetainedSyntaxValidationTest, PayloadRangesOfOtherNodesPass) {
  Document document = text_document();
  const parser::ParsedFile parsed = retain_syntax(document, TEXT, RetentionMode::Syntax);
  const source::TextRange function_type = function_type_range(parsed);
  change_payloads(document, [&](Ranges& ranges) { ranges.push_back(function_type); });
  expect_valid(document);
  // Shortens the range just added by one byte, so the same entry that passed a moment ago matches
  // no node.
  change_payloads(document, [&](Ranges& ranges) { ranges.back().end -= 1; });
  expect_inconsistent(document);
}

#ifdef KAVREL_CORPUS_DIR
const fs::path CORPUS_DIR = KAVREL_CORPUS_DIR;
#else
// An empty path makes the requirement in the corpus test false. The empty() check comes first
// there because an empty path joined with "generic" would be looked up in the working directory.
const fs::path CORPUS_DIR;
#endif

// A sample of real files of both corpus directories, kept under syntax retention and, with one flat
// operation per operation node, under hybrid retention: every node range,
// payload range and operation range a parsed tree gives is accepted.
TEST(RetainedSyntaxValidationTest, CorpusSyntaxIsAccepted) {
  KAVREL_REQUIRE_CORPUS(!CORPUS_DIR.empty() && fs::is_directory(CORPUS_DIR / "generic"),
                        "the corpus");
  std::vector<fs::path> files;
  for (const std::string_view name : {"mlir", "generic"}) {
    for (const auto& entry : fs::recursive_directory_iterator(CORPUS_DIR / name)) {
      if (entry.is_regular_file() && entry.path().extension() == ".mlir") {
        files.push_back(entry.path());
      }
    }
  }
  // Directory iteration has no fixed order; sorting makes every run take the same sample.
  std::ranges::sort(files);
  std::size_t checked = 0;
  // Takes the files at 0, 25, 50 and so on, so the final check for more than 500 needs at least
  // 12,501 files.
  for (std::size_t i = 0; i < files.size(); i += 25) {
    SCOPED_TRACE(files[i].string());
    // Binary mode keeps line endings as they are, so the text parsed is byte for byte the file.
    std::ifstream in(files[i], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A first parse only counts the operation nodes, because the document must have that many
    // slots before hybrid retention accepts it.
    const auto operations =
        testing::operation_node_ranges(*testing::parse_text(text).syntax.tree).size();
    DocumentBuilder b;
    // All operations are roots, however deeply the text nests them: the map ties slots to ranges
    // and not to structure.
    for (std::size_t op = 0; op < operations; ++op) {
      b.root("test.op");
    }
    Document document = std::move(b).finish();
    retain_syntax(document, text, RetentionMode::Syntax);
    expect_valid(document);
    // Works on the same document, since retain_syntax replaces every retention field the first
    // call set.
    retain_syntax(document, text, RetentionMode::Hybrid);
    expect_valid(document);
    ++checked;
  }
  EXPECT_GT(checked, 500u);
}

}  // namespace
}  // namespace kavrel::semantic
