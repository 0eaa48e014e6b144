// Values nested deeper than a small thread stack can walk: printing and
// comparison stop, and say that the stack stopped them, where a large stack
// prints and compares the same documents.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "printer/print_error.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "support/parsed_input.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack_thread.hpp"

namespace kavrel::testing {
namespace {

using printer::compare::StructuralComparison;

// Too small for the deepest values, as a frame of any build takes them;
// the sanitizer build keeps a reserve 48 KiB larger and needs a thread
// that much larger, with the same room above the reserve.
constexpr std::size_t SMALL_STACK = (KAVREL_TEST_SANITIZED ? 80 : 32) * 1024;

std::string repeat(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += piece;
  }
  return text;
}

semantic::Document lowered(const std::string& text) {
  parser::ParseLimits limits;
  limits.max_delimiter_depth = 100'000;
  limits.max_attribute_depth = 100'000;
  const auto& registry = dialect::DialectRegistry::empty();
  const auto parsed = parse_input(text, registry, limits);
  EXPECT_TRUE(parsed.has_value());
  semantic::LoweringResult result = semantic::lowering::lower_with_registry(
      *parsed, false, semantic::RetentionMode::Semantic, registry);
  EXPECT_TRUE(result.document.has_value()) << text;
  return std::move(*result.document);
}

struct DeepCase {
  std::string_view name;
  std::string text;
  // The same nesting one level shallower.
  std::string shallower;
};

std::string arrays(std::size_t depth) {
  return "\"t.a\"() {a = " + repeat("[", depth) + "1" + repeat("]", depth) + "} : () -> ()\n";
}

std::string dictionaries(std::size_t depth) {
  return "\"t.a\"() {a = " + repeat("{b = ", depth) + "1" + repeat("}", depth) + "} : () -> ()\n";
}

std::vector<DeepCase> deep_cases() {
  return {
      {.name = "254 arrays", .text = arrays(254), .shallower = arrays(253)},
      {.name = "250 dictionaries", .text = dictionaries(250), .shallower = dictionaries(249)},
  };
}

TEST(DeepValueStackTest, PrintingNamesTheStack) {
  for (const DeepCase& c : deep_cases()) {
    SCOPED_TRACE(c.name);
    const semantic::Document document = lowered(c.text);
    std::string large;
    ASSERT_TRUE(printer::print_with_registry(document, large, false, false,
                                             dialect::DialectRegistry::empty()));
    std::optional<std::expected<void, printer::PrintError>> printed;
    std::string small;
    run_on_exact_stack_of(SMALL_STACK, [&] {
      printed = printer::print_with_registry(document, small, false, false,
                                             dialect::DialectRegistry::empty());
    });
    ASSERT_TRUE(printed.has_value());
    ASSERT_FALSE(printed->has_value());
    EXPECT_EQ(printed->error(), printer::PrintError{printer::PrintError::Format{true}});
    EXPECT_EQ(printer::to_string(printed->error()), printer::PRINT_STACK_EXHAUSTED_MESSAGE);
  }
}

TEST(DeepValueStackTest, ComparisonNamesTheStack) {
  for (const DeepCase& c : deep_cases()) {
    SCOPED_TRACE(c.name);
    const semantic::Document first = lowered(c.text);
    const semantic::Document same = lowered(c.text);
    const semantic::Document other = lowered(c.shallower);
    EXPECT_EQ(printer::compare::compare_structure(first, same), StructuralComparison::Equal);
    EXPECT_EQ(printer::compare::compare_structure(first, other), StructuralComparison::Different);
    std::optional<StructuralComparison> small_same;
    std::optional<StructuralComparison> small_other;
    run_on_exact_stack_of(SMALL_STACK, [&] {
      small_same = printer::compare::compare_structure(first, same);
      small_other = printer::compare::compare_structure(first, other);
    });
    // Equal documents cannot be told equal; different ones may still be
    // told apart where a difference shows before the stack runs short.
    EXPECT_EQ(small_same, StructuralComparison::StackExhausted);
    ASSERT_TRUE(small_other.has_value());
    EXPECT_NE(*small_other, StructuralComparison::Equal);
    EXPECT_FALSE(printer::compare::structurally_eq(first, other));
  }
}

}  // namespace
}  // namespace kavrel::testing
