// A value name may not be defined again while an earlier definition of it
// is in scope: from where it is written to the end of its region, and in
// the regions nested in that stretch, isolated ones included. MLIR's parser
// reads scopes so ("redefinition of SSA value"); the Python tests compare
// the same texts with mlir-opt's verdict.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "lowering/driver_fixture.hpp"

namespace kavrel::semantic::lowering {
namespace {

using testing::lower;
using testing::LowerOptions;
using Kind = SemanticDiagnosticKind;

// The body goes into an unregistered operation with one region. It has to bring its own line ends,
// and the result ends in one too, so calls can be nested or joined to make inner and sibling
// regions.
std::string region(std::string_view body) {
  return "\"t.r\"() ({\n" + std::string(body) + "}) : () -> ()\n";
}

// This names the place where a finding must point, by text instead of by offset, so a case can be
// edited without counting characters.
struct Redefined {
  std::string_view value;
  // The text of the redefinition and which of its appearances it is.
  std::string_view piece;
  // Counting starts at 0, so `%a: i32` with 1 is its second appearance. Results are searched as
  // `%a ` with a blank, which passes over `%a:` in an argument or in `%a:2`.
  std::size_t occurrence;
};

// Each text is lowered twice, once to read its findings and once with best effort off, where a
// single redefinition must cost the whole document.
TEST(ValueNameScopesTest, ANameVisibleWhereItIsDefinedAgainIsRefused) {
  // Cases with `func.func` or `module` name this registry. Those made only of unregistered `t.`
  // operations leave it null.
  const dialect::DialectRegistry& baseline = dialect::DialectRegistry::baseline();
  struct Case {
    std::string_view name;
    // The default of no redefinition lets the accepted cases simply leave the field out.
    std::string text;
    // The redefinition reported, or none.
    std::optional<Redefined> redefined = std::nullopt;
    const dialect::DialectRegistry* registry = nullptr;
  };
  // A name stays taken in later blocks of its region, even in blocks no branch reaches, and in
  // regions nested after it. It is free again in sibling regions and once a nested region has
  // closed. An operation's own results count only after its regions, so `%a = "t.r"() ({ %a = ...
  // })` is accepted.
  const Case cases[] = {
      {.name = "an argument of a later block redefines one of the entry block",
       .text = "func.func @f(%a: i32, %b: i32) -> i32 {\n"
               "  cf.br ^bb1(%b : i32)\n"
               "^bb1(%a: i32):\n"
               "  return %a : i32\n"
               "}\n",
       .redefined = Redefined{"%a", "%a: i32", 1},
       .registry = &baseline},
      {.name = "arguments of two blocks of one region",
       .text = region("^bb0(%x: i32):\n  \"t.end\"() : () -> ()\n"
                      "^bb1(%a: i32):\n  \"t.end\"() : () -> ()\n"
                      "^bb2(%a: i32):\n  \"t.end\"() : () -> ()\n"),
       .redefined = Redefined{"%a", "%a: i32", 1}},
      {.name = "a result of a later block redefines a block argument",
       .text = region("^bb0(%a: i32):\n  \"t.br\"()[^bb1] : () -> ()\n"
                      "^bb1:\n  %a = \"t.def\"() : () -> i32\n  \"t.end\"() : () -> ()\n"),
       .redefined = Redefined{"%a", "%a ", 0}},
      {.name = "a result of a block no branch reaches redefines an argument",
       .text = "func.func @f(%a: i32) {\n  return\n^bb1:\n"
               "  %a = \"t.def\"() : () -> i32\n  return\n}\n",
       .redefined = Redefined{"%a", "%a ", 0},
       .registry = &baseline},
      {.name = "a block argument of a nested region redefines an outer argument",
       .text = region("^bb0(%a: i32):\n" + region("^bb0(%a: i32):\n  \"t.end\"() : () -> ()\n")),
       .redefined = Redefined{"%a", "%a: i32", 1}},
      {.name = "a result of a nested region redefines an earlier outer result",
       .text =
           region("  %c = \"t.def\"() : () -> i32\n" + region("  %c = \"t.def\"() : () -> i32\n")),
       .redefined = Redefined{"%c", "%c ", 1}},
      {.name = "a top-level value redefined in a function body",
       .text = "%c = \"t.def\"() : () -> i32\n"
               "func.func @f() {\n  %c = \"t.def\"() : () -> i32\n  return\n}\n",
       .redefined = Redefined{"%c", "%c ", 1},
       .registry = &baseline},
      {.name = "a top-level value redefined by a function argument",
       .text = "%c = \"t.def\"() : () -> i32\n"
               "func.func @f(%c: i32) {\n  return\n}\n",
       .redefined = Redefined{"%c", "%c: i32", 0},
       .registry = &baseline},
      {.name = "a top-level value redefined in a module body",
       .text = "%c = \"t.def\"() : () -> i32\n"
               "module {\n  %c = \"t.def\"() : () -> i32\n}\n",
       .redefined = Redefined{"%c", "%c ", 1},
       .registry = &baseline},
      {.name = "a result group redefines a name its group holds",
       .text = region("  %a:2 = \"t.def\"() : () -> (i32, i32)\n" +
                      region("  %a = \"t.def\"() : () -> i32\n")),
       .redefined = Redefined{"%a", "%a ", 0}},
      {.name = "the same names in two sibling regions",
       .text =
           region("  %c = \"t.def\"() : () -> i32\n") + region("  %c = \"t.def\"() : () -> i32\n")},
      {.name = "the same names in two functions",
       .text = "func.func @f0(%y: i32) -> i32 {\n  %x = \"t.def\"() : () -> i32\n"
               "  return %y : i32\n}\n"
               "func.func @f1(%y: i32) -> i32 {\n  %x = \"t.def\"() : () -> i32\n"
               "  return %y : i32\n}\n",
       .registry = &baseline},
      {.name = "a nested region's name defined again after the region",
       .text = region(region("^bb0(%c: i32):\n  %d = \"t.def\"() : () -> i32\n") +
                      "  %c = \"t.def\"() : () -> i32\n  %d = \"t.def\"() : () -> i32\n")},
      {.name = "a result named as a value of its own regions",
       .text = "%a = \"t.r\"() ({\n  %a = \"t.def\"() : () -> i32\n}) : () -> i32\n"
               "%b = \"t.r\"() ({\n^bb0(%b: i32):\n  \"t.end\"() : () -> ()\n}) : () -> i32\n"},
      {.name = "a use ahead of the definition is no definition",
       .text = region("  \"t.use\"(%a) : (i32) -> ()\n  %a = \"t.def\"() : () -> i32\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lowered = lower(c.text, {.registry = c.registry});
    // An accepted text needs both checks: no message here, and a document even with best effort
    // off.
    if (!c.redefined) {
      EXPECT_EQ(lowered.messages(), std::vector<std::string>{});
      EXPECT_TRUE(lower(c.text, {.best_effort = false, .registry = c.registry}).has_document());
      // The checks below read the optional, which is empty for these cases.
      continue;
    }
    // The list must hold this one message and nothing else. It is asserted because the next step
    // takes the front of the diagnostics, which must not be empty.
    ASSERT_EQ(lowered.messages(), std::vector<std::string>{"redefinition of SSA value `" +
                                                           std::string(c.redefined->value) + "`"});
    const SemanticDiagnostic& finding = lowered.result.diagnostics.front();
    EXPECT_EQ(finding.kind, Kind::DuplicateDefinition);
    // The finding points at the later definition and not at the earlier one: for two arguments
    // `%a: i32` in one text, the second.
    EXPECT_EQ(finding.range, lowered.range_of(c.redefined->piece, c.redefined->occurrence));
    // With best effort off the finding is fatal, while the first run above still returns a result
    // to inspect.
    EXPECT_FALSE(lower(c.text, {.best_effort = false, .registry = c.registry}).has_document());
  }
}

// Duplicates within one region's results are redefinitions, and those of
// one block's arguments keep their own finding; each is reported once.
TEST(ValueNameScopesTest, DuplicatesOfOneScopeAreReportedOnce) {
  struct Case {
    std::string_view name;
    std::string text;
    // The whole list is compared, so an additional report of the same duplicate fails the case,
    // and so does a different order.
    std::vector<std::string> messages;
  };
  // In the last case `%a` is defined three times. The second argument gets the block's own
  // finding, and the nested result gets one redefinition, not one for each of the two arguments
  // before it.
  const Case cases[] = {
      {.name = "two results of one region",
       .text = region("  %a = \"t.def\"() : () -> i32\n  %a = \"t.def\"() : () -> i32\n"),
       .messages = {"redefinition of SSA value `%a`"}},
      {.name = "results of sibling blocks",
       .text = region("  %a = \"t.def\"() : () -> i32\n  \"t.br\"()[^bb1] : () -> ()\n^bb1:\n"
                      "  %a = \"t.def\"() : () -> i32\n"),
       .messages = {"redefinition of SSA value `%a`"}},
      {.name = "two arguments of one block",
       .text = region("^bb0(%a: i32, %a: i32):\n  \"t.end\"() : () -> ()\n"),
       .messages = {"duplicate block argument `%a` in block"}},
      {.name = "a third definition in a nested region",
       .text = region("^bb0(%a: i32, %a: i32):\n" + region("  %a = \"t.def\"() : () -> i32\n")),
       .messages = {"duplicate block argument `%a` in block", "redefinition of SSA value `%a`"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No registry is passed, as these texts use only unregistered operations.
    EXPECT_EQ(lower(c.text).messages(), c.messages);
  }
}

// Regions as deep as the grammar lets them nest are walked without deep
// recursion; a name of the outermost region is still in scope innermost.
TEST(ValueNameScopesTest, DeepNestingKeepsTheOuterNamesInScope) {
  // At this depth a walk that called itself for each region would build up a thousand levels of
  // calls.
  constexpr std::size_t DEPTH = 1'000;
  std::string text = "%a = \"t.def\"() : () -> i32\n";
  for (std::size_t i = 0; i < DEPTH; ++i) {
    text += "\"t.r\"() ({\n";
  }
  // The second definition sits in the innermost region, so the name defined at the top has to stay
  // visible through every level between them.
  text += "%a = \"t.def\"() : () -> i32\n";
  for (std::size_t i = 0; i < DEPTH; ++i) {
    text += "}) : () -> ()\n";
  }
  LowerOptions options;
  // Each level leaves a `(` and a `{` open, so the text has 2,000 delimiters open at its innermost
  // point. The limit is raised above that so that parsing reaches the scopes at all.
  options.limits.max_delimiter_depth = 4'096;
  const auto lowered = lower(text, options);
  // One message is expected for the whole text, not one for each level the name is carried
  // through.
  EXPECT_EQ(lowered.messages(), std::vector<std::string>{"redefinition of SSA value `%a`"});
  // Appearance 0 is the definition at the top and appearance 1 the innermost one, which is where
  // the finding belongs.
  EXPECT_EQ(lowered.result.diagnostics.front().range, lowered.range_of("%a ", 1));
}

}  // namespace
}  // namespace kavrel::semantic::lowering
