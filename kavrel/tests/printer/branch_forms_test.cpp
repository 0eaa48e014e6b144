// The registered branches in every form MLIR writes them: the custom forms
// with one or several values per target, the generic form that passes the
// values among the operands (counted by operandSegmentSizes for a
// conditional branch), and the generic form that keeps them beside their
// successor. All forms of one branch lower to equal documents, whose
// canonical output is MLIR's generic form and whose custom output is the
// branch's own syntax, each reading back into an equal document.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "printer/registered_parse_support.hpp"
#include "semantic/lowering/lowering_driver.hpp"

namespace kavrel::testing {
namespace {

using dialect::DialectRegistry;

// A region of an operation no registry describes, whose entry block takes
// `arguments` and ends in `branch`, followed by `targets` (blocks, each
// ending in "t.r").
std::string in_region(std::string_view arguments, std::string_view branch,
                      std::string_view targets) {
  // The targets text follows the branch's newline directly and is closed by }) at once, so it must
  // bring its own line breaks. The arguments go inside ^bb0( ) and define the names the branch
  // uses.
  return "\"t.f\"() ({\n^bb0(" + std::string(arguments) + "):\n  " + std::string(branch) + "\n" +
         std::string(targets) + "}) : () -> ()\n";
}

std::string canonical(const semantic::Document& document) {
  std::string text;
  // The empty registry together with the false flag yields generic syntax for every operation.
  // EXPECT is used because GoogleTest's ASSERT macros cannot return from a function that has a
  // result; after a failure the caller gets whatever text was written.
  EXPECT_TRUE(printer::print_with_registry(document, text, true, false, DialectRegistry::empty())
                  .has_value());
  return text;
}

std::string custom(const semantic::Document& document, const DialectRegistry& registry) {
  std::string text;
  // The flag permits custom syntax and the registry supplies it. An operation whose content that
  // syntax cannot carry still comes out in generic form, as the case with the extra property w
  // shows.
  EXPECT_TRUE(printer::print_with_registry(document, text, true, true, registry).has_value());
  return text;
}

// Unlike lower_strictly, this returns the whole lowering result, so a test can inspect a document
// and its diagnostics together.
semantic::LoweringResult lower_best_effort(std::string_view text,
                                           const DialectRegistry& registry) {
  const auto parsed = parse_input(text, registry);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) {
    // An empty result keeps the helper from dereferencing a failed parse. The failure is already
    // recorded, and the callers assert on the result before using it.
    return {};
  }
  return semantic::lowering::lower_with_registry(*parsed, true, semantic::RetentionMode::Semantic,
                                                 registry);
}

// `text` lowers strictly under `registry` into a document equal to
// `expected`.
void expect_reads_as(std::string_view text, const semantic::Document& expected,
                     const DialectRegistry& registry) {
  SCOPED_TRACE(text);
  const auto read = lower_strictly(text, registry);
  // A fatal assertion leaves only this helper, so the caller goes on with its next form while the
  // failure stays recorded with the text that caused it.
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(printer::compare::structurally_eq(*read, expected));
}

// One pair of expected texts is enough for all the forms, because the test first proves that they
// lower to equal documents and then prints just one of them.
struct FormsCase {
  std::string_view name;
  // The branch written in several forms, each lowering to the same
  // document.
  std::vector<std::string> forms;
  std::string canonical;
  std::string custom;
};

const std::string TWO_I32 = "%a: i32, %b: i32";
const std::string TARGET_OF_TWO = "^bb1(%x: i32, %y: i32):\n  \"t.r\"() : () -> ()\n";
// The third argument r is distinct from a so that swapped successor values show up: ^bb2 receives
// r and then a, and ^bb1 receives a alone.
const std::string CONDITION = "%c: i1, %a: i32, %r: i32";
const std::string TWO_TARGETS =
    "^bb1(%x: i32):\n  \"t.r\"() : () -> ()\n^bb2(%y: i32, %z: i32):\n  \"t.r\"() : () -> ()\n";
// Targets without arguments, for branches that pass nothing. A branch that did pass a value here
// would not match them.
const std::string BARE_TARGETS = "^bb1:\n  \"t.r\"() : () -> ()\n^bb2:\n  \"t.r\"() : () -> ()\n";

// The canonical and custom texts of a branch in in_region with numbered
// names.
std::string printed(std::string_view arguments, std::string_view branch, std::string_view targets) {
  // Mirrors in_region in the printer's own layout: labels are indented by two spaces, operations
  // by four, and a value is separated from its colon by a space. Changing one of the two helpers
  // usually means changing the other.
  return "\"t.f\"() ({\n  ^bb0(" + std::string(arguments) + "):\n    " + std::string(branch) +
         "\n" + std::string(targets) + "}) : () -> ()\n";
}

// Value numbers run on from the entry block, so these targets fit only an entry block with two
// arguments, which take %v0 and %v1.
const std::string PRINTED_TARGET_OF_TWO =
    "  ^bb1(%v2 : i32, %v3 : i32):\n    \"t.r\"() : () -> ()\n";
// Needs an entry block with three arguments: %v0 to %v2 are taken there, ^bb1 gets %v3, and ^bb2
// gets %v4 and %v5.
const std::string PRINTED_TWO_TARGETS =
    "  ^bb1(%v3 : i32):\n    \"t.r\"() : () -> ()\n  ^bb2(%v4 : i32, %v5 : i32):\n"
    "    \"t.r\"() : () -> ()\n";
const std::string PRINTED_BARE_TARGETS =
    "  ^bb1:\n    \"t.r\"() : () -> ()\n  ^bb2:\n    \"t.r\"() : () -> ()\n";

// The cases vary how many values each target receives, where the segment sizes are written, and
// whether custom syntax can hold the operation. Adding a case takes at least one form, since the
// test uses the first as its reference.
const std::vector<FormsCase>& forms_cases() {
  // In the conditional case the sizes 1, 1, 2 split the operands c, a, r, a into the condition c,
  // the value a for ^bb1, and r, a for ^bb2. When nothing is passed, the sizes may be omitted on
  // input, but canonical output still writes 1, 0, 0. The extra property w has no place in the
  // custom syntax, so both expected texts are generic there. The table is built on the first call,
  // after the string constants above are initialized.
  static const std::vector<FormsCase> cases = {
      {.name = "a branch passing two values",
       .forms = {in_region(TWO_I32, "cf.br ^bb1(%a, %b : i32, i32)", TARGET_OF_TWO),
                 in_region(TWO_I32, "cf.br ^bb1(%a : i32, %b : i32)", TARGET_OF_TWO),
                 in_region(TWO_I32, "\"cf.br\"(%a, %b) [^bb1] : (i32, i32) -> ()", TARGET_OF_TWO),
                 in_region(TWO_I32, "\"cf.br\"() [^bb1 : (%a : i32, %b : i32)] : () -> ()",
                           TARGET_OF_TWO)},
       .canonical = printed("%v0 : i32, %v1 : i32", "\"cf.br\"(%v0, %v1) [^bb1] : (i32, i32) -> ()",
                            PRINTED_TARGET_OF_TWO),
       .custom = printed("%v0 : i32, %v1 : i32", "cf.br ^bb1(%v0, %v1 : i32, i32)",
                         PRINTED_TARGET_OF_TWO)},
      {.name = "a conditional branch passing one value to one target and two to the other",
       .forms = {in_region(CONDITION, "cf.cond_br %c, ^bb1(%a : i32), ^bb2(%r, %a : i32, i32)",
                           TWO_TARGETS),
                 in_region(CONDITION,
                           "\"cf.cond_br\"(%c, %a, %r, %a) [^bb1, ^bb2] <{operandSegmentSizes = "
                           "array<i32: 1, 1, 2>}> : (i1, i32, i32, i32) -> ()",
                           TWO_TARGETS),
                 // Older generic text writes the sizes among the attributes.
                 in_region(CONDITION,
                           "\"cf.cond_br\"(%c, %a, %r, %a) [^bb1, ^bb2] {operandSegmentSizes = "
                           "array<i32: 1, 1, 2>} : (i1, i32, i32, i32) -> ()",
                           TWO_TARGETS),
                 in_region(CONDITION,
                           "\"cf.cond_br\"(%c) [^bb1 : (%a : i32), ^bb2 : (%r : i32, %a : i32)] "
                           ": (i1) -> ()",
                           TWO_TARGETS)},
       .canonical = printed("%v0 : i1, %v1 : i32, %v2 : i32",
                            "\"cf.cond_br\"(%v0, %v1, %v2, %v1) [^bb1, ^bb2] "
                            "<{operandSegmentSizes = array<i32: 1, 1, 2>}> : (i1, i32, i32, i32) "
                            "-> ()",
                            PRINTED_TWO_TARGETS),
       .custom = printed("%v0 : i1, %v1 : i32, %v2 : i32",
                         "cf.cond_br %v0, ^bb1(%v1 : i32), ^bb2(%v2, %v1 : i32, i32)",
                         PRINTED_TWO_TARGETS)},
      {.name = "a conditional branch passing nothing",
       .forms = {in_region("%c: i1", "cf.cond_br %c, ^bb1, ^bb2", BARE_TARGETS),
                 in_region("%c: i1",
                           "\"cf.cond_br\"(%c) [^bb1, ^bb2] <{operandSegmentSizes = array<i32: "
                           "1, 0, 0>}> : (i1) -> ()",
                           BARE_TARGETS),
                 in_region("%c: i1", "\"cf.cond_br\"(%c) [^bb1, ^bb2] : (i1) -> ()", BARE_TARGETS),
                 in_region("%c: i1", "\"cf.cond_br\"(%c) [^bb1, ^bb2] : () -> ()", BARE_TARGETS)},
       .canonical = printed("%v0 : i1",
                            "\"cf.cond_br\"(%v0) [^bb1, ^bb2] <{operandSegmentSizes = "
                            "array<i32: 1, 0, 0>}> : (i1) -> ()",
                            PRINTED_BARE_TARGETS),
       .custom = printed("%v0 : i1", "cf.cond_br %v0, ^bb1, ^bb2", PRINTED_BARE_TARGETS)},
      {.name = "a conditional branch with a property of its own stays generic",
       .forms = {in_region(
           "%c: i1, %a: i32",
           "\"cf.cond_br\"(%c, %a) [^bb1, ^bb2] <{operandSegmentSizes = "
           "array<i32: 1, 0, 1>, w = 7 : i64}> : (i1, i32) -> ()",
           "^bb1:\n  \"t.r\"() : () -> ()\n^bb2(%y: i32):\n  \"t.r\"() : () -> ()\n")},
       .canonical = printed("%v0 : i1, %v1 : i32",
                            "\"cf.cond_br\"(%v0, %v1) [^bb1, ^bb2] <{operandSegmentSizes = "
                            "array<i32: 1, 0, 1>, w = 7:i64}> : (i1, i32) -> ()",
                            "  ^bb1:\n    \"t.r\"() : () -> ()\n  ^bb2(%v2 : i32):\n"
                            "    \"t.r\"() : () -> ()\n"),
       .custom = printed("%v0 : i1, %v1 : i32",
                         "\"cf.cond_br\"(%v0, %v1) [^bb1, ^bb2] <{operandSegmentSizes = "
                         "array<i32: 1, 0, 1>, w = 7:i64}> : (i1, i32) -> ()",
                         "  ^bb1:\n    \"t.r\"() : () -> ()\n  ^bb2(%v2 : i32):\n"
                         "    \"t.r\"() : () -> ()\n")},
      {.name = "a branch passing a result of an operation with two",
       .forms = {"\"t.f\"() ({\n  %v:2 = \"t.two\"() : () -> (i32, i32)\n  cf.br ^bb1(%v#1 : "
                 "i32)\n^bb1(%x: i32):\n  \"t.r\"() : () -> ()\n}) : () -> ()\n",
                 "\"t.f\"() ({\n  %v:2 = \"t.two\"() : () -> (i32, i32)\n  \"cf.br\"(%v#1) "
                 "[^bb1] : (i32) -> ()\n^bb1(%x: i32):\n  \"t.r\"() : () -> ()\n}) : () -> ()\n"},
       .canonical = "\"t.f\"() ({\n  %v0, %v1 = \"t.two\"() : () -> (i32, i32)\n  \"cf.br\"(%v1) "
                    "[^bb1] : (i32) -> ()\n  ^bb1(%v2 : i32):\n    \"t.r\"() : () -> ()\n}) : () "
                    "-> ()\n",
       .custom = "\"t.f\"() ({\n  %v0, %v1 = \"t.two\"() : () -> (i32, i32)\n  cf.br ^bb1(%v1 : "
                 "i32)\n  ^bb1(%v2 : i32):\n    \"t.r\"() : () -> ()\n}) : () -> ()\n"},
      {.name = "a branch no descriptor describes keeps its values beside its successor",
       .forms = {in_region(TWO_I32, "\"t.br\"() [^bb1 : (%a : i32, %b : i32)] : () -> ()",
                           TARGET_OF_TWO),
                 in_region(TWO_I32, "\"t.br\"() [^bb1 : (%a, %b : i32, i32)] : () -> ()",
                           TARGET_OF_TWO)},
       .canonical =
           printed("%v0 : i32, %v1 : i32", "\"t.br\"() [^bb1 : (%v0 : i32, %v1 : i32)] : () -> ()",
                   PRINTED_TARGET_OF_TWO),
       .custom =
           printed("%v0 : i32, %v1 : i32", "\"t.br\"() [^bb1 : (%v0 : i32, %v1 : i32)] : () -> ()",
                   PRINTED_TARGET_OF_TWO)},
  };
  return cases;
}

TEST(BranchFormsTest, EveryFormLowersToOneDocumentThatPrintsAndReadsBack) {
  const DialectRegistry& registry = DialectRegistry::baseline();
  for (const FormsCase& c : forms_cases()) {
    SCOPED_TRACE(c.name);
    // The first form serves as the reference. Lowering it strictly means that a form which only
    // works with diagnostics cannot become the standard for the others.
    const auto first = lower_strictly(c.forms.front(), registry);
    ASSERT_TRUE(first.has_value()) << c.forms.front();
    for (const std::string& form : c.forms) {
      // The loop includes the first form again, which also checks that lowering the same text
      // twice gives equal documents.
      expect_reads_as(form, *first, registry);
    }
    EXPECT_EQ(canonical(*first), c.canonical);
    EXPECT_EQ(custom(*first, registry), c.custom);
    // Reading the printed texts back closes the round trip. They name values %v0, %v1 and so on
    // where the source had %a or %c, so equality must not depend on value names.
    expect_reads_as(c.canonical, *first, registry);
    expect_reads_as(c.custom, *first, registry);
  }
}

// Without a descriptor for the branch, its operands stay operands: the
// generic text passes the target nothing.
TEST(BranchFormsTest, AnUndescribedBranchKeepsItsOperands) {
  const std::string text =
      in_region(TWO_I32, "\"cf.br\"(%a, %b) [^bb1] : (i32, i32) -> ()", TARGET_OF_TWO);
  // With the empty registry nothing says that the operands of cf.br belong to its successor. The
  // two operands stay on the operation and ^bb1, which takes two arguments, receives none.
  const semantic::LoweringResult lowered = lower_best_effort(text, DialectRegistry::empty());
  // Best-effort lowering still delivers a document despite the mismatch. It is asserted here
  // because the checks below look inside it.
  ASSERT_TRUE(lowered.document.has_value());
  ASSERT_EQ(lowered.diagnostics.size(), 1u);
  EXPECT_EQ(lowered.diagnostics.front().message, "successor `^bb1` expects 2 arguments, got 0");
  const semantic::Document& document = *lowered.document;
  // Index 0 is the enclosing t.f and the branch comes next. The name check that follows confirms
  // the right operation was picked.
  const semantic::Operation& branch = document.operations[1];
  EXPECT_EQ(document.string(branch.name), "cf.br");
  // The flag stays unset because the values were not moved to the successor, which agrees with the
  // two operands and the empty argument list checked next.
  EXPECT_FALSE(branch.successor_operands);
  EXPECT_EQ(branch.operands.length, 2u);
  EXPECT_EQ(document.successor_arguments(document.successors(branch.id)->front())->size(), 0u);
}

// Generic text whose operands do not split into the successors' values is
// read as written: its successors pass nothing, which lowering reports.
TEST(BranchFormsTest, OperandsThatDoNotSplitStayOperands) {
  struct Case {
    std::string_view name;
    std::string branch;
    std::string_view finding;
  };
  // Each case breaks one condition for splitting. Without sizes nothing tells which target gets
  // the value; sizes 1, 1, 1 ask for three operands where there are two; 1, 1, 0 would fit but is
  // stored as i64; and in the last two the function type says f32 for an i32 operand. None is
  // repaired by guessing, so the targets receive nothing.
  const Case cases[] = {
      {.name = "two targets without segment sizes",
       .branch = "\"cf.cond_br\"(%c, %a) [^bb1, ^bb2] : (i1, i32) -> ()",
       .finding = "successor `^bb1` expects 1 arguments, got 0"},
      {.name = "segment sizes that count more operands than there are",
       .branch = "\"cf.cond_br\"(%c, %a) [^bb1, ^bb2] <{operandSegmentSizes = array<i32: 1, 1, "
                 "1>}> : (i1, i32) -> ()",
       .finding = "successor `^bb1` expects 1 arguments, got 0"},
      {.name = "segment sizes that are no i32 array",
       .branch = "\"cf.cond_br\"(%c, %a) [^bb1, ^bb2] <{operandSegmentSizes = array<i64: 1, 1, "
                 "0>}> : (i1, i32) -> ()",
       .finding = "successor `^bb1` expects 1 arguments, got 0"},
      {.name = "a function type that is not the operands' types",
       .branch = "\"cf.cond_br\"(%c, %a) [^bb1, ^bb2] <{operandSegmentSizes = array<i32: 1, 1, "
                 "0>}> : (i1, f32) -> ()",
       .finding = "successor `^bb1` expects 1 arguments, got 0"},
      {.name = "a branch whose function type is not its operands' types",
       .branch = "\"cf.br\"(%a) [^bb2] : (f32) -> ()",
       .finding = "successor `^bb2` expects 1 arguments, got 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both targets take one i32, so a successor that passes nothing always causes a mismatch. The
    // conditional branches report ^bb1 first, while the plain branch goes to ^bb2 and reports that
    // one.
    const std::string text = in_region(
        "%c: i1, %a: i32", c.branch,
        "^bb1(%x: i32):\n  \"t.r\"() : () -> ()\n^bb2(%y: i32):\n  \"t.r\"() : () -> ()\n");
    const semantic::LoweringResult lowered = lower_best_effort(text, DialectRegistry::baseline());
    // Taking front() of an empty vector is undefined, so this has to be fatal. Only the first
    // message is compared, because a conditional branch can leave both targets without their
    // argument.
    ASSERT_FALSE(lowered.diagnostics.empty());
    EXPECT_EQ(lowered.diagnostics.front().message, c.finding);
  }
}

}  // namespace
}  // namespace kavrel::testing
