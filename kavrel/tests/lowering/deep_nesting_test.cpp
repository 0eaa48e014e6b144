// Spellings nested far deeper than any value may be: every reader ends with
// a bounded number of diagnostics and a value that fits the value depth,
// on a thread with a small stack. Each reading costs time in proportion to
// the length of the spelling times the value depth, so every shape is a
// test of its own.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lowering/lowering_fixture.hpp"
#include "semantic/values/value_depth.hpp"
#include "support/sanitizers.hpp"
#include "support/small_stack.hpp"

namespace kavrel::semantic::values {
namespace {

// The readings stop at the value depth; at that depth they take about
// 320 KiB of stack in an optimised build. Unoptimised sanitizer builds are
// many times slower and spend several times the stack per frame; 5,000
// levels still need far more stack than their thread has if a reader
// recursed once per level.
constexpr std::size_t LEVELS = KAVREL_TEST_SANITIZED ? 5000 : 100000;
constexpr std::size_t STACK_BYTES = KAVREL_TEST_SANITIZED ? 4u << 20 : 512u << 10;

// Most shapes end with the one diagnostic of the refused level. Where each
// level checks its element (a complex must hold an integer or float, a
// memory space must be no type), every enclosing level also reports, once:
// still bounded by the value depth, whatever the length of the spelling.
constexpr std::size_t ONE_PER_LEVEL = MAX_VALUE_DEPTH;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    text += piece;
  }
  return text;
}

std::string wrapped(std::string_view open, std::string_view middle, std::string_view close) {
  return repeat(open, LEVELS) + std::string(middle) + repeat(close, LEVELS);
}

enum class Family { Type, Attribute, Location };

struct DeepCase {
  std::string name;
  Family family;
  std::function<std::string()> spelling;
  std::size_t max_diagnostics = 2;
};

void PrintTo(const DeepCase& c, std::ostream* out) { *out << c.name; }

const std::vector<DeepCase>& cases() {
  static const std::vector<DeepCase> all{
      {"tuples", Family::Type, [] { return wrapped("tuple<", "i32", ">"); }},
      {"unterminated_tuples", Family::Type, [] { return repeat("tuple<", LEVELS); }},
      {"parenthesised_types", Family::Type, [] { return wrapped("(", "i32", ")"); }},
      {"function_types", Family::Type,
       [] { return repeat("(", LEVELS) + "i32" + repeat(") -> i32", LEVELS); }},
      {"function_results", Family::Type, [] { return repeat("() -> ", LEVELS) + "i32"; }},
      {"complex_types", Family::Type, [] { return wrapped("complex<", "f32", ">"); },
       ONE_PER_LEVEL},
      {"tensor_encodings", Family::Type, [] { return wrapped("tensor<1xi32, ", "i32", ">"); }},
      {"memref_spaces", Family::Type, [] { return wrapped("memref<1xi32, 1, ", "1", ">"); },
       ONE_PER_LEVEL},
      {"memref_layouts", Family::Type, [] { return wrapped("memref<1xi32, [", "1", "]>"); }},
      {"vector_elements", Family::Type, [] { return wrapped("vector<2x", "f32", ">"); }},
      {"arrays", Family::Attribute, [] { return wrapped("[", "1", "]"); }},
      {"unterminated_arrays", Family::Attribute, [] { return repeat("[", LEVELS); }},
      {"dictionaries", Family::Attribute, [] { return wrapped("{a = ", "1", "}"); }},
      {"type_attributes", Family::Attribute, [] { return wrapped("type<tuple<", "i32", ">>"); }},
      {"parenthesised_attributes", Family::Attribute, [] { return wrapped("(", "1", ")"); }},
      {"attribute_locations", Family::Attribute,
       [] { return "loc(" + wrapped("callsite(", "\"a\"", " at \"b\")") + ")"; }},
      {"call_sites", Family::Location,
       [] { return "loc(" + wrapped("callsite(loc(", "\"a\"", ") at \"b\")") + ")"; }},
      {"unterminated_call_sites", Family::Location, [] { return repeat("loc(callsite(", LEVELS); }},
      {"names", Family::Location, [] { return "loc(" + wrapped("\"n\"(", "\"a\"", ")") + ")"; }},
      {"fused", Family::Location, [] { return "loc(" + wrapped("fused[", "\"a\"", "]") + ")"; }},
      {"locations", Family::Location, [] { return wrapped("loc(", "\"a\"", ")"); }},
  };
  return all;
}

// The document reading's value fits the depth and can be stored; the
// reading without a document refuses.
void read(const DeepCase& c, const std::string& spelling) {
  testing::LoweringFixture fixture;
  // Past the attribute nesting limit only the value depth bounds readings.
  fixture.document().attribute_nesting_limit = LEVELS * 2;
  switch (c.family) {
    case Family::Type: {
      const TypeValue value = fixture.lower_type(spelling);
      EXPECT_LE(nesting_depth(value), MAX_VALUE_DEPTH);
      EXPECT_TRUE(fixture.document().intern_type(value, "deep", 2).has_value());
      EXPECT_FALSE(fixture.resolve_type(spelling).has_value());
      break;
    }
    case Family::Attribute: {
      const AttributeValue value = fixture.lower_attribute(spelling);
      EXPECT_LE(nesting_depth(value), MAX_VALUE_DEPTH);
      EXPECT_TRUE(fixture.document().intern_attribute(value, "deep", 3).has_value());
      EXPECT_FALSE(fixture.resolve_attribute(spelling).has_value());
      break;
    }
    case Family::Location: {
      const LocationValue value = fixture.lower_location(spelling);
      EXPECT_LE(nesting_depth(value), MAX_VALUE_DEPTH);
      EXPECT_TRUE(fixture.document().push_location(value, "deep").has_value());
      EXPECT_EQ(locations::parse_location(spelling), std::nullopt);
      break;
    }
  }
  EXPECT_GE(fixture.diagnostics().size(), 1u);
  EXPECT_LE(fixture.diagnostics().size(), c.max_diagnostics);
}

class DeepNestingTest : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepNestingTest, EndsWithBoundedDiagnosticsOnASmallStack) {
  const DeepCase& c = GetParam();
  const std::string spelling = c.spelling();
  testing::run_on_small_stack(STACK_BYTES, [&] { read(c, spelling); });
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepNestingTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<DeepCase>& shape) {
                           return shape.param.name;
                         });

// On a thread whose stack is too small for the value depth, the stack
// budget refuses the level it cannot afford, with the same one diagnostic.
TEST(DeepNestingOnATinyStackTest, EndsWithOneDiagnostic) {
  constexpr std::size_t TINY_STACK = KAVREL_TEST_SANITIZED ? 512u << 10 : 64u << 10;
  const std::string spelling = wrapped("tuple<", "i32", ">");
  testing::run_on_small_stack(TINY_STACK, [&] {
    testing::LoweringFixture fixture;
    const TypeValue value = fixture.lower_type(spelling);
    EXPECT_LE(nesting_depth(value), MAX_VALUE_DEPTH);
    EXPECT_EQ(fixture.messages(), std::vector<std::string>{std::string(VALUE_TOO_DEEP_MESSAGE)});
    EXPECT_FALSE(fixture.resolve_type(spelling).has_value());
    const AttributeValue array = fixture.lower_attribute(wrapped("[", "1", "]"));
    EXPECT_LE(nesting_depth(array), MAX_VALUE_DEPTH);
  });
}

TEST(DeepAliasChainTest, StopsAtTheValueDepth) {
  testing::run_on_small_stack(STACK_BYTES, [] {
    testing::LoweringFixture fixture;
    fixture.document().alias_expansion_limit = LEVELS * 2;
    for (std::size_t i = 0; i < LEVELS; ++i) {
      fixture.define("!t" + std::to_string(i), "!t" + std::to_string(i + 1));
      fixture.define("#a" + std::to_string(i), "[#a" + std::to_string(i + 1) + "]");
      fixture.define("#l" + std::to_string(i), "loc(#l" + std::to_string(i + 1) + ")");
      fixture.define("#m" + std::to_string(i), "#m" + std::to_string(i + 1));
    }
    fixture.define("!t" + std::to_string(LEVELS), "i32");
    fixture.define("#m" + std::to_string(LEVELS), "affine_map<(d0) -> (d0)>");
    EXPECT_EQ(fixture.lower_type("!t0").kind(), TypeValue::Kind::Invalid);
    EXPECT_EQ(fixture.lower_attribute("#a0").kind(), AttributeValue::Kind::Invalid);
    EXPECT_EQ(fixture.lower_location("#l0").kind(), LocationValue::Kind::Invalid);
    EXPECT_EQ(fixture.lower_attribute("#m0").kind(), AttributeValue::Kind::Invalid);
    EXPECT_EQ(fixture.messages(), std::vector<std::string>(4, std::string(VALUE_TOO_DEEP_MESSAGE)));
    EXPECT_FALSE(fixture.resolve_type("!t0").has_value());
    EXPECT_FALSE(fixture.resolve_attribute("#a0").has_value());
  });
}

// A spelling may nest MAX_VALUE_DEPTH - 1 levels, leaves included; the
// level below is refused with one diagnostic, and its invalid sentinel
// makes the value exactly MAX_VALUE_DEPTH levels deep.
TEST(DeepValueTest, ValuesUpToTheBoundAreKept) {
  testing::LoweringFixture fixture;
  const std::size_t levels = MAX_VALUE_DEPTH - 2;
  const std::string tuple = repeat("tuple<", levels) + "i32" + repeat(">", levels);
  const TypeValue value = fixture.lower_type(tuple);
  EXPECT_TRUE(fixture.diagnostics().empty());
  EXPECT_EQ(nesting_depth(value), MAX_VALUE_DEPTH - 1);
  const auto resolved = fixture.resolve_type(tuple);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, value);

  const std::string deeper = "tuple<" + tuple + ">";
  const TypeValue refused = fixture.lower_type(deeper);
  EXPECT_EQ(fixture.messages(), std::vector<std::string>{std::string(VALUE_TOO_DEEP_MESSAGE)});
  EXPECT_EQ(nesting_depth(refused), MAX_VALUE_DEPTH);
  EXPECT_FALSE(fixture.resolve_type(deeper).has_value());
}

}  // namespace
}  // namespace kavrel::semantic::values
