// Source-preserving output of a hybrid document: the source byte for byte
// where nothing changed, changed operations and blocks printed again in
// generic form with the names the source gives their values and blocks,
// and the refusals with the document's state that causes them.

#include "printer/preserving/preserving_output.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "printer/document_print_support.hpp"
#include "printer/preserving_fixture.hpp"
#include "printer/preserving_support.hpp"

namespace kavrel::testing {
namespace {

using semantic::Document;

// One row of the table: `edit` changes a freshly built document, and the output is then compared
// with what `expected` returns. `expected` is a function so that its text is built while the case
// runs: preserved_text_with throws when its search text is not in the fixture exactly once, and a
// throw while CASES is being initialised would end the program before any test starts.
struct PreservingCase {
  std::string_view name;
  std::function<void(PreservedDocument&)> edit;
  // Affects only the parts printed again; untouched source keeps its line breaks even when this is
  // false.
  bool multiline;
  // The whole output, or "error: " and the error's text.
  std::function<std::string()> expected;
};

// The kinds of the parser's findings on `text`, one a line.
std::string finding_kinds(std::string_view text) {
  // The parser takes bytes, so the characters are viewed as such without a copy; `text` has to
  // outlive the call.
  const auto parsed = parser::ParsedFile::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  std::string kinds;
  for (const auto& diagnostic : parsed->syntax.diagnostics) {
    kinds += parser::debug_text(diagnostic.kind) + "\n";
  }
  // Lexer findings add a single "lexer" line however many there are, so an expectation without
  // that line also demands that there are none.
  return kinds + std::string(parsed->syntax.lexer_diagnostics.empty() ? "" : "lexer\n");
}

std::string source() { return std::string(PRESERVED_TEXT); }

// The prefix has to match the one preserved_text puts before a refusal.
std::string error(std::string_view text) { return "error: " + std::string(text); }

// Makes the document incomplete, as a lowering diagnostic does.
void make_incomplete(PreservedDocument& d) {
  (void)*d.document.push_diagnostic({"unresolved", {}, semantic::SemanticDiagnosticKind::Syntax});
}

// A complete document holding an unresolved operand: structurally invalid.
void make_invalid(PreservedDocument& d) {
  // The diagnostic is pushed first because the unresolved operand refers to it.
  const auto diagnostic = *d.document.push_diagnostic(
      {"unresolved", {}, semantic::SemanticDiagnosticKind::UnresolvedReference});
  set_operands(d.document, d.ret, {semantic::ValueReference::unresolved(diagnostic)});
  // Set last, since pushing a diagnostic is what makes a document incomplete. Left incomplete, the
  // document would be refused for that and not for the sentinel operand.
  d.document.semantically_complete = true;
}

// Marks the operation alone, so only its own range is replaced and the comment `// the sum` behind
// it survives.
void change_attribute(PreservedDocument& d) {
  set_attributes(
      d.document, d.add,
      {{"k", new_attribute(d.document, semantic::AttributeValue::Integer{"2 : i32"}, "2 : i32")}});
  d.document.dirty_operations.insert(d.add);
}

// Marks the block and not the operation, so everything from the label to the last operation is
// printed again.
void rewire_return(PreservedDocument& d) {
  set_operands(d.document, d.ret, {semantic::OperationResult{d.add, 0}});
  d.document.dirty_blocks.insert(d.next);
}

// The range replaced when `^next` is changed: from its label to the end of its last operation,
// with the comment after the label inside it. It has to match the fixture's text exactly, since
// preserved_text_with searches for it.
constexpr std::string_view NEXT_BLOCK = R"(^next(%x: i32):  // the loop
  "test.loop"(%x) ({
    "test.inner"(%x, %v0) : (i32, i32) -> ()
  }) : (i32) -> ()
  "test.ret"(%x) : (i32) -> ())";

// Besides the new operand `%v0`, two things differ from the source: the header gets the printer's
// spacing, `%x : i32`, and the comment is gone because it lay inside the replaced range.
constexpr std::string_view NEXT_BLOCK_REWIRED = R"(^next(%x : i32):
  "test.loop"(%x) ({
    "test.inner"(%x, %v0) : (i32, i32) -> ()
  }) : (i32) -> ()
  "test.ret"(%v0) : (i32) -> ())";

// The entry block has no label, so its range starts at its first operation. `// the sum` stands
// between two operations and is therefore lost when the block is printed again.
constexpr std::string_view ENTRY_OPERATIONS = R"(%a, %b:2 = "test.def"() : () -> (i32, i32, i32)
  %v0 = "test.add"(%a, %b#1) {k = 1 : i32} : (i32, i32) -> i32  // the sum
  "test.br"(%v0) [^next : (%a : i32)] : (i32) -> ())";

// Half-open byte range of the custom operation as the error text writes it. It runs up to the
// start of the next operation, so it includes the line break and indentation in between. Computing
// it from the fixture keeps it right when earlier text changes.
const std::string RANGE_OF_CUSTOM = [] {
  const std::size_t start = PRESERVED_TEXT.find("test.custom");
  const std::size_t end = PRESERVED_TEXT.find("\"test.end\"");
  return std::to_string(start) + ".." + std::to_string(end);
}();

// The cases also fix the order of the checks. A document that is not hybrid is refused even
// without a change; a hybrid one without changes returns its source even if incomplete or invalid;
// only with a change do completeness and validity matter.
const PreservingCase CASES[] = {
    {"no change", [](PreservedDocument&) {}, true, source},
    {"no change in an incomplete document", make_incomplete, true, source},
    {"no change in an invalid document", make_invalid, true, source},
    {"semantic retention",
     [](PreservedDocument& d) { d.document.retention = semantic::RetentionMode::Semantic; }, true,
     [] { return error("source-preserving output requires a hybrid document"); }},
    {"semantic retention with a change",
     [](PreservedDocument& d) {
       change_attribute(d);
       d.document.retention = semantic::RetentionMode::Semantic;
     },
     true, [] { return error("source-preserving output requires a hybrid document"); }},
    {"syntax retention",
     [](PreservedDocument& d) { d.document.retention = semantic::RetentionMode::Syntax; }, true,
     [] { return error("source-preserving output requires a hybrid document"); }},
    {"no retained source", [](PreservedDocument& d) { d.document.retained_source.reset(); }, true,
     [] { return error("source-preserving output requires a hybrid document"); }},
    {"one changed attribute re-renders its operation only, comments kept", change_attribute, true,
     [] { return preserved_text_with(R"({k = 1 : i32})", R"({k = 2 : i32})"); }},
    {"one changed attribute, compact", change_attribute, false,
     [] { return preserved_text_with(R"({k = 1 : i32})", R"({k = 2 : i32})"); }},
    {"a rewired operand re-renders its block under its label", rewire_return, true,
     [] { return preserved_text_with(NEXT_BLOCK, NEXT_BLOCK_REWIRED); }},
    {"a rewired operand, compact", rewire_return, false,
     [] {
       // Inside the replacement a single space stands where the multiline layout breaks the line.
       return preserved_text_with(
           NEXT_BLOCK,
           R"(^next(%x : i32): "test.loop"(%x) ({ "test.inner"(%x, %v0) : (i32, i32) -> () }) : (i32) -> () "test.ret"(%v0) : (i32) -> ())");
     }},
    {"a changed operation inside a changed block goes with the block",
     [](PreservedDocument& d) {
       // Both marked operations lie within `^next`, so the expected text is the same as for the
       // block alone: one replacement, not three overlapping ones.
       rewire_return(d);
       d.document.dirty_operations.insert(d.inner);
       d.document.dirty_operations.insert(d.ret);
     },
     true, [] { return preserved_text_with(NEXT_BLOCK, NEXT_BLOCK_REWIRED); }},
    {"a block nested in another block's operation is cut at its own range",
     [](PreservedDocument& d) {
       // Result 0 of test.def is `%a`, so `%v0` becomes `%a`. The enclosing `^next` is not marked
       // and keeps its text, including the comment after its label.
       set_operands(d.document, d.inner,
                    {semantic::BlockArgument{d.next, 0}, semantic::OperationResult{d.def, 0}});
       d.document.dirty_blocks.insert(d.loop_body);
     },
     true,
     [] { return preserved_text_with(R"("test.inner"(%x, %v0))", R"("test.inner"(%x, %a))"); }},
    {"an unlabelled block keeps the arguments its operation defines",
     [](PreservedDocument& d) { d.document.dirty_blocks.insert(d.fn_body); }, true, source},
    {"the entry block of a re-rendered operation gets a fresh label, its lines indented to match",
     [](PreservedDocument& d) {
       // Printing test.fn itself again, in generic form, needs a block header to define `%arg0`,
       // which the source never declares. The string's spelling includes its quotes.
       set_attributes(d.document, d.fn,
                      {{"sym", new_attribute(d.document, semantic::AttributeValue::String{"\"f\""},
                                             "\"f\"")}});
       d.document.dirty_operations.insert(d.fn);
     },
     true,
     [] {
       // The fresh label is not `^bb0`, which the source uses.
       return preserved_text_with(R"("test.fn"() ({
    "test.use"(%arg0) : (i32) -> ()
  }) : () -> ())",
                                  R"("test.fn"() ({
    ^bb1(%arg0 : i32):
      "test.use"(%arg0) : (i32) -> ()
  }) {sym = "f"} : () -> ())");
     }},
    {"a result no group names gets a fresh name",
     [](PreservedDocument& d) {
       // set_results also updates the function type, which is why the signature becomes `() ->
       // i32`.
       set_results(d.document, d.tail, {d.i32});
       d.document.dirty_operations.insert(d.tail);
     },
     true,
     [] {
       // `%v0` is the source's.
       return preserved_text_with(R"("test.tail"() : () -> ())",
                                  R"(%v1 = "test.tail"() : () -> i32)");
     }},
    {"an unlabelled block of several operations, each line at the block's column",
     [](PreservedDocument& d) { d.document.dirty_blocks.insert(d.entry); }, true,
     [] {
       return preserved_text_with(ENTRY_OPERATIONS,
                                  R"(%a, %b:2 = "test.def"() : () -> (i32, i32, i32)
  %v0 = "test.add"(%a, %b#1) {k = 1 : i32} : (i32, i32) -> i32
  "test.br"(%v0) [^next : (%a : i32)] : (i32) -> ())");
     }},
    {"an unlabelled block of several operations, compact",
     [](PreservedDocument& d) { d.document.dirty_blocks.insert(d.entry); }, false,
     [] {
       return preserved_text_with(
           ENTRY_OPERATIONS,
           R"(%a, %b:2 = "test.def"() : () -> (i32, i32, i32) %v0 = "test.add"(%a, %b#1) {k = 1 : i32} : (i32, i32) -> i32 "test.br"(%v0) [^next : (%a : i32)] : (i32) -> ())");
     }},
    {"two changes apart",
     [](PreservedDocument& d) {
       change_attribute(d);
       set_results(d.document, d.tail, {d.i32, d.i32});
       d.document.dirty_operations.insert(d.tail);
     },
     true,
     [] {
       const std::string changed = preserved_text_with(R"({k = 1 : i32})", R"({k = 2 : i32})");
       // preserved_text_with starts from the unchanged fixture, so the second replacement is made
       // by hand on the result of the first.
       const std::string from = R"("test.tail"() : () -> ())";
       return std::string(changed).replace(changed.find(from), from.size(),
                                           R"(%v1, %v2 = "test.tail"() : () -> (i32, i32))");
     }},
    {"a changed block without operations",
     [](PreservedDocument& d) { d.document.dirty_blocks.insert(d.empty); }, true,
     [] { return error("dirty semantic syntax has no retained source range"); }},
    {"incomplete and changed",
     [](PreservedDocument& d) {
       change_attribute(d);
       make_incomplete(d);
     },
     true, [] { return error("cannot regenerate an incomplete semantic document"); }},
    {"invalid and changed",
     [](PreservedDocument& d) {
       // The sentinel sits on test.ret while the change is on test.add: validity is judged for the
       // whole document, not just the changed operation.
       make_invalid(d);
       change_attribute(d);
     },
     true,
     [] {
       return error(
           "cannot preserve invalid document: invalid semantic document: an invalid sentinel "
           "appears in a complete document");
     }},
    {"not hybrid, incomplete and changed",
     [](PreservedDocument& d) {
       change_attribute(d);
       make_incomplete(d);
       d.document.retention = semantic::RetentionMode::Semantic;
     },
     true, [] { return error("source-preserving output requires a hybrid document"); }},
    {"a changed unknown custom operation",
     [](PreservedDocument& d) { d.document.dirty_operations.insert(d.custom); }, true,
     [] {
       return error("dirty replacement at " + RANGE_OF_CUSTOM + " contains unknown custom syntax");
     }},
    {"a changed block holding an unknown custom operation",
     [](PreservedDocument& d) { d.document.dirty_blocks.insert(d.bb0); }, true,
     [] {
       // The range named is that of the custom operation, not of the whole changed block.
       return error("dirty replacement at " + RANGE_OF_CUSTOM + " contains unknown custom syntax");
     }},
    {"an outdated operation handle",
     [](PreservedDocument& d) {
       // Same index as test.add with a newer generation, so a lookup by index alone would wrongly
       // find the operation.
       semantic::OperationId outdated = d.add;
       ++outdated.generation;
       d.document.dirty_operations.insert(outdated);
     },
     true, [] { return error("dirty semantic syntax has no retained source range"); }},
    {"another document's block",
     [](PreservedDocument& d) {
       // Index and generation still fit `^next`; only the owner differs.
       semantic::BlockId foreign = d.next;
       foreign.owner = DocumentBuilder().document().identity_value;
       d.document.dirty_blocks.insert(foreign);
     },
     true, [] { return error("dirty semantic syntax has no retained source range"); }},
};

TEST(PreservingOutputTest, Cases) {
  for (const PreservingCase& c : CASES) {
    SCOPED_TRACE(c.name);
    // Each case gets its own document, because edits change it in place.
    PreservedDocument d = preserved_document();
    c.edit(d);
    const std::string expected = c.expected();
    const std::string output = preserved_text(d.document, c.multiline);
    EXPECT_EQ(output, expected);
    // Refusals are not source text, so only real output is parsed again.
    if (!output.starts_with("error: ")) {
      // The unknown custom operation is the one thing the parser reports.
      EXPECT_EQ(finding_kinds(output), "UnknownCustomOperation\n") << output;
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
