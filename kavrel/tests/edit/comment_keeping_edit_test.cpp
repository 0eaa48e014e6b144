// Edits that write an operation's own text anew (a property set or
// removed, result types replaced, the users of a retyped result) on texts
// with comments at every place of a function's header, in a generic
// form's dictionary and between its operands: the source-preserving output
// cuts only the parts that change (a function's `@name`, visibility or
// signature, a generic form's property dictionary) and keeps every comment
// line of the source, reading back into the edited document under hybrid
// and semantic retention; or, where a comment stands in text it would write
// anew, it is refused, naming the operation and its line, and no file is
// written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "edit_fixture.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "support/line_comments.hpp"
#include "support/preset_registries.hpp"
#include "support/temp_directory.hpp"

namespace kavrel::testing {
namespace {

using semantic::edit::DocumentEditor;
using Kind = printer::PreservingReplacement::Kind;

// Built once, on first use, and kept for the whole run, so lowering, editing and reading back
// share one registry and the reference stays good. The t.* operations of the texts belong to none
// of its three dialects.
const dialect::DialectRegistry& registry() {
  static const dialect::DialectRegistry loops = presets_registry({"func", "arith", "scf"});
  return loops;
}

constexpr std::string_view FUNCTIONS = R"(// Functions.
func.func @f(%a: i32, // first
             %b: i32) -> i32 // the result
    attributes {
  // note
  x.y = 1 : i32} // before the body
{
  return %a : i32
}
func.func private @decl(i32, // only one
                        i64) -> i32
func.func private @pair(i32) -> (i32, // the first result
                                 i64)
func.func private @split(i32)
    // before the results
    -> i32
module @m // its name
{
}
)";

// Comments between the parts of headers.
constexpr std::string_view HEADERS = R"(func.func // the visibility goes here
    @g(%a: i32) -> i32 {
  return %a : i32
}
func.func private // after the word
    @h(%a: i32 {x.k = 1 : i32}, // first
       %b: i32) -> i32 {
  return %a : i32
}
module // no name yet
{
}
)";

constexpr std::string_view GENERIC = R"("t.op"() ({
  %p = "t.def"() : () -> !kavrel.unparsed<>
  %w = "t.def"() : () -> i64
  "t.attrs"(%w) {
    // the value
    v = 1 : i32} : (i64) -> ()
  "t.pair"(%w, // between the operands
           %w) : (i64, i64) -> i64
  "t.take"(%p, // the placeholder
           %w) : (!kavrel.unparsed<>, i64) -> ()
} // after the region
) : () -> ()
)";

// A property dictionary with comments before it, between its entries and
// inside it.
constexpr std::string_view PROPERTIES = R"(%w = "t.def"() : () -> i64
"t.props"(%w) // between the operands and the properties
    <{
  // about a
  a = 1 : i32, // after a
  b = 2 : i32}> {v = 1 : i32} : (i64) -> ()
"t.lone"(%w) <{
  a = 1 : i32 // inside
}> : (i64) -> ()
)";

using Edit = std::function<bool(const Document&, DocumentEditor&)>;

// Returns an edit to be run later, once a document and its editor exist. The operation is looked
// up in the document and not in the editor's changed state, so nth counts positions in the text as
// written, even after earlier edits of the same case. The lambda copies the name and the spelling
// but holds `operation` as a view, which is fine for the string literals passed in the table.
Edit set_property(std::string_view operation, std::size_t nth, std::string name,
                  std::string spelling) {
  return [=](const Document& d, DocumentEditor& e) {
    return e.set_property(operations_named(d, operation).at(nth), attribute_spec(name, spelling))
        .has_value();
  };
}

// Several cases use this for names that a function's header writes itself, such as sym_name or
// sym_visibility, and expect the same kind of cut as when the property is set.
Edit set_attribute(std::string_view operation, std::size_t nth, std::string name,
                   std::string spelling) {
  return [=](const Document& d, DocumentEditor& e) {
    return e.set_attribute(operations_named(d, operation).at(nth), attribute_spec(name, spelling))
        .has_value();
  };
}

// As with the setters, a refused command comes back as false, which stops the test at the edit and
// not later at a confusing difference in the output.
Edit remove_property(std::string_view operation, std::size_t nth, std::string name) {
  return [=](const Document& d, DocumentEditor& e) {
    return e.remove_property(operations_named(d, operation).at(nth), name).has_value();
  };
}

// The operation's results given the type `spelling`.
Edit retype(std::string_view operation, std::size_t nth, std::string spelling) {
  // The list holds exactly one type, so this suits operations with a single result, such as t.def
  // and t.pair.
  return [=](const Document& d, DocumentEditor& e) {
    return e.replace_result_types(operations_named(d, operation).at(nth), {type_spec(spelling)})
        .has_value();
  };
}

// A case ends in one of two ways. With `refused` set, the message alone is compared, and `cuts`
// and `by_hand` are not looked at. Otherwise both are checked, and leaving them empty is a claim
// of its own: the plan must have no cut and the output must equal the text byte for byte.
struct Case {
  std::string_view name;
  std::string_view text;
  // Run in order within one transaction, so a later edit may undo an earlier one: setting `a` of
  // t.lone to 5 and back to 1 must leave no cut.
  std::vector<Edit> edits;
  // The kind of each cut of the plan and the text it covers.
  std::vector<std::pair<Kind, std::string_view>> cuts = {};
  // The output: the text with each (old, new) made by hand.
  std::vector<std::pair<std::string_view, std::string_view>> by_hand = {};
  // The error of a refused output; empty where it is written.
  std::string_view refused = {};
};

// A cut need not match the words that change. Where a part is missing, the cut covers the token
// before it: adding a visibility to @f cuts `func.func` and writes `func.func private`. Where a
// part goes away, the cut takes one space along, as in "private " or " @m". A new attribute can
// share the cut of the part before it, so `@m` alone becomes `@n attributes {t.zz = "z"}`. Values
// written anew are compact, `2:i32`, while untouched entries keep the source's `2 : i32`.
const Case CASES[] = {
    {.name = "a function's name",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 0, "sym_name", "\"renamed\"")},
     .cuts = {{Kind::SymbolName, "@f"}},
     .by_hand = {{"@f(", "@renamed("}}},
    {.name = "a function's name as an attribute",
     .text = FUNCTIONS,
     .edits = {set_attribute("func.func", 0, "sym_name", "\"renamed\"")},
     .cuts = {{Kind::SymbolName, "@f"}},
     .by_hand = {{"@f(", "@renamed("}}},
    {.name = "a function's type set to its own",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 0, "function_type", "(i32, i32) -> i32")}},
    {.name = "a declaration's name and type set to their own",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 1, "function_type", "(i32, i64) -> i32"),
               set_property("func.func", 1, "sym_name", "\"decl\"")}},
    {.name = "a declaration's results",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 1, "function_type", "(i32, i64) -> (i64, i64)")},
     .cuts = {{Kind::Signature, "-> i32"}},
     .by_hand = {{"i64) -> i32", "i64) -> (i64, i64)"}}},
    {.name = "results after a comment",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 3, "function_type", "(i32) -> (i64, i1)")},
     .cuts = {{Kind::Signature, "-> i32"}},
     .by_hand = {{"    -> i32\n", "    -> (i64, i1)\n"}}},
    {.name = "a function's type set to its own as an attribute",
     .text = FUNCTIONS,
     .edits = {set_attribute("func.func", 0, "function_type", "(i32, i32) -> i32"),
               set_attribute("func.func", 1, "function_type", "(i32, i64) -> i32"),
               set_attribute("func.func", 3, "function_type", "(i32) -> i32")},
     // A set to the value held changes nothing: no cut, the text as written.
     .cuts = {}},
    {.name = "a declaration's inputs as an attribute",
     .text = FUNCTIONS,
     .edits = {set_attribute("func.func", 3, "function_type", "(i64) -> i32")},
     .refused = "cannot preserve `func.func` at line 14: its new text would drop the comments "
                "written in it"},
    {.name = "a function's visibility",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 0, "sym_visibility", "\"private\"")},
     .cuts = {{Kind::Visibility, "func.func"}},
     .by_hand = {{"func.func @f(", "func.func private @f("}}},
    {.name = "a declaration's visibility, with its name",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 1, "sym_visibility", "\"nested\""),
               set_property("func.func", 1, "sym_name", "\"inner\"")},
     .cuts = {{Kind::Visibility, "private"}, {Kind::SymbolName, "@decl"}},
     .by_hand = {{"private @decl(", "nested @inner("}}},
    {.name = "a module's name",
     .text = FUNCTIONS,
     .edits = {set_property("builtin.module", 0, "sym_name", "\"n\"")},
     .cuts = {{Kind::SymbolName, "@m"}},
     .by_hand = {{"module @m", "module @n"}}},
    {.name = "a name and an attribute of the function's dictionary",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 0, "sym_name", "\"renamed\""),
               set_attribute("func.func", 0, "x.y", "2 : i32")},
     .cuts = {{Kind::SymbolName, "@f"},
              {Kind::AttributeDictionary, "{\n  // note\n  x.y = 1 : i32}"}},
     .by_hand = {{"@f(", "@renamed("}, {"x.y = 1 : i32}", "x.y = 2:i32}"}}},
    {.name = "a visibility after the name, a comment after it",
     .text = HEADERS,
     .edits = {set_property("func.func", 0, "sym_visibility", "\"private\"")},
     .cuts = {{Kind::Visibility, "func.func"}},
     .by_hand = {{"func.func // the", "func.func private // the"}}},
    {.name = "a visibility removed before a comment",
     .text = HEADERS,
     .edits = {remove_property("func.func", 1, "sym_visibility")},
     .cuts = {{Kind::Visibility, "private "}},
     .by_hand = {{"func.func private // after", "func.func // after"}}},
    {.name = "a visibility replaced before a comment, as an attribute",
     .text = HEADERS,
     .edits = {set_attribute("func.func", 1, "sym_visibility", "\"public\"")},
     .cuts = {{Kind::Visibility, "private"}},
     .by_hand = {{"func.func private // after", "func.func public // after"}}},
    {.name = "argument attributes set to their own among comments",
     .text = HEADERS,
     .edits = {set_property("func.func", 1, "arg_attrs", "[{x.k = 1 : i32}, {}]")}},
    {.name = "a module's name where it writes none",
     .text = HEADERS,
     .edits = {set_property("builtin.module", 0, "sym_name", "\"n\"")},
     .cuts = {{Kind::SymbolName, "module"}},
     .by_hand = {{"module // no", "module @n // no"}}},
    {.name = "a module's name removed",
     .text = FUNCTIONS,
     .edits = {remove_property("builtin.module", 0, "sym_name")},
     .cuts = {{Kind::SymbolName, " @m"}},
     .by_hand = {{"module @m //", "module //"}}},
    {.name = "a module's name and a new attribute",
     .text = FUNCTIONS,
     .edits = {set_property("builtin.module", 0, "sym_name", "\"n\""),
               set_attribute("builtin.module", 0, "t.zz", "\"z\"")},
     .cuts = {{Kind::SymbolName, "@m"}},
     .by_hand = {{"module @m //", "module @n attributes {t.zz = \"z\"} //"}}},
    {.name = "a declaration's results and a new attribute",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 1, "function_type", "(i32, i64) -> (i64, i64)"),
               set_attribute("func.func", 1, "t.zz", "\"z\"")},
     .cuts = {{Kind::Signature, "-> i32"}},
     .by_hand = {{"i64) -> i32", "i64) -> (i64, i64) attributes {t.zz = \"z\"}"}}},
    {.name = "a property of a generic form",
     .text = GENERIC,
     .edits = {set_property("t.attrs", 0, "p", "7 : i32")},
     .cuts = {{Kind::PropertyDictionary, ")"}},
     .by_hand = {{"\"t.attrs\"(%w) {", "\"t.attrs\"(%w) <{p = 7:i32}> {"}}},
    {.name = "a property set between comments of a generic form's property dictionary",
     .text = PROPERTIES,
     .edits = {set_property("t.props", 0, "a", "7 : i32")},
     .cuts = {{Kind::PropertyDictionary,
               "{\n  // about a\n  a = 1 : i32, // after a\n  b = 2 : i32}"}},
     .by_hand = {{"a = 1 : i32, // after a", "a = 7:i32, // after a"}}},
    {.name = "a property removed after a comment of a generic form's property dictionary",
     .text = PROPERTIES,
     .edits = {remove_property("t.props", 0, "b")},
     .cuts = {{Kind::PropertyDictionary,
               "{\n  // about a\n  a = 1 : i32, // after a\n  b = 2 : i32}"}},
     .by_hand = {{"a = 1 : i32, // after a\n  b = 2 : i32}>", "a = 1 : i32 // after a\n  }>"}}},
    {.name = "a property added to a generic form's property dictionary and an attribute set",
     .text = PROPERTIES,
     .edits = {set_property("t.props", 0, "c", "3 : i32"),
               set_attribute("t.props", 0, "v", "2 : i32")},
     .cuts = {{Kind::PropertyDictionary,
               "{\n  // about a\n  a = 1 : i32, // after a\n  b = 2 : i32}"},
              {Kind::AttributeDictionary, "{v = 1 : i32}"}},
     .by_hand = {{"b = 2 : i32}> {v = 1 : i32}", "b = 2 : i32, c = 3:i32}> {v = 2:i32}"}}},
    // Emptied, a dictionary that holds comments stays, with them, and the
    // operation writes an empty one.
    {.name = "every property removed of a generic form's property dictionary",
     .text = PROPERTIES,
     .edits = {remove_property("t.props", 0, "a"), remove_property("t.props", 0, "b")},
     .cuts = {{Kind::PropertyDictionary,
               "{\n  // about a\n  a = 1 : i32, // after a\n  b = 2 : i32}"}},
     .by_hand = {{"a = 1 : i32, // after a\n  b = 2 : i32}>", "// after a\n  }>"}}},
    {.name = "a property set to its value and back of a generic form",
     .text = PROPERTIES,
     .edits = {set_property("t.lone", 0, "a", "5 : i32"),
               set_property("t.lone", 0, "a", "1 : i32")}},
    {.name = "a generic form's property dictionary emptied where a comment stands in it",
     .text = PROPERTIES,
     .edits = {remove_property("t.lone", 0, "a")},
     .cuts = {{Kind::PropertyDictionary, "{\n  a = 1 : i32 // inside\n}"}},
     .by_hand = {{"  a = 1 : i32 // inside\n}>", "  // inside\n}>"}}},
    {.name = "a property the function's header does not write",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 0, "p", "7 : i32")},
     .refused = "cannot preserve `func.func` at line 2: its new text would drop the comments "
                "written in it"},
    {.name = "results a comment stands between",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 2, "function_type", "(i32) -> (i64, i32)")},
     .refused = "cannot preserve `func.func` at line 12: its new text would drop the comments "
                "written in it"},
    {.name = "a declaration's inputs a comment stands between",
     .text = FUNCTIONS,
     .edits = {set_property("func.func", 1, "function_type", "(i64) -> i32")},
     .refused = "cannot preserve `func.func` at line 10: its new text would drop the comments "
                "written in it"},
    {.name = "a result of another type",
     .text = GENERIC,
     .edits = {retype("t.pair", 0, "i32")},
     .refused = "cannot preserve `t.pair` at line 7: its new text would drop the comments "
                "written in it"},
    {.name = "the users of a retyped result",
     .text = GENERIC,
     .edits = {retype("t.def", 0, "i32")},
     .refused = "cannot preserve `t.take` at line 9: its new text would drop the comments "
                "written in it"},
};

// Builds the expected output without the printer, by replacing each old text in turn. Every search
// runs on the result of the replacements before it, so a later pair has to match the text as
// already changed.
std::string by_hand(const Case& c) {
  std::string text(c.text);
  for (const auto& [old_text, new_text] : c.by_hand) {
    const std::size_t at = text.find(old_text);
    EXPECT_NE(at, std::string::npos) << old_text;
    // Each old text must occur once, or the first match could be the wrong place. That is why the
    // pairs carry some context: `private @` stands three times in FUNCTIONS, `private @decl(`
    // once. Searching from at + 1 also finds a second match that overlaps the first.
    EXPECT_EQ(text.find(old_text, at + 1), std::string::npos) << old_text;
    text.replace(at, old_text.size(), new_text);
  }
  return text;
}

// Opened as binary so that no line ending is translated and the comparison is of exact bytes. A
// file that can't be opened reads as an empty string, which still differs from the "kept\n"
// expected by the caller.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Checks a refusal on both ways out, as bytes and as a file. The layout flag must make no
// difference to the error, whose whole message is compared, with the operation's name and line.
void check_refused(const Case& c, const Document& document) {
  for (const bool multiline : {true, false}) {
    const auto output = printer::preserving_bytes(document, multiline);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().kind(), printer::PreserveError::Kind::DroppedComments);
    EXPECT_EQ(printer::to_string(output.error()), c.refused);
  }
  // Two targets are tried because a refused write could do harm in two ways: by truncating a file
  // that exists, or by creating one that did not. The old content covers the first; the directory
  // listing covers the second, and would also show a leftover temporary file.
  TempDirectory directory;
  const std::filesystem::path kept = directory.write("kept.mlir", "kept\n");
  EXPECT_FALSE(printer::write_preserving_to_file(document, kept, true));
  EXPECT_FALSE(printer::write_preserving_to_file(document, directory.path() / "new.mlir", true));
  EXPECT_EQ(read_file(kept), "kept\n");
  EXPECT_EQ(directory.listing(), std::vector<std::string>{"kept.mlir"});
}

TEST(CommentKeepingEditTest, EveryCommentStaysOrTheOutputIsRefused) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    // Source-preserving output is asked of a document lowered with hybrid retention; semantic
    // retention comes in only further down, when the output is read back.
    Document document = lower_text(c.text, RetentionMode::Hybrid, registry());
    DocumentEditor editor = open_editor(document, registry());
    for (const Edit& edit : c.edits) {
      ASSERT_TRUE(edit(document, editor));
    }
    // Comparing the text, not just the success, makes a failed commit print its error. Cases with
    // `refused` set pass here too: their edits are valid and change the document, and only the
    // output is refused afterwards.
    ASSERT_EQ(error_text(std::move(editor).commit()), "<success>");
    if (!c.refused.empty()) {
      check_refused(c, document);
      continue;
    }
    const auto plan = printer::preserving_plan(document, true);
    ASSERT_TRUE(plan) << printer::to_string(plan.error());
    std::vector<std::pair<Kind, std::string_view>> cuts;
    for (const printer::PreservingReplacement& cut : *plan) {
      // A cut's offsets are half-open and count bytes of the source text. In FUNCTIONS the opening
      // comment and its newline take 14 bytes and "func.func " 10 more, so the cut of `@f` runs
      // from 24 to 26. The views point into the case's literal and so outlive the plan.
      cuts.emplace_back(cut.kind, c.text.substr(cut.start, cut.end - cut.start));
    }
    // The comparison includes the order: cuts are listed as they follow each other in the text, so
    // the visibility of @decl comes before its name.
    EXPECT_EQ(cuts, c.cuts);
    const std::string expected = by_hand(c);
    // The flag must not show in the result: with either value the output has to be the same bytes
    // as the text made by hand.
    for (const bool multiline : {true, false}) {
      const auto output = printer::preserving_bytes(document, multiline);
      ASSERT_TRUE(output) << printer::to_string(output.error());
      const std::string text(output->begin(), output->end());
      EXPECT_EQ(text, expected);
      // The output already equals the text made by hand, so this also guards the table: a
      // `by_hand` pair that loses a comment line fails here.
      EXPECT_EQ(line_comment_texts(text), line_comment_texts(c.text));
      // Guards the meaning of the text: it must read back as the edited document in both modes. An
      // emptied `<{ }>` that still holds comments, for example, has to count as having no
      // properties.
      for (const RetentionMode retention : {RetentionMode::Hybrid, RetentionMode::Semantic}) {
        EXPECT_TRUE(
            printer::compare::structurally_eq(document, lower_text(text, retention, registry())))
            << text;
      }
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
