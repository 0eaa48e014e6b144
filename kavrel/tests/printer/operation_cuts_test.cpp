// The cuts that source-preserving output makes for one changed operation,
// on text lowered under the func, arith, scf and cf presets: an operation
// marked as only reading other values gets its value names cut, one whose
// own text changed the least text around the regions it holds (a custom
// function or module header, the generic form around a custom form's
// regions, the pieces of a generic form around its regions), else the
// whole operation. Nothing of the document changes, so every output reads
// back into a structurally equal document.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "printer/preserving/preserving_plan.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/lowered_text.hpp"
#include "support/parsed_input.hpp"
#include "support/preset_registries.hpp"

namespace kavrel::testing {
namespace {

using Kind = printer::PreservingReplacement::Kind;
using semantic::Document;
using semantic::RetentionMode;

const dialect::DialectRegistry& loops() {
  static const dialect::DialectRegistry registry = presets_registry({"func", "arith", "scf", "cf"});
  return registry;
}

Document lowered(std::string_view text, RetentionMode retention) {
  return lower_text(text, retention, loops());
}

// The nth live operation named `name`.
semantic::OperationId named(const Document& document, std::string_view name, std::size_t nth) {
  for (const semantic::OperationId& id : document.live_operations()) {
    if (document.operation_name(id) == name && nth-- == 0) {
      return id;
    }
  }
  throw std::runtime_error("no such operation: " + std::string(name));
}

constexpr std::string_view IF = R"(func.func @f(%x: i32, %c: i1) -> i32 {
  // kept
  %r = scf.if %c -> (i32) {
    scf.yield %x : i32
  } else {
    scf.yield %x : i32  // else
  }
  return %r : i32
}
)";

constexpr std::string_view WHILE = R"(func.func @w(%init: i32, %go: i1) -> i32 {
  %res = scf.while (%a = %init) : (i32) -> i32 {
    "scf.condition"(%go, %a) : (i1, i32) -> ()
  } do {
  ^bb0(%b: i32):
    scf.yield %b : i32
  }
  return %res : i32
}
)";

// The body's label declares one argument beside the induction variable.
constexpr std::string_view LABELLED = R"(func.func @l(%lb: index, %ub: index, %s: index) {
  scf.for %i = %lb to %ub step %s {
  ^bb0(%j: index):
    "t.use"(%i, %j) : (index, index) -> ()
  }
  return
}
)";

constexpr std::string_view LOCATED = R"(func.func @l(%x: i32) -> i32 {
  %y = arith.addi %x, %x : i32
  "t.region"() ({
    "t.use"(%y) : (i32) -> ()
  }) : () -> ()
  return %y : i32
} loc("here":1:1)
)";

constexpr std::string_view FLAT = R"(module {
  func.func private @decl(i32)
  func.func @g(%x: i32, %c: i1) {
    cf.cond_br %c, ^t(%x : i32), ^e(%x : i32)
  ^t(%a: i32):
    "cf.br"(%a) [^e] : (i32) -> ()
  ^e(%z: i32):
    return
  }
}
)";

struct Case {
  std::string_view name;
  std::string_view text;
  std::string_view operation;
  std::size_t nth = 0;
  // Marked as only reading other values, or as changed in its own text.
  bool renamed = false;
  // The kind of each cut of the plan, in order, and the text it covers.
  std::vector<std::pair<Kind, std::string_view>> cuts;
  // The output is refused: the generic form the cuts write would not read
  // as the text (a placeholder type, a terminator the form implies).
  bool refused = false;
};

const Case CASES[] = {
    {.name = "a function's header before its kept body",
     .text = IF,
     .operation = "func.func",
     .cuts = {{Kind::CustomHead, "func.func @f(%x: i32, %c: i1) -> i32"}}},
    {.name = "a custom form opened anew around its regions",
     .text = IF,
     .operation = "scf.if",
     .cuts = {{Kind::OpeningHead, "%r = scf.if %c -> (i32) {"},
              {Kind::RegionSeparator, "} else {"},
              {Kind::ClosingTail, "}"}}},
    {.name = "a custom form that only reads another value: its names",
     .text = IF,
     .operation = "scf.if",
     .renamed = true,
     .cuts = {{Kind::UseName, "%c"}}},
    {.name = "an operation inside a region: its names alone",
     .text = IF,
     .operation = "scf.yield",
     .nth = 1,
     .renamed = true,
     .cuts = {{Kind::UseName, "%x"}}},
    {.name = "an entry label that does not declare all the block's arguments is written anew",
     .text = LABELLED,
     .operation = "scf.for",
     .cuts = {{Kind::OpeningHead, "scf.for %i = %lb to %ub step %s {"},
              {Kind::EntryLabel, "^bb0(%j: index):"},
              {Kind::ClosingTail, "}"}},
     .refused = true},
    {.name = "an entry label that declares the block's arguments stays",
     .text = WHILE,
     .operation = "scf.while",
     .cuts = {{Kind::OpeningHead, "%res = scf.while (%a = %init) : (i32) -> i32 {"},
              {Kind::RegionSeparator, "} do {"},
              {Kind::ClosingTail, "}"}},
     .refused = true},
    {.name = "a function its program declines: generic around its body, short names in full",
     .text = LOCATED,
     .operation = "func.func",
     .cuts = {{Kind::OpeningHead, "func.func @l(%x: i32) -> i32 {"},
              {Kind::FullName, "return"},
              {Kind::ClosingTail, "} loc(\"here\":1:1)"}}},
    {.name = "a generic form's pieces around its regions",
     .text = LOCATED,
     .operation = "t.region",
     .cuts = {{Kind::OperationHead, "\"t.region\"() ("},
              {Kind::OperationTail, ") : () -> ()"}}},
    {.name = "a module's header",
     .text = FLAT,
     .operation = "builtin.module",
     .cuts = {{Kind::CustomHead, "module"}}},
    {.name = "a declaration, which has no body to keep",
     .text = FLAT,
     .operation = "func.func",
     .cuts = {{Kind::Operation, "func.func private @decl(i32)"}}},
    {.name = "a custom branch's successor values",
     .text = FLAT,
     .operation = "cf.cond_br",
     .renamed = true,
     .cuts = {{Kind::UseName, "%c"}, {Kind::UseName, "%x"}, {Kind::UseName, "%x"}}},
    {.name = "a generic branch's successor values among its operands",
     .text = FLAT,
     .operation = "cf.br",
     .renamed = true,
     .cuts = {{Kind::UseName, "%a"}}},
};

TEST(OperationCutsTest, CutsTheLeastTextAndReadsBackEqual) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    Document document = lowered(c.text, RetentionMode::Hybrid);
    const semantic::OperationId operation = named(document, c.operation, c.nth);
    document.dirty_operations.insert(operation);
    if (c.renamed) {
      document.renamed_operations.insert(operation);
    }
    const auto plan = printer::preserving_plan(document, true);
    if (c.refused) {
      ASSERT_FALSE(plan);
      EXPECT_EQ(plan.error().kind(), printer::PreserveError::Kind::UnwritableOperation);
      for (const bool multiline : {true, false}) {
        const auto output = printer::preserving_bytes(document, multiline);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error(), plan.error());
      }
      continue;
    }
    ASSERT_TRUE(plan) << printer::to_string(plan.error());
    std::vector<std::pair<Kind, std::string_view>> cuts;
    for (const printer::PreservingReplacement& cut : *plan) {
      cuts.emplace_back(cut.kind, c.text.substr(cut.start, cut.end - cut.start));
    }
    EXPECT_EQ(cuts, c.cuts);
    // Without line breaks, every piece written anew is one line.
    const auto compact = printer::plan_and_render(document, false);
    ASSERT_TRUE(compact);
    for (std::size_t i = 0; i < compact->replacements.size(); ++i) {
      EXPECT_EQ(compact->text(i).find('\n'), std::string_view::npos) << compact->text(i);
    }
    for (const bool multiline : {true, false}) {
      const auto output = printer::preserving_bytes(document, multiline);
      ASSERT_TRUE(output) << printer::to_string(output.error());
      const std::string text(output->begin(), output->end());
      EXPECT_TRUE(printer::compare::structurally_eq(document,
                                                    lowered(text, RetentionMode::Semantic)))
          << text;
    }
  }
}

// The loop's own text declares the argument of its first region, which
// gets no type from it: the generic form would write the placeholder type,
// so the output is refused, naming the loop and its line.
TEST(OperationCutsTest, OpeningsDeclareTheEntryBlocksACustomFormDeclared) {
  Document document = lowered(WHILE, RetentionMode::Hybrid);
  document.dirty_operations.insert(named(document, "scf.while", 0));
  const auto output = printer::preserving_bytes(document, true);
  ASSERT_FALSE(output);
  EXPECT_EQ(printer::to_string(output.error()),
            "cannot preserve `scf.while` at line 2: its generic form would write the "
            "placeholder type `!kavrel.unparsed<>` for a type the source gives");
}

// A custom form whose generic form needs what lowering does not put in the
// document: the output is refused, naming the operation, its line and what
// its generic form would leave out.
TEST(OperationCutsTest, AGenericFormThatLeavesOutWhatTheCustomFormImpliesIsRefused) {
  struct Refused {
    std::string_view text;
    std::string_view operation;
    std::string_view message;
  };
  const Refused cases[] = {
      {R"(func.func @s(%i: index) -> i32 {
  %r = scf.index_switch %i -> i32
  case 2 {
    %c = arith.constant 1 : i32
    scf.yield %c : i32
  }
  default {
    %d = arith.constant 0 : i32
    scf.yield %d : i32
  }
  return %r : i32
}
)",
       "scf.index_switch", "cannot preserve `scf.index_switch` at line 2: its generic form would "
                           "leave out attributes or a region order that its custom form implies"},
      {R"(func.func @e(%lb: index) {

  scf.for %i = %lb to %lb step %lb {
  }
  return
}
)",
       "scf.for", "cannot preserve `scf.for` at line 3: its generic form would leave out a region "
                  "or terminator that its custom form implies"},
      {R"(func.func @p(%n: index) {
  scf.parallel (%j) = (%n) to (%n) step (%n) {
    scf.reduce
  }
  return
}
)",
       "scf.parallel", "cannot preserve `scf.parallel` at line 2: its generic form would leave out "
                       "attributes or a region order that its custom form implies"},
      // Only a default: the region order holds, the empty list of cases
      // does not.
      {R"(func.func @d(%i: index) {
  scf.index_switch %i
  default {
    scf.yield
  }
  return
}
)",
       "scf.index_switch", "cannot preserve `scf.index_switch` at line 2: its generic form would "
                           "leave out attributes or a region order that its custom form implies"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.operation);
    Document document = lowered(c.text, RetentionMode::Hybrid);
    document.dirty_operations.insert(named(document, c.operation, 0));
    for (const bool multiline : {true, false}) {
      const auto output = printer::preserving_bytes(document, multiline);
      ASSERT_FALSE(output);
      EXPECT_EQ(printer::to_string(output.error()), c.message);
    }
  }
}

// The comments between two regions stay where a custom form's separator
// is written anew, and the word it writes is left out with the blank after
// it; without comments the separator is `}, {`.
TEST(OperationCutsTest, SeparatorsKeepTheCommentsBetweenRegions) {
  struct Separator {
    std::string_view between;
    std::string_view written;
  };
  const Separator separators[] = {
      {"} else {", "}, {"},
      {"}\n  else {", "}, {"},
      {"} // a\n  else { // b", "}, // a\n  { // b"},
      {"}\n  // a\n\n  // b\n  else {", "},\n  // a\n\n  // b\n  {"},
  };
  for (const Separator& separator : separators) {
    SCOPED_TRACE(separator.between);
    const std::string text =
        "func.func @f(%x: i32, %c: i1) {\n  scf.if %c {\n    \"t.a\"() : () -> ()\n    "
        "scf.yield\n  " +
        std::string(separator.between) +
        "\n    \"t.b\"() : () -> ()\n    scf.yield\n  }\n  return\n}\n";
    Document document = lowered(text, RetentionMode::Hybrid);
    document.dirty_operations.insert(named(document, "scf.if", 0));
    const auto plan = printer::preserving_plan(document, true);
    ASSERT_TRUE(plan && plan->size() == 3);
    ASSERT_EQ((*plan)[1].kind, Kind::RegionSeparator);
    const auto rendered = printer::render_replacement(document, (*plan)[1], true);
    ASSERT_TRUE(rendered);
    std::string expected(separator.written);
    // The `{` of the region, which the separator's cut ends with.
    const std::size_t brace = expected.rfind('{');
    EXPECT_EQ(*rendered, expected.substr(0, brace + 1));
    const auto output = printer::preserving_bytes(document, true);
    ASSERT_TRUE(output) << printer::to_string(output.error());
    const std::string written(output->begin(), output->end());
    EXPECT_TRUE(printer::compare::structurally_eq(document,
                                                  lowered(written, RetentionMode::Semantic)))
        << written;
  }
}

}  // namespace
}  // namespace kavrel::testing
