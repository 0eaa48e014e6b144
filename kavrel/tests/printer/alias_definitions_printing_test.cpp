// The text of a dialect attribute or type is kept as written and may name
// an alias of the file; the file's alias definitions are printed ahead of
// the operations, so that the output defines every alias it names.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::printer {
namespace {

semantic::Document lower_strictly(std::string_view text) {
  const auto bytes = std::vector<std::uint8_t>(text.begin(), text.end());
  const auto parsed = testing::parse_input(bytes);
  EXPECT_TRUE(parsed.has_value());
  auto lowered = semantic::lowering::lower_with_registry(
      *parsed, false, semantic::RetentionMode::Semantic, dialect::DialectRegistry::empty());
  EXPECT_TRUE(lowered.document.has_value()) << text;
  return std::move(*lowered.document);
}

std::string canonical(const semantic::Document& document, bool multiline) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(print_io(document, bytes, multiline).has_value());
  return {bytes.begin(), bytes.end()};
}

TEST(AliasDefinitionsPrintingTest, DefinitionsPrecedeTheOperationsInBothLayouts) {
  struct Case {
    std::string_view source;
    std::string_view multiline;
    std::string_view compact;
  };
  const Case cases[] = {
      {"#desc = #x.d<id = 1>\n\"a.op\"() {t = #x.tag<base = #desc>} : () -> ()\n",
       "#desc = #x.d<id = 1>\n\"a.op\"() {t = #x.tag<base = #desc>} : () -> ()\n",
       "#desc = #x.d<id = 1> \"a.op\"() {t = #x.tag<base = #desc>} : () -> ()"},
      {"!t = !x.t<1>\n#a = #x.a<!t>\n\"a.op\"() {v = #x.b<#a>} : () -> ()\n",
       "!t = !x.t<1>\n#a = #x.a<!t>\n\"a.op\"() {v = #x.b<#a>} : () -> ()\n",
       "!t = !x.t<1> #a = #x.a<!t> \"a.op\"() {v = #x.b<#a>} : () -> ()"},
      {"#unused = 1 : i32\n", "#unused = 1 : i32\n", "#unused = 1 : i32"},
      // The trivia after a definition is not part of it; a `//` inside a
      // string is no comment.
      {"#b = 1 : i32 // one\n\n#c = \"//x\" // two\n#loc = loc(\"n\")\n"
       "\"x\"() : () -> ()\n",
       "#b = 1 : i32\n#c = \"//x\"\n#loc = loc(\"n\")\n\"x\"() : () -> ()\n",
       "#b = 1 : i32 #c = \"//x\" #loc = loc(\"n\") \"x\"() : () -> ()"},
  };
  for (const Case& c : cases) {
    const semantic::Document document = lower_strictly(c.source);
    EXPECT_EQ(canonical(document, true), c.multiline);
    EXPECT_EQ(canonical(document, false), c.compact);
  }
}

TEST(AliasDefinitionsPrintingTest, OutputNamingAnAliasReadsBackEqualAndPrintsTheSameBytes) {
  const semantic::Document first = lower_strictly(
      "#root = #x.root<id = \"r\">\n"
      "#desc = #x.desc<members = {<#root, 0>}>\n"
      "\"a.store\"() {tbaa = [#x.tag<base = #desc, access = #desc>]} : () -> ()\n");
  for (const bool multiline : {true, false}) {
    const std::string printed = canonical(first, multiline);
    const semantic::Document second = lower_strictly(printed);
    EXPECT_TRUE(compare::structurally_eq(first, second)) << printed;
    EXPECT_EQ(canonical(second, multiline), printed);
  }
}

}  // namespace
}  // namespace kavrel::printer
