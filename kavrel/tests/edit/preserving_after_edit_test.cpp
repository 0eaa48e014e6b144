// Source-preserving output of documents changed by the editor: the plan
// cuts out exactly the text that must change (the names of the values an
// operation now reads, the edited operations, the users of a retyped
// result, the piece of an operation around the regions it holds, the text
// that defines a name the source does not write), and
// the output lowers again into a document structurally equal to the edited
// one.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "edit_fixture.hpp"
#include "parser/parsed_file.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"

namespace kavrel::testing {
namespace {

using semantic::BlockArgument;
using semantic::OperationResult;
using semantic::edit::DocumentEditor;
using Kind = printer::PreservingReplacement::Kind;

constexpr std::string_view NESTED = R"("t.module"() ({
^bb0(%x: i32, %y: i32):
  %s = "t.add"(%x, %y) : (i32, i32) -> i32
  // keep: t is s + s
  %t = "t.add"(%s, %s) : (i32, i32) -> i32  // doubled
  "t.outer"(%s) ({
    // depth two
    "t.mid"() ({
      "t.use"(%s, %t) : (i32, i32) -> ()  // depth three
    }) : () -> ()
  }) {k = 1 : i32} : (i32) -> ()
  "t.anonymous"() ({
    "t.use"(%x, %y) : (i32, i32) -> ()
  }) : () -> i32
  "t.last"(%t) : (i32) -> ()
  %p = "t.def"() : () -> !kavrel.unparsed<>
  %w = "t.def"() : () -> i64
  "t.take"(%p) : (!kavrel.unparsed<>) -> ()
  "t.take"(%w) : (i64) -> ()
  "t.take"(%w, %p) : (i64, !kavrel.unparsed<>) -> ()
}) : () -> ()
)";

semantic::ValueId argument(const Document& d, std::uint32_t position) {
  return BlockArgument{*d.operation(operation_named(d, "t.add"))->parent, position};
}

struct EditCase {
  std::string_view name;
  std::function<void(const Document&, DocumentEditor&)> edit;
  // The kind of each cut of the plan, in order, and the source text it
  // covers.
  std::vector<std::pair<Kind, std::string_view>> cuts;
};

const EditCase CASES[] = {
    {"a rewired operand: the names of the values it reads alone, the comment after it stays",
     [](const Document& d, DocumentEditor& e) {
       ASSERT_TRUE(e.rewire_operand(operation_named(d, "t.add", 1), 1, argument(d, 0)));
     },
     {{Kind::UseName, "%s"}, {Kind::UseName, "%s"}}},
    {"every use replaced: the name in each user, one of them holding regions around it",
     [](const Document& d, DocumentEditor& e) {
       ASSERT_TRUE(e.replace_all_uses(OperationResult{operation_named(d, "t.add"), 0},
                                      argument(d, 1)));
     },
     {{Kind::UseName, "%s"},
      {Kind::UseName, "%s"},
      {Kind::UseName, "%s"},
      {Kind::UseName, "%s"},
      {Kind::UseName, "%t"}}},
    {"an attribute of an operation holding regions: its attribute dictionary alone",
     [](const Document& d, DocumentEditor& e) {
       ASSERT_TRUE(e.set_attribute(operation_named(d, "t.outer"), attribute_spec("k", "2 : i32")));
     },
     {{Kind::AttributeDictionary, "{k = 1 : i32}"}}},
    {"a result the source leaves unnamed: the text around its operation's regions defines the "
     "fresh name",
     [](const Document& d, DocumentEditor& e) {
       ASSERT_TRUE(e.rewire_operand(operation_named(d, "t.last"), 0,
                                    OperationResult{operation_named(d, "t.anonymous"), 0}));
     },
     {{Kind::OperationHead, R"("t.anonymous"() ()"},
      {Kind::OperationTail, ") : () -> i32"},
      {Kind::UseName, "%t"}}},
    {"a retyped result: the operation and each user of the result",
     [](const Document& d, DocumentEditor& e) {
       const auto wide = d.result_types(operation_named(d, "t.def", 1));
       ASSERT_TRUE(wide);
       ASSERT_TRUE(e.replace_result_types(
           operation_named(d, "t.def"),
           {{*d.type_value(wide->front()), std::string(*d.type_spelling(wide->front()))}}));
     },
     {{Kind::Operation, R"(%p = "t.def"() : () -> !kavrel.unparsed<>)"},
      {Kind::Operation, R"("t.take"(%p) : (!kavrel.unparsed<>) -> ())"},
      {Kind::Operation, R"("t.take"(%w, %p) : (i64, !kavrel.unparsed<>) -> ())"}}},
};

TEST(PreservingAfterEditTest, CutsOnlyWhatMustChangeAndReadsBackEqual) {
  for (const EditCase& c : CASES) {
    SCOPED_TRACE(c.name);
    Document document = lower_text(NESTED, RetentionMode::Hybrid);
    DocumentEditor editor = open_editor(document);
    c.edit(document, editor);
    ASSERT_TRUE(std::move(editor).commit());

    const auto plan = printer::preserving_plan(document, true);
    ASSERT_TRUE(plan) << printer::to_string(plan.error());
    std::vector<std::pair<Kind, std::string_view>> cuts;
    for (const printer::PreservingReplacement& cut : *plan) {
      cuts.emplace_back(cut.kind, NESTED.substr(cut.start, cut.end - cut.start));
    }
    EXPECT_EQ(cuts, c.cuts);

    for (const bool multiline : {true, false}) {
      const auto output = printer::preserving_bytes(document, multiline);
      ASSERT_TRUE(output);
      const std::string text(output->begin(), output->end());
      // Every comment of the source is still there.
      for (const std::string_view comment :
           {"// keep: t is s + s", "// doubled", "// depth two", "// depth three"}) {
        EXPECT_NE(text.find(comment), std::string::npos) << text;
      }
      const Document again = lower_text(text, RetentionMode::Semantic);
      EXPECT_TRUE(printer::compare::structurally_eq(document, again)) << text;
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
