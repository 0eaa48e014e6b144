// Lowering inputs made of MLIR pieces and random bytes (invalid UTF-8
// among them, inside names, labels, strings and locations): every document
// passes structural validation, every text it keeps is UTF-8, nothing the
// text writes is dropped without a finding, and strict lowering never
// calls a file with syntax findings complete.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/verify/structural_validation.hpp"
#include "support/document_texts.hpp"
#include "support/lowering_properties.hpp"
#include "support/parsed_input.hpp"
#include "support/sanitizers.hpp"

namespace kavrel::semantic {
namespace {

constexpr std::size_t INPUTS = KAVREL_TEST_SANITIZED ? 300 : 2000;

// Pieces that reach every part of lowering; `@` stands for random bytes.
constexpr std::array<std::string_view, 40> PIECES = {
    "\"test.op\"",  "(",          ")",          " : ",         "() -> ()",   "(i32) -> i32",
    "%a",           "%a#1",       "%@",         ", ",          "= ",         "%r:2 = ",
    "[^bb1]",       "[^@ : (%a : i32)]",        "^bb1(%x: i32):", "^@:",     "({",
    "})",           "{",          "}",          "<{",          "}>",         "x = 1",
    "\"@\" = @",    "s = \"@\"",  "loc(\"@\":1:2)", "#a = @",  "!t = i@",    "foo.@ @sym",
    "func.func @f(%a: i32) -> i32 {", "return %a : i32", "arith.constant 1 : i32",
    "cf.br ^bb1", "dense<1> : tensor<2xi32>", "\n", " ", "#loc = loc(\"@\")", "@",
    "{-# x: @ #-}", "affine_map<(d0) -> (d0)>",
};

std::string random_input(std::mt19937& random) {
  std::string text;
  const std::size_t pieces = std::uniform_int_distribution<std::size_t>(1, 40)(random);
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::string_view piece = PIECES[random() % PIECES.size()];
    for (const char c : piece) {
      if (c != '@') {
        text.push_back(c);
        continue;
      }
      const std::size_t bytes = random() % 4;
      for (std::size_t b = 0; b < bytes; ++b) {
        // High bytes more often than not, so that most runs are not UTF-8.
        text.push_back(static_cast<char>(random() % 3 == 0 ? random() % 0x80 : 0x80 + random() % 0x80));
      }
    }
  }
  return text;
}

TEST(RandomInputLoweringTest, DocumentsAreValidAndTheirTextsUtf8) {
  std::mt19937 random(20260121);
  const dialect::DialectRegistry* registries[] = {&dialect::DialectRegistry::empty(),
                                                  &dialect::DialectRegistry::baseline()};
  std::size_t documents = 0;
  for (std::size_t input = 0; input < INPUTS; ++input) {
    const std::string text = random_input(random);
    const dialect::DialectRegistry& registry = *registries[input % 2];
    const auto parsed = testing::parse_input(text, registry);
    ASSERT_TRUE(parsed.has_value());
    for (const bool best_effort : {true, false}) {
      const RetentionMode mode = best_effort ? RetentionMode::Hybrid : RetentionMode::Semantic;
      const LoweringResult result = lowering::lower_with_registry(*parsed, best_effort, mode,
                                                                  registry);
      for (const SemanticDiagnostic& diagnostic : result.diagnostics) {
        ASSERT_FALSE(support::first_invalid_utf8(diagnostic.message)) << diagnostic.message;
      }
      if (!best_effort) {
        ASSERT_EQ(testing::strict_completeness_violation(*parsed, result), std::nullopt) << text;
      }
      if (!result.document) {
        continue;
      }
      ++documents;
      const auto valid = validate_structure(*result.document);
      ASSERT_TRUE(valid.has_value()) << to_string(valid.error()) << "\n" << text;
      ASSERT_EQ(testing::first_non_utf8_text(*result.document), std::nullopt) << text;
      ASSERT_EQ(testing::silent_loss(*parsed, result), std::nullopt) << text;
    }
  }
  EXPECT_GE(documents, INPUTS);
}

}  // namespace
}  // namespace kavrel::semantic
