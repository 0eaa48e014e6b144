// Texts lowered from MLIR print back what MLIR reads as the original: the
// canonical output of each case lowers again into an equal document that
// prints to the same bytes.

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

semantic::LoweringResult lower_text(std::string_view text, bool best_effort) {
  const auto bytes = std::vector<std::uint8_t>(text.begin(), text.end());
  const auto parsed = testing::parse_input(bytes);
  EXPECT_TRUE(parsed.has_value()) << text;
  if (!parsed) {
    return {};
  }
  return semantic::lowering::lower_with_registry(
      *parsed, best_effort, semantic::RetentionMode::Semantic, dialect::DialectRegistry::empty());
}

std::string canonical(const semantic::Document& document) {
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(print_io(document, bytes, true).has_value());
  return {bytes.begin(), bytes.end()};
}

// Lowers `text` strictly, prints it, and checks that the output lowers
// strictly again into an equal document printing the same bytes.
std::string round_trip(std::string_view text) {
  auto first = lower_text(text, false);
  EXPECT_TRUE(first.document.has_value()) << text;
  if (!first.document) {
    return {};
  }
  const std::string printed = canonical(*first.document);
  auto second = lower_text(printed, false);
  EXPECT_TRUE(second.document.has_value()) << printed;
  if (second.document) {
    EXPECT_TRUE(compare::structurally_eq(*first.document, *second.document)) << printed;
    EXPECT_EQ(canonical(*second.document), printed);
  }
  return printed;
}

TEST(LoweredTextRoundTripTest, StrictDocumentsPrintWhatMlirReads) {
  struct Case {
    std::string_view source;
    std::string_view printed;
  } cases[] = {
      // An empty property dictionary is kept apart from none.
      {"\"u.empty\"() <{}> : () -> ()\n\"u.none\"() : () -> ()\n",
       "\"u.empty\"() <{}> : () -> ()\n\"u.none\"() : () -> ()\n"},
      {"\"u.props\"() <{a = \"x\"}> : () -> ()\n", "\"u.props\"() <{a = \"x\"}> : () -> ()\n"},
      // A dialect attribute keeps the type written after it, through an
      // alias too.
      {"#extern = #ml_program.extern : i32\n\"u.a\"() {value = #extern} : () -> ()\n",
       "#extern = #ml_program.extern : i32\n"
       "\"u.a\"() {value = #ml_program.extern : i32} : () -> ()\n"},
      {"\"u.a\"() {a = [#foo.bar : i64, 1], b = #foo<\"x\"> : i8} : () -> ()\n",
       "\"u.a\"() {a = [#foo.bar : i64, 1], b = #foo<\"x\"> : i8} : () -> ()\n"},
      // Strings, names and texts holding bytes that are not UTF-8 print them
      // as escapes, which MLIR reads as the same bytes.
      {"\"t.a\"() {s = \"caf\xe9\", t = 1 : i32} : () -> ()\n",
       "\"t.a\"() {s = \"caf\\E9\", t = 1:i32} : () -> ()\n"},
      {"\"t.a\"() {\"ke\xe9\" = 2, c = @\"caf\xe9\"::@x, a = [\"\xe9\", 1]} : () -> ()\n",
       "\"t.a\"() {a = [\"\\E9\", 1], c = @\"caf\\E9\"::@x, \"ke\\E9\" = 2} : () -> ()\n"},
      {"\"t.a\"() {l = loc(\"f\xe9\":1:2), o = #t.x<\"\xe9\">} : () -> () loc(\"n\xe9\")\n",
       // A dialect body is the dialect's text: MLIR keeps its bytes as they
       // are and would read an escape there as the escape's own bytes.
       "\"t.a\"() {l = loc(\"f\\E9\":1:2), o = #t.x<\"\xe9\">} : () -> () loc(\"n\\E9\")\n"},
      {"\"t.a\"() <{p = \"\xff\\FF\"}> : () -> ()\n",
       "\"t.a\"() <{p = \"\\FF\\FF\"}> : () -> ()\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(round_trip(c.source), c.printed);
  }
}

TEST(LoweredTextRoundTripTest, AnEmptyPropertyDictionaryIsNoAbsentOne) {
  const auto with = lower_text("\"u.op\"() <{}> : () -> ()\n", false);
  const auto without = lower_text("\"u.op\"() : () -> ()\n", false);
  ASSERT_TRUE(with.document && without.document);
  EXPECT_FALSE(compare::structurally_eq(*with.document, *without.document));
  EXPECT_TRUE(compare::structurally_eq(*with.document, *with.document));
}

}  // namespace
}  // namespace kavrel::printer
