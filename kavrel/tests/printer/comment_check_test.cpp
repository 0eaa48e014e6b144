// The comments of the text that source-preserving output writes anew: an
// operation marked changed is written with every comment of its cuts kept
// (those between its own text and the regions it keeps), or the output is
// refused, naming the operation and its line. A block marked changed by
// hand is written anew whole, its comments with it.

#include "printer/preserving/comment_check.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/preserving/preserving_plan.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/line_comments.hpp"
#include "support/lowered_text.hpp"
#include "support/parsed_input.hpp"
#include "support/preset_registries.hpp"

namespace kavrel::testing {
namespace {

using Kind = printer::PreservingReplacement::Kind;
using semantic::Document;
using semantic::RetentionMode;

// Built once, on first use, and shared by each lowering in these tests, so a marked document and
// the reread of its output are read under the same operation forms. The `t.` operations belong to
// none of the three presets and stand in generic form in the texts.
const dialect::DialectRegistry& loops() {
  static const dialect::DialectRegistry registry = presets_registry({"func", "arith", "scf"});
  return registry;
}

Document lowered(std::string_view text, RetentionMode retention) {
  return lower_text(text, retention, loops());
}

// Returns the first match in the order of `live_operations()`, so a name that occurs twice gives
// just one of its operations. A name that is not there throws, which stops the test instead of
// letting it mark a wrong operation.
semantic::OperationId named(const Document& document, std::string_view name) {
  for (const semantic::OperationId& id : document.live_operations()) {
    if (document.operation_name(id) == name) {
      return id;
    }
  }
  throw std::runtime_error("no such operation: " + std::string(name));
}

// A case takes one of two paths: a non-empty `refused` expects the error and `written` is then not
// looked at; otherwise the output must equal `text` with the replacements made. With both empty
// the output must equal the source byte for byte, although the operation is marked.
struct Case {
  std::string_view name;
  std::string_view text;
  // The operation marked as changed in its own text.
  std::string_view operation;
  // The output with each (old, new) made; none when it is refused.
  std::vector<std::pair<std::string_view, std::string_view>> written = {};
  std::string_view refused = {};
};

const Case CASES[] = {
    {.name = "after a generic form's last region",
     .text = R"("t.op"() ({
  "t.in"() : () -> ()
} // after the region
) {a = 1 : i32} : () -> ()
)",
     .operation = "t.op",
     // Its text written anew spells its attribute as the source does.
     .written = {}},
    {.name = "before a custom form's first region and after its last",
     .text = R"(func.func @f(%x: i32, %c: i1) -> i32 {
  %r = scf.if %c -> (i32) // before
  {
    scf.yield %x : i32
  } else {
    scf.yield %x : i32
  } // after
  return %r : i32
}
)",
     .operation = "scf.if",
     .written = {{"scf.if %c -> (i32) // before", "\"scf.if\"(%c) ( // before"},
                 {"} else {", "}, {"},
                 {"} // after", "}) : (i1) -> i32 // after"}}},
    {.name = "between a region's `}` and the rest of a custom form",
     .text = R"(func.func @f(%x: i32) -> i32 {
  %r = scf.execute_region -> i32 {
    scf.yield %x : i32
  } // after the region
  {a = 1 : i32}
  return %r : i32
}
)",
     .operation = "scf.execute_region",
     .written = {{"scf.execute_region -> i32 {", "\"scf.execute_region\"() ({"},
                 {"  {a = 1 : i32}", "  ) {a = 1 : i32} : () -> i32"}}},
    {.name = "between a generic form's operands",
     .text = R"(func.func @f(%x: i32) {
  "t.use"(%x, // the first
          %x) : (i32, i32) -> ()
  return
}
)",
     .operation = "t.use",
     .refused = "cannot preserve `t.use` at line 2: its new text would drop the comments written "
                "in it"},
    {.name = "in a generic form's text before its regions",
     .text = R"("t.op"() // before the regions
    ({
  "t.in"() : () -> ()
}) : () -> ()
)",
     .operation = "t.op",
     .refused = "cannot preserve `t.op` at line 1: its new text would drop the comments written "
                "in it"},
    {.name = "in a custom form's header",
     .text = R"(func.func @f(%x: i32, %c: i1) -> i32 {
  %r = scf.if %c // the condition
      -> (i32) {
    scf.yield %x : i32
  } else {
    scf.yield %x : i32
  }
  return %r : i32
}
)",
     .operation = "scf.if",
     .refused = "cannot preserve `scf.if` at line 2: its new text would drop the comments written "
                "in it"},
    {.name = "in a function's header written anew",
     .text = R"(func.func @f(%x: i32, // the argument
             %y: i32) {
  return
}
)",
     .operation = "func.func",
     .refused = "cannot preserve `func.func` at line 1: its new text would drop the comments "
                "written in it"},
    {.name = "after an operation, outside its text",
     .text = R"(func.func @f(%x: i32) {
  "t.use"(%x) : (i32) -> () // after
  // below
  return
}
)",
     .operation = "t.use"},
};

// Replacements are made in order, each at the first match in the text as edited so far, so an old
// text must still be found after the earlier edits and must not occur sooner than the place meant.
std::string made(const Case& c) {
  std::string text(c.text);
  for (const auto& [old_text, new_text] : c.written) {
    const std::size_t at = text.find(old_text);
    EXPECT_NE(at, std::string::npos) << old_text;
    text.replace(at, old_text.size(), new_text);
  }
  return text;
}

TEST(CommentCheckTest, TextWrittenAnewKeepsItsCommentsOrIsRefused) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Document document = lowered(c.text, RetentionMode::Hybrid);
    // The operation is only marked, its content stays as it was. Any difference in the output thus
    // comes from writing it anew, and the reread below can be compared with this same document.
    document.dirty_operations.insert(named(document, c.operation));
    // Both layouts are held to one expected text, so a case must not contain anything that the
    // layout choice would change.
    for (const bool multiline : {true, false}) {
      const auto output = printer::preserving_bytes(document, multiline);
      if (!c.refused.empty()) {
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().kind(), printer::PreserveError::Kind::DroppedComments);
        EXPECT_EQ(printer::to_string(output.error()), c.refused);
        continue;
      }
      ASSERT_TRUE(output) << printer::to_string(output.error());
      const std::string text(output->begin(), output->end());
      EXPECT_EQ(text, made(c));
      // Checked apart from the exact text, so that a table entry whose own replacement loses a
      // comment does not pass.
      EXPECT_EQ(line_comment_texts(text), line_comment_texts(c.text));
      EXPECT_TRUE(
          printer::compare::structurally_eq(document, lowered(text, RetentionMode::Semantic)));
    }
  }
}

// The trivia an opening keeps lie between its last word and its `{`, those
// a closing keeps between its `}` and its next word; only where they hold
// a comment.
TEST(CommentCheckTest, KeptTriviaAreThoseThatHoldAComment) {
  // Two `scf.if` of the same build, the first with a comment in both gaps and the second with
  // plain blanks there. The searches below take the first match, so the anchors `%r = `, `} // d`,
  // `%s = ` and `} {a` must stay distinct.
  constexpr std::string_view TEXT = R"(func.func @f(%x: i32, %c: i1) -> i32 {
  %r = scf.if %c -> (i32) // c
  {
    scf.yield %x : i32
  } else {
    scf.yield %x : i32
  } // d
  {a = 1 : i32}
  %s = scf.if %c -> (i32) {
    scf.yield %x : i32
  } else {
    scf.yield %x : i32
  } {a = 1 : i32}
  return %r : i32
}
)";
  const Document document = lowered(TEXT, RetentionMode::Hybrid);
  // One id serves all the probes, also those whose range lies in the other `scf.if`; the calls
  // differ only in range and kind.
  const semantic::OperationId op = named(document, "scf.if");
  // The range runs from the start of `from` to just past the first `to` found after it, with the
  // end exclusive. For `%r = ` and `{` it ends behind the brace on the line below `// c`. An empty
  // result becomes "none".
  const auto kept = [&](std::string_view from, std::string_view to, Kind kind) {
    const auto start = static_cast<std::uint32_t>(TEXT.find(from));
    const auto end = static_cast<std::uint32_t>(TEXT.find(to, start) + to.size());
    const auto trivia = printer::kept_trivia(document, {kind, start, end, op, 0, false});
    return trivia ? std::string(TEXT.substr(trivia->start, trivia->length())) : "none";
  };
  // The kept piece takes in the white space on both sides of the comment: the blank after `(i32)`,
  // the line break and the two blanks before the brace.
  EXPECT_EQ(kept("%r = ", "{", Kind::OpeningHead), " // c\n  ");
  EXPECT_EQ(kept("} // d", "{a = 1 : i32}", Kind::ClosingTail), " // d\n  ");
  EXPECT_EQ(kept("%s = ", "{", Kind::OpeningHead), "none");
  EXPECT_EQ(kept("} {a", "{a = 1 : i32}", Kind::ClosingTail), "none");
  // The same range as in the first probe, so here the kind alone makes the difference.
  EXPECT_EQ(kept("%r = ", "{", Kind::Operation), "none");
}

// No edit marks a block; one marked by hand is written anew whole.
TEST(CommentCheckTest, ABlockMarkedByHandIsWrittenWhole) {
  constexpr std::string_view TEXT = R"(func.func @f(%x: i32) {
  "t.use"(%x) : (i32) -> ()
  // between
  "t.use"(%x) : (i32) -> ()
  return
}
)";
  Document document = lowered(TEXT, RetentionMode::Hybrid);
  // Both `t.use` stand in the function's entry block, so it does not matter which of them the
  // lookup returns. No operation is marked.
  document.dirty_blocks.insert(*document.operation(named(document, "t.use"))->parent);
  const auto output = printer::preserving_bytes(document, true);
  ASSERT_TRUE(output) << printer::to_string(output.error());
  // Unlike a marked operation, a marked block is not refused for the comment between its
  // operations: the output succeeds without it.
  EXPECT_EQ(std::string(output->begin(), output->end()).find("// between"), std::string::npos);
}

}  // namespace
}  // namespace kavrel::testing
