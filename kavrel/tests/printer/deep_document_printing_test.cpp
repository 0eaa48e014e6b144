// Documents nested far deeper than any parse limit print on a small stack:
// the printer walks regions with a stack of its own.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "printer/document_print_support.hpp"
#include "printer/nested_document.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::testing {
namespace {

TEST(DeepDocumentPrintingTest, CompactOutputOfAHundredThousandLevels) {
  constexpr std::size_t LEVELS = 100'000;
  const semantic::Document document = nested_document(LEVELS);
  std::string text;
  bool printed = false;
  run_on_stack_of(KAVREL_TEST_SANITIZED ? 512 * 1024 : 64 * 1024, [&] {
    printed = printer::print_with_registry(document, text, false, false,
                                           dialect::DialectRegistry::empty())
                  .has_value();
  });
  ASSERT_TRUE(printed);
  const std::string open = "\"n\"() ({ ";
  const std::string close = " }) : () -> ()";
  EXPECT_EQ(text.substr(0, open.size() + 18), open + "^bb0(%v0 : i32): " + open.substr(0, 1));
  const std::string middle = "\"leaf\"(%v0) : (i32) -> ()";
  EXPECT_EQ(text.size(), LEVELS * (open.size() + close.size()) + middle.size() +
                             std::string("^bb0(%v0 : i32): ").size());
  EXPECT_EQ(text.substr(text.size() - close.size()), close);
}

TEST(DeepDocumentPrintingTest, MultilineOutputIndentsEveryLevel) {
  constexpr std::size_t LEVELS = 1'000;
  const semantic::Document document = nested_document(LEVELS);
  std::string text;
  run_on_stack_of(KAVREL_TEST_SANITIZED ? 512 * 1024 : 64 * 1024, [&] {
    EXPECT_TRUE(printer::print_with_registry(document, text, true, false,
                                             dialect::DialectRegistry::empty()));
  });
  // The leaf stands one level below the last block, whose operations are
  // indented LEVELS levels (the outermost block has a header: one more).
  const std::string leaf = "\n" + std::string(2 * (LEVELS + 1), ' ') + "\"leaf\"(%v0)";
  EXPECT_NE(text.find(leaf), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 15), "\n}) : () -> ()\n");
}

}  // namespace
}  // namespace kavrel::testing
