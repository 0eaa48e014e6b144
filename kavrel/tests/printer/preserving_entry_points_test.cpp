// The pieces of source-preserving output one by one: the plan, one
// replacement's text, the trimming of trailing trivia, a block's range, the
// error texts, and the file writer with its refusals.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "printer/document_print_support.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/preserving_fixture.hpp"
#include "printer/preserving_support.hpp"
#include "support/temp_directory.hpp"

namespace kavrel::testing {
namespace {

namespace fs = std::filesystem;
using printer::PreserveError;
using printer::PreservingReplacement;
using Kind = PreservingReplacement::Kind;

// The offset of the one occurrence of `text` in the fixture's text.
std::uint32_t at(std::string_view text) {
  // A missing text is only recorded as a failure, because a function that returns a value can't
  // use the ASSERT macros. The second search then starts at npos + 1, which wraps to 0 and finds
  // nothing again, so just the first check reports it.
  const std::size_t found = PRESERVED_TEXT.find(text);
  EXPECT_NE(found, std::string_view::npos) << text;
  EXPECT_EQ(PRESERVED_TEXT.find(text, found + 1), std::string_view::npos) << text;
  return static_cast<std::uint32_t>(found);
}

// The range of `text` in the fixture's text.
source::TextRange range_of(std::string_view text) {
  // The end is exclusive: a text of 10 bytes found at 40 gives 40..50. The text has to occur
  // exactly once, since at() fails the test otherwise.
  const std::uint32_t start = at(text);
  return {start, start + static_cast<std::uint32_t>(text.size())};
}

std::string slice(source::TextRange range) {
  return std::string(PRESERVED_TEXT.substr(range.start, range.end - range.start));
}

}  // namespace
}  // namespace kavrel::testing

namespace kavrel::printer {
// "block 228..372 -> 1" in test failures.
inline void PrintTo(const PreservingReplacement& replacement, std::ostream* out) {
  *out << (replacement.kind == PreservingReplacement::Kind::Block ? "block " : "operation ")
       << replacement.start << ".." << replacement.end << " -> "
       << std::visit([](const auto& target) { return target.index.value(); }, replacement.target);
}
}  // namespace kavrel::printer

namespace kavrel::testing {
namespace {

// These texts are searched for with range_of, so each has to match the fixture's source byte for
// byte and occur there once. ADD is also the expected rendering of the same operation, so its
// spacing has to suit the printer too.
constexpr std::string_view ADD = R"(%v0 = "test.add"(%a, %b#1) {k = 1 : i32} : (i32, i32) -> i32)";
constexpr std::string_view INNER = R"("test.inner"(%x, %v0) : (i32, i32) -> ())";
constexpr std::string_view TAIL = R"("test.tail"() : () -> ())";

// Six marks come down to three replacements. The marks on test.ret, test.inner and the loop's
// block fall inside ^next and are absorbed by it; replacing them separately would edit the same
// bytes twice.
TEST(PreservingPlanTest, SortedDisjointAndOutermost) {
  PreservedDocument d = preserved_document();
  auto& dirty_operations = d.document.dirty_operations;
  auto& dirty_blocks = d.document.dirty_blocks;
  dirty_operations.insert({d.tail, d.add, d.inner, d.ret});
  // test.ret lies in ^next; test.inner alone in the loop's block, whose
  // range is its range.
  dirty_blocks.insert({d.next, d.loop_body});
  const auto plan = printer::preserving_plan(d.document, true);
  ASSERT_TRUE(plan.has_value()) << printer::to_string(plan.error());
  // The order is that of the source positions: test.tail comes last here although it is named
  // first in the insertion. The block ends at the byte before ^bb0, so the line break between the
  // two blocks stays outside the replacement.
  const std::vector<PreservingReplacement> expected = {
      {Kind::Operation, range_of(ADD).start, range_of(ADD).end, d.add},
      {Kind::Block, at("^next("), at("^bb0") - 1, d.next},
      {Kind::Operation, range_of(TAIL).start, range_of(TAIL).end, d.tail},
  };
  EXPECT_EQ(*plan, expected);
  // The block's range is checked again through the text it covers, which has to end with the
  // closing parenthesis of test.ret's type, without trailing blanks.
  EXPECT_EQ(slice({(*plan)[1].start, (*plan)[1].end}).substr(0, 6), "^next(");
  EXPECT_TRUE(
      slice({(*plan)[1].start, (*plan)[1].end}).ends_with(R"("test.ret"(%x) : (i32) -> ())"));
}

// Containment alone can't settle this case, because both marks cover exactly the bytes of INNER.
// One of them has to give way, and the expected survivor is the operation.
TEST(PreservingPlanTest, AnOperationAndABlockOfOneRangeKeepTheOperation) {
  PreservedDocument d = preserved_document();
  d.document.dirty_operations.insert(d.inner);
  d.document.dirty_blocks.insert(d.loop_body);
  const auto plan = printer::preserving_plan(d.document, false);
  ASSERT_TRUE(plan.has_value());
  const std::vector<PreservingReplacement> expected = {
      {Kind::Operation, range_of(INNER).start, range_of(INNER).end, d.inner}};
  EXPECT_EQ(*plan, expected);
}

TEST(PreservingPlanTest, NoChangeIsAnEmptyPlanWhateverTheDocument) {
  PreservedDocument d = preserved_document();
  // Neither the incompleteness nor a root range that starts after its end may matter while nothing
  // is marked. With a mark, the same incompleteness is refused, as the file writer's cases show,
  // so the empty plan has to be decided before such checks.
  d.document.semantically_complete = false;
  d.document.root_operation_range = {100000, 3};
  EXPECT_EQ(printer::preserving_plan(d.document, true), std::vector<PreservingReplacement>{});
}

TEST(RenderReplacementTest, TextsOfOperationsAndBlocks) {
  PreservedDocument d = preserved_document();
  // The replacements below carry the range 0..0, as the text depends on the kind and the target
  // alone. Errors become strings as well, so that one comparison covers both outcomes.
  const auto render = [&](PreservingReplacement replacement, bool multiline) {
    const auto text = printer::render_replacement(d.document, replacement, multiline);
    return text ? *text : "error: " + printer::to_string(text.error());
  };
  EXPECT_EQ(render({Kind::Operation, 0, 0, d.add}, true), ADD);
  // Nested lines are indented from column zero, two blanks for each level. The loop's block prints
  // without a header, and %x and %v0 keep their source names although they are defined outside the
  // rendered operation.
  EXPECT_EQ(render({Kind::Operation, 0, 0, d.loop}, true), R"("test.loop"(%x) ({
  "test.inner"(%x, %v0) : (i32, i32) -> ()
}) : (i32) -> ())");
  EXPECT_EQ(render({Kind::Operation, 0, 0, d.loop}, false),
            R"("test.loop"(%x) ({ "test.inner"(%x, %v0) : (i32, i32) -> () }) : (i32) -> ())");
  // This block holds test.custom, which renders here in its generic form. Writing a document with
  // the same block marked is refused for unknown custom syntax, so that refusal doesn't come from
  // the rendering step.
  EXPECT_EQ(
      render({Kind::Block, 0, 0, d.bb0}, false),
      R"(^bb0: "test.fn"() ({ ^bb1(%arg0 : i32): "test.use"(%arg0) : (i32) -> () }) : () -> () "test.custom"() : () -> () "test.end"() : () -> ())");
  // A block without operations: its header only.
  EXPECT_EQ(render({Kind::Block, 0, 0, d.empty}, true), "^empty:");
  const std::string format = "error: an error occurred when formatting an argument";
  // Kind and target are independent fields and can disagree: first a block kind with an
  // operation's id, then the reverse. Both have to end in the format error rather than in text for
  // the wrong entity.
  EXPECT_EQ(render({Kind::Block, 0, 0, d.add}, true), format);
  EXPECT_EQ(render({Kind::Operation, 0, 0, d.next}, true), format);
  semantic::OperationId outdated = d.add;
  // The index still points at test.add, but the generation is one ahead. An id is matched on both,
  // so this one must not resolve to the operation.
  ++outdated.generation;
  EXPECT_EQ(render({Kind::Operation, 0, 0, outdated}, true), format);
}

// Without a retained source nothing has a source name: every value and
// block gets a fresh one.
TEST(RenderReplacementTest, WithoutSyntaxEveryNameIsFresh) {
  PreservedDocument d = preserved_document();
  d.document.syntax_tree.reset();
  d.document.retained_source.reset();
  // Labels and argument names are stored in the blocks themselves, so dropping the tree and the
  // source alone would leave some source names behind.
  for (semantic::Block& block : d.document.blocks) {
    block.label.reset();
    block.argument_names.clear();
  }
  const auto text = printer::render_replacement(d.document, {Kind::Block, 0, 0, d.entry}, false);
  ASSERT_TRUE(text.has_value());
  // The source writes the three results as %a, %b:2, so %b#1 is the third value and becomes %v2:
  // the addition takes %v0 and %v2. Its own result follows as %v3. The label ^bb0 is a fresh name
  // for the branch's target, not the label of that spelling in the source.
  EXPECT_EQ(
      *text,
      R"(%v0, %v1, %v2 = "test.def"() : () -> (i32, i32, i32) %v3 = "test.add"(%v0, %v2) {k = 1 : i32} : (i32, i32) -> i32 "test.br"(%v3) [^bb0 : (%v0 : i32)] : (i32) -> ())");
}

TEST(TrimTrailingTriviaTest, Cases) {
  const PreservedDocument d = preserved_document();
  const std::uint32_t add = range_of(ADD).start;
  const std::uint32_t add_end = range_of(ADD).end;
  // The operation's node runs to the next operation: its comment and blanks
  // are its trailing tokens.
  const std::uint32_t next_line = at(R"("test.br")");
  struct Case {
    std::string_view name;
    std::uint32_t start, end;
    // Only the end is stated for each case, because the start has to come back unchanged.
    std::uint32_t trimmed_end;
  };
  // In the third case the end cuts the final i32 to i3. That token takes the last 3 bytes and the
  // blank before it 1 more, so the end falls back by 4 in all, to just behind the arrow. A range
  // of nothing but trivia is returned whole instead of shrinking to an empty one, and an inverted
  // range is returned as it is.
  const Case cases[] = {
      {"blanks and a comment", add, next_line, add_end},
      {"nothing to trim", add, add_end, add_end},
      {"an end inside a token keeps the tokens before it", add, add_end - 1, add_end - 4},
      {"only trivia", add_end, next_line, next_line},
      {"empty", add, add, add},
      {"a start after the end", add_end, add, add},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(printer::trim_trailing_trivia(d.document, c.start, c.end),
              std::pair(c.start, c.trimmed_end));
  }
  // Tokens are found through the syntax tree; without one there is nothing to trim by, and the
  // range comes back as given.
  PreservedDocument without_tree = preserved_document();
  without_tree.document.syntax_tree.reset();
  EXPECT_EQ(printer::trim_trailing_trivia(without_tree.document, add, next_line),
            std::pair(add, next_line));
}

TEST(BlockSyntaxRangeTest, ShortestBlockAroundItsOperations) {
  PreservedDocument d = preserved_document();
  const auto range = [&](const semantic::BlockId& block) {
    const auto found = printer::block_syntax_range(d.document, block);
    return found ? slice(*found) : "none";
  };
  // Node ranges run to the next significant token.
  EXPECT_EQ(range(d.next).substr(0, 16), "^next(%x: i32): ");
  // The line break belongs to this range, whereas the plan's range for the same block stops before
  // it: the plan's ends are trimmed, these are not.
  EXPECT_TRUE(range(d.next).ends_with("\"test.ret\"(%x) : (i32) -> ()\n"));
  EXPECT_EQ(range(d.loop_body), std::string(INNER) + "\n  ");
  // The entry block is written without a header, so its range starts at its first operation.
  EXPECT_EQ(range(d.entry).substr(0, 10), "%a, %b:2 =");
  // The range is found from the block's operations, so a block that has none yields no range, even
  // though its label can still be printed.
  EXPECT_EQ(range(d.empty), "none");
  semantic::BlockId foreign = d.next;
  // The index stays valid for this document, but the owner is another document's identity. Without
  // the owner check the lookup would return the range of ^next.
  foreign.owner = DocumentBuilder().document().identity_value;
  EXPECT_EQ(range(foreign), "none");
  semantic::BlockId beyond = d.next;
  beyond.index = semantic::BlockIndex(1000);
  EXPECT_EQ(range(beyond), "none");
}

TEST(PreserveErrorTest, Texts) {
  // The range of unknown custom syntax appears as start..end, here 12..30. The Io text is the
  // system's own message for the error code, so its wording depends on the platform.
  const std::pair<PreserveError, std::string_view> cases[] = {
      {{PreserveError::NotHybrid{}}, "source-preserving output requires a hybrid document"},
      {{PreserveError::IncompleteDocument{}}, "cannot regenerate an incomplete semantic document"},
      {{PreserveError::MissingSourceRange{}}, "dirty semantic syntax has no retained source range"},
      {{PreserveError::UnknownCustomSyntax{{12, 30}}},
       "dirty replacement at 12..30 contains unknown custom syntax"},
      {{PreserveError::Format{}}, "an error occurred when formatting an argument"},
      {{PreserveError::Io{std::make_error_code(std::errc::no_space_on_device)}},
       "No space left on device"},
      {{PreserveError::UnwritableOperation{
           "scf.for", 3, PreserveError::UnwritableOperation::Reason::ImpliedStructure}},
       "cannot preserve `scf.for` at line 3: its generic form would leave out a region or "
       "terminator that its custom form implies"},
      {{PreserveError::DroppedComments{"func.func", 7}},
       "cannot preserve `func.func` at line 7: its new text would drop the comments written in "
       "it"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(printer::to_string(error), text);
  }
  // The kind follows from which alternative is held, so default-constructed alternatives are
  // enough to check it.
  EXPECT_EQ(PreserveError{PreserveError::UnknownCustomSyntax{}}.kind(),
            PreserveError::Kind::UnknownCustomSyntax);
  EXPECT_EQ(PreserveError{PreserveError::Io{}}.kind(), PreserveError::Kind::Io);
  EXPECT_EQ(PreserveError{PreserveError::DroppedComments{}}.kind(),
            PreserveError::Kind::DroppedComments);
}

const std::string OLD_CONTENT = "old content\n";

std::string write_outcome(const semantic::Document& document, const fs::path& path) {
  const auto written = printer::write_preserving_to_file(document, path, true);
  return written ? "written" : "error: " + printer::to_string(written.error());
}

TEST(WritePreservingToFileTest, WritesTheOutputInPlaceOfAFile) {
  PreservedDocument d = preserved_document();
  TempDirectory directory;
  ASSERT_EQ(write_outcome(d.document, directory.path() / "new.mlir"), "written");
  EXPECT_EQ(read_file(directory.path() / "new.mlir"), PRESERVED_TEXT);
  d.document.dirty_blocks.insert(d.next);
  const fs::path path = directory.write("out.mlir", OLD_CONTENT);
  ASSERT_EQ(write_outcome(d.document, path), "written");
  EXPECT_EQ(read_file(path), preserved_text(d.document));
  // Guards the comparison above: if marking ^next left the bytes as they were, an output that
  // ignored the mark would pass it too.
  EXPECT_NE(read_file(path), PRESERVED_TEXT);
  // The directory may hold the two outputs and nothing else, so a leftover temporary file would
  // fail here.
  EXPECT_EQ(directory.listing(), (std::vector<std::string>{"new.mlir", "out.mlir"}));
}

// Each case edits a new fixture document and then writes it to a path relative to the test
// directory. The error is the whole outcome string, prefix included.
struct FileRefusal {
  std::string_view name;
  std::function<void(PreservedDocument&)> edit;
  std::string path;
  std::string error;
};

TEST(WritePreservingToFileTest, RefusalsLeaveAnExistingFileUntouched) {
  // Incompleteness is refused only together with a mark, hence the two edits in the first case,
  // while a missing retained source is refused with no mark at all. The custom syntax range runs
  // up to the next operation, trailing blanks included. The last two cases leave the document
  // unedited, so their errors come from the path.
  const FileRefusal cases[] = {
      {"incomplete and changed",
       [](PreservedDocument& d) {
         d.document.dirty_operations.insert(d.add);
         d.document.semantically_complete = false;
       },
       "out.mlir", "error: cannot regenerate an incomplete semantic document"},
      {"not hybrid", [](PreservedDocument& d) { d.document.retained_source.reset(); }, "out.mlir",
       "error: source-preserving output requires a hybrid document"},
      {"unknown custom syntax", [](PreservedDocument& d) { d.document.dirty_blocks.insert(d.bb0); },
       "out.mlir",
       "error: dirty replacement at " + std::to_string(at("test.custom")) + ".." +
           std::to_string(at("\"test.end\"")) + " contains unknown custom syntax"},
      {"a path in a missing directory", [](PreservedDocument&) {}, "missing/out.mlir",
       "error: No such file or directory"},
      {"a directory", [](PreservedDocument&) {}, "existing", "error: Is a directory"},
  };
  for (const FileRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps one case's writes from affecting the check of another.
    const RefusedWriteDirectory directory(OLD_CONTENT);
    PreservedDocument d = preserved_document();
    c.edit(d);
    EXPECT_EQ(write_outcome(d.document, directory.path(c.path)), c.error);
    directory.expect_untouched();
  }
}

}  // namespace
}  // namespace kavrel::testing

namespace kavrel::testing {
namespace {

// A document of two operations, the first defining `%<name>`; the second,
// which the source writes without results, is given two and marked changed.
std::string fresh_results_after(std::string_view name) {
  // For the name x the source is %x = "a"() : () -> i32 on one line and "b"() : () -> () on the
  // next. The builder calls below have to describe the same two operations, since the text is then
  // attached to that document.
  const std::string text = "%" + std::string(name) + " = \"a\"() : () -> i32\n\"b\"() : () -> ()\n";
  DocumentBuilder b;
  const semantic::TypeId i32 = b.integer_type(32);
  b.root("a", OpParts().results({i32}));
  const semantic::OperationId changed = b.root("b");
  semantic::Document document = std::move(b).finish();
  retain_syntax(document, text, semantic::RetentionMode::Hybrid);
  // The results are changed after the syntax is retained, while document and text still agree.
  // Giving them to the operation earlier would contradict a source line that writes none.
  set_results(document, changed, {i32, i32});
  document.dirty_operations.insert(changed);
  const std::string output = preserved_text(document, false);
  // The first operation is unmarked and keeps its line, so the replaced one starts after the first
  // line break. For v0 that line starts with %v1, %v2 = and the part before the equals sign is
  // returned.
  const std::size_t line = output.find('\n') + 1;
  return output.substr(line, output.find(" = ", line) - line);
}

TEST(SourceNamesTest, FreshNamesAvoidEverySourceName) {
  // Counting goes on from the number the source uses, not from the lowest free one: v7 leads to
  // %v8 although %v0 to %v6 are free. The largest 64-bit value, 18446744073709551615, would wrap
  // to 0 when increased, and the 23-digit number doesn't fit in 64 bits at all.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x", "%v0, %v1"},
      {"v0", "%v1, %v2"},
      {"v7", "%v8, %v9"},
      // Not how a fresh name is spelled, so no fresh name can equal it.
      {"v07", "%v0, %v1"},
      {"v", "%v0, %v1"},
      {"v1x", "%v0, %v1"},
      // Too large to count on from: fresh names fill the gaps below it.
      {"v4611686018427387904", "%v0, %v1"},
      {"v18446744073709551615", "%v0, %v1"},
      {"v99999999999999999999999", "%v0, %v1"},
  };
  for (const auto& [name, fresh] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fresh_results_after(name), fresh);
  }
}

}  // namespace
}  // namespace kavrel::testing
