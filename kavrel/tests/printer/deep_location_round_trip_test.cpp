// Locations nested as deeply as a value may be, of every form and at every
// place a location is written: they lower, print canonically and in custom
// form, and read back into an equal document; one level more is refused
// with one finding, however much deeper the spelling goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/registry.hpp"
#include "printer/compare/structural_equality.hpp"
#include "printer/print_document.hpp"
#include "semantic/lowering/lowering_driver.hpp"
#include "semantic/lowering/values/alias_expansion.hpp"
#include "semantic/values/value_depth.hpp"
#include "support/hostile_inputs.hpp"
#include "support/parsed_input.hpp"

namespace kavrel::testing {
namespace {

using semantic::values::MAX_VALUE_DEPTH;

semantic::LoweringResult lower(std::string_view text, bool best_effort) {
  parser::ParseLimits limits;
  limits.max_delimiter_depth = 1'000'000;
  const auto& registry = dialect::DialectRegistry::empty();
  const auto parsed = parse_input(text, registry, limits);
  EXPECT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed && parsed->syntax.diagnostics.empty());
  if (!parsed) {
    return {};
  }
  return semantic::lowering::lower_with_registry(*parsed, best_effort,
                                                 semantic::RetentionMode::Semantic, registry);
}

std::string printed(const semantic::Document& document, bool custom) {
  std::string text;
  EXPECT_TRUE(
      printer::print_with_registry(document, text, true, custom, dialect::DialectRegistry::empty())
          .has_value());
  return text;
}

std::size_t deepest_location(const semantic::Document& document) {
  std::size_t deepest = 0;
  for (const semantic::LocationValue& location : document.location_table) {
    deepest = std::max(deepest, semantic::values::nesting_depth(location));
  }
  return deepest;
}

struct Shape {
  DeepLocationForm form;
  LocationPlace place;
};

// Every form after an operation; the mixed form at every place.
std::vector<Shape> shapes() {
  std::vector<Shape> all;
  for (std::size_t form = 0; form < std::size(DEEP_LOCATION_FORM_NAMES); ++form) {
    all.push_back({static_cast<DeepLocationForm>(form), LocationPlace::Operation});
  }
  all.push_back({DeepLocationForm::Mixed, LocationPlace::BlockArgument});
  all.push_back({DeepLocationForm::Mixed, LocationPlace::AliasDefinition});
  return all;
}

// The value levels a location at `shape`'s place may have: the expansion
// of an alias takes one level of the reading, as a `loc(...)` inside
// another does.
std::size_t value_depth_bound(const Shape& shape) {
  return MAX_VALUE_DEPTH - (shape.place == LocationPlace::AliasDefinition ? 1 : 0);
}

std::string text_of(const Shape& shape, std::size_t depth) {
  return located_at(shape.place, deep_location(shape.form, depth), 0);
}

std::string name_of(const Shape& shape) {
  return std::string(DEEP_LOCATION_FORM_NAMES[static_cast<std::size_t>(shape.form)]) + " at " +
         std::string(LOCATION_PLACE_NAMES[static_cast<std::size_t>(shape.place)]);
}

TEST(DeepLocationRoundTripTest, TheDeepestLocationsPrintAndReadBack) {
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(name_of(shape));
    // A leaf below that many levels less one.
    const std::size_t deepest = value_depth_bound(shape) - 1;
    const semantic::LoweringResult first = lower(text_of(shape, deepest), false);
    ASSERT_TRUE(first.document.has_value());
    EXPECT_EQ(deepest_location(*first.document), value_depth_bound(shape));
    for (const bool custom : {false, true}) {
      SCOPED_TRACE(custom ? "custom" : "canonical");
      const std::string text = printed(*first.document, custom);
      const semantic::LoweringResult again = lower(text, false);
      ASSERT_TRUE(again.document.has_value()) << text;
      EXPECT_TRUE(printer::compare::structurally_eq(*first.document, *again.document));
      EXPECT_EQ(printed(*again.document, custom), text);
    }
    // A location one level shallower is another location.
    const semantic::LoweringResult shallower = lower(text_of(shape, deepest - 1), false);
    ASSERT_TRUE(shallower.document.has_value());
    EXPECT_FALSE(printer::compare::structurally_eq(*first.document, *shallower.document));
  }
}

TEST(DeepLocationRoundTripTest, DeeperLocationsEndWithOneFinding) {
  for (const Shape& shape : shapes()) {
    for (const std::size_t depth :
         {value_depth_bound(shape), std::size_t{3000}, std::size_t{50'000}}) {
      SCOPED_TRACE(name_of(shape) + ", depth " + std::to_string(depth));
      const semantic::LoweringResult result = lower(text_of(shape, depth), true);
      EXPECT_FALSE(result.semantically_complete);
      ASSERT_EQ(result.diagnostics.size(), 1u);
      EXPECT_EQ(result.diagnostics[0].message, semantic::values::VALUE_TOO_DEEP_MESSAGE);
      EXPECT_EQ(result.diagnostics[0].kind, semantic::SemanticDiagnosticKind::ResourceLimit);
      ASSERT_TRUE(result.document.has_value());
      EXPECT_EQ(deepest_location(*result.document), value_depth_bound(shape));
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
