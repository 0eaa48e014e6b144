// Block and function arguments written with locations: each form keeps
// them. The canonical and the custom output write every argument's
// location after its type, the source-preserving output writes it where a
// changed function or block is printed again, each output lowers into a
// document equal to the first, and the same text without the locations is
// another program.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/document_print_support.hpp"
#include "printer/preserving_support.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {
namespace {

using dialect::DialectRegistry;

std::optional<semantic::Document> lowered(std::string_view text, semantic::RetentionMode mode) {
  const auto parsed = parse_input(text, DialectRegistry::baseline());
  if (!parsed) {
    return std::nullopt;
  }
  semantic::LoweringResult result =
      semantic::lowering::lower_with_registry(*parsed, false, mode, DialectRegistry::baseline());
  return std::move(result.document);
}

// Every function and every labelled block marked as changed, as an edit of
// each would mark them: the source-preserving output prints them again.
void mark_functions_and_blocks(semantic::Document& document) {
  for (const semantic::Operation& operation : document.operations) {
    if (document.string(operation.name) == "func.func") {
      document.dirty_operations.insert(operation.id);
    }
  }
  for (std::uint32_t index = 0; index < document.blocks.size(); ++index) {
    if (document.blocks[index].label) {
      document.dirty_blocks.insert({document.identity_value, semantic::BlockIndex(index)});
    }
  }
}

struct Case {
  std::string_view name;
  std::string_view source;
  // The same program without its argument locations.
  std::string_view plain;
  std::string_view canonical;
  std::string_view custom;
};

const Case CASES[] = {
    {.name = "function arguments",
     .source = "func.func @f(%a: i32 loc(\"x.py\":1:2), %b: i1) {\n  return\n}\n",
     .plain = "func.func @f(%a: i32, %b: i1) {\n  return\n}\n",
     .canonical = "\"func.func\"() ({\n"
                  "  ^bb0(%v0 : i32 loc(\"x.py\":1:2), %v1 : i1):\n"
                  "    \"func.return\"() : () -> ()\n"
                  "}) {function_type = (i32, i1) -> (), sym_name = \"f\"} : () -> ()\n",
     .custom = "func.func @f(%v0: i32 loc(\"x.py\":1:2), %v1: i1) {\n  func.return\n}\n"},
    {.name = "an argument with a dictionary and a location",
     .source = "func.func @f(%a: i32 {a.b = 1} loc(\"x.py\":1:2)) {\n  return\n}\n",
     .plain = "func.func @f(%a: i32 {a.b = 1}) {\n  return\n}\n",
     .canonical = "\"func.func\"() ({\n"
                  "  ^bb0(%v0 : i32 loc(\"x.py\":1:2)):\n"
                  "    \"func.return\"() : () -> ()\n"
                  "}) {arg_attrs = [{a.b = 1}], function_type = (i32) -> (), sym_name = \"f\"} "
                  ": () -> ()\n",
     .custom = "func.func @f(%v0: i32 loc(\"x.py\":1:2)) attributes {arg_attrs = [{a.b = 1}]} {\n"
               "  func.return\n}\n"},
    {.name = "a labelled block",
     .source = "func.func @f(%b: i1) {\n  cf.br ^bb1(%b : i1)\n"
               "^bb1(%y: i1 loc(\"arg\":2:2)):\n  return\n}\n",
     .plain = "func.func @f(%b: i1) {\n  cf.br ^bb1(%b : i1)\n^bb1(%y: i1):\n  return\n}\n",
     .canonical = "\"func.func\"() ({\n"
                  "  ^bb0(%v0 : i1):\n"
                  "    \"cf.br\"(%v0) [^bb1] : (i1) -> ()\n"
                  "  ^bb1(%v1 : i1 loc(\"arg\":2:2)):\n"
                  "    \"func.return\"() : () -> ()\n"
                  "}) {function_type = (i1) -> (), sym_name = \"f\"} : () -> ()\n",
     .custom = "func.func @f(%v0: i1) {\n  cf.br ^bb1(%v0 : i1)\n"
               "  ^bb1(%v1 : i1 loc(\"arg\":2:2)):\n    func.return\n}\n"},
    {.name = "the entry block of a generic region",
     .source = "\"t.op\"() ({\n^bb0(%x: i32 loc(\"e\":1:1), %z: f32):\n"
               "  \"t.t\"() : () -> ()\n}) : () -> ()\n",
     .plain = "\"t.op\"() ({\n^bb0(%x: i32, %z: f32):\n  \"t.t\"() : () -> ()\n}) : () -> ()\n",
     .canonical = "\"t.op\"() ({\n  ^bb0(%v0 : i32 loc(\"e\":1:1), %v1 : f32):\n"
                  "    \"t.t\"() : () -> ()\n}) : () -> ()\n",
     .custom = "\"t.op\"() ({\n  ^bb0(%v0 : i32 loc(\"e\":1:1), %v1 : f32):\n"
               "    \"t.t\"() : () -> ()\n}) : () -> ()\n"},
    {.name = "a location alias",
     .source = "#l = loc(\"here\":3:4)\nfunc.func @f(%a: i32 loc(#l)) {\n  return\n}\n",
     .plain = "#l = loc(\"here\":3:4)\nfunc.func @f(%a: i32) {\n  return\n}\n",
     .canonical = "#l = loc(\"here\":3:4)\n\"func.func\"() ({\n"
                  "  ^bb0(%v0 : i32 loc(\"here\":3:4)):\n"
                  "    \"func.return\"() : () -> ()\n"
                  "}) {function_type = (i32) -> (), sym_name = \"f\"} : () -> ()\n",
     .custom = "#l = loc(\"here\":3:4)\n"
               "func.func @f(%v0: i32 loc(\"here\":3:4)) {\n  func.return\n}\n"},
    {.name = "fused, name and call-site locations",
     .source = "func.func @f(%a: i32 loc(fused<\"m\">[\"a\":1:1, \"b\"]), "
               "%b: f32 loc(\"nm\"(\"c\":1:2)), %c: i8 loc(callsite(\"g\" at \"h\":1:1))) {\n"
               "  return\n}\n",
     .plain = "func.func @f(%a: i32, %b: f32, %c: i8) {\n  return\n}\n",
     .canonical = "\"func.func\"() ({\n"
                  "  ^bb0(%v0 : i32 loc(fused<\"m\">[\"a\":1:1, \"b\"]), "
                  "%v1 : f32 loc(\"nm\"(\"c\":1:2)), %v2 : i8 loc(callsite(\"g\" at \"h\":1:1))):\n"
                  "    \"func.return\"() : () -> ()\n"
                  "}) {function_type = (i32, f32, i8) -> (), sym_name = \"f\"} : () -> ()\n",
     .custom = "func.func @f(%v0: i32 loc(fused<\"m\">[\"a\":1:1, \"b\"]), "
               "%v1: f32 loc(\"nm\"(\"c\":1:2)), %v2: i8 loc(callsite(\"g\" at \"h\":1:1))) {\n"
               "  func.return\n}\n"},
};

TEST(ArgumentLocationsTest, EveryFormKeepsThem) {
  const DialectRegistry& baseline = DialectRegistry::baseline();
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    std::optional<semantic::Document> document = lowered(c.source, semantic::RetentionMode::Hybrid);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(canonical_text(*document), c.canonical);
    EXPECT_EQ(custom_text(*document, baseline), c.custom);
    semantic::Document changed = *document;
    mark_functions_and_blocks(changed);
    const std::string preserved = preserved_text(changed);
    for (const std::string& output :
         {std::string(c.canonical), std::string(c.custom), preserved}) {
      SCOPED_TRACE(output);
      const auto again = lowered(output, semantic::RetentionMode::Semantic);
      ASSERT_TRUE(again.has_value());
      EXPECT_TRUE(printer::compare::structurally_eq(*document, *again));
    }
    const auto plain = lowered(c.plain, semantic::RetentionMode::Semantic);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(printer::compare::structurally_eq(*document, *plain));
    EXPECT_FALSE(printer::compare::structurally_eq(*plain, *document));
  }
}

// The printed text of a changed function or block holds the locations,
// under the names the source gives its values: a function's custom header,
// the entry block header that opens a function written in generic form
// around its body, and a block written anew.
TEST(ArgumentLocationsTest, ChangedFunctionsAndBlocksPrintThemAgain) {
  constexpr std::string_view TEXT =
      "func.func @f(%a: i32 loc(\"x.py\":1:2), %b: i1) {\n  cf.br ^bb1(%b : i1)\n"
      "^bb1(%y: i1 loc(\"arg\":2:2)):  // the exit\n  return\n}\n";
  std::optional<semantic::Document> document = lowered(TEXT, semantic::RetentionMode::Hybrid);
  ASSERT_TRUE(document.has_value());
  semantic::Document function = *document;
  mark_functions_and_blocks(function);
  function.dirty_blocks.clear();
  // The header comes out as written, the locations of its arguments too.
  EXPECT_EQ(preserved_text(function), TEXT);

  // A function with a location of its own has no custom form: its body is
  // opened by the entry block's header, which the custom header declared.
  // The entry block, which has no label in the source, gets a name that no
  // label of the source uses.
  const std::string located = std::string(TEXT.substr(0, TEXT.size() - 1)) + " loc(\"f\":1:1)\n";
  std::optional<semantic::Document> generic = lowered(located, semantic::RetentionMode::Hybrid);
  ASSERT_TRUE(generic.has_value());
  mark_functions_and_blocks(*generic);
  generic->dirty_blocks.clear();
  const std::string printed = preserved_text(*generic);
  EXPECT_NE(printed.find("\"func.func\"() ({\n^bb2(%a : i32 loc(\"x.py\":1:2), %b : i1):\n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("^bb1(%y: i1 loc(\"arg\":2:2)):  // the exit\n  func.return\n"),
            std::string::npos)
      << printed;

  semantic::Document block = *document;
  mark_functions_and_blocks(block);
  block.dirty_operations.clear();
  EXPECT_EQ(preserved_text(block),
            "func.func @f(%a: i32 loc(\"x.py\":1:2), %b: i1) {\n  cf.br ^bb1(%b : i1)\n"
            "^bb1(%y : i1 loc(\"arg\":2:2)):\n  \"func.return\"() : () -> ()\n}\n");
}

}  // namespace
}  // namespace kavrel::testing
