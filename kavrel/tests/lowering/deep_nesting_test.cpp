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
#include "support/hostile_inputs.hpp"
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
// still bounded by the value depth (and the one level past it that the
// parts of a leaf's spelling may take), whatever the length of the spelling.
constexpr std::size_t ONE_PER_LEVEL = MAX_VALUE_DEPTH + 2;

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
      {"fused_with_metadata", Family::Location,
       [] { return testing::deep_location(testing::DeepLocationForm::FusedWithMetadata, LEVELS); }},
      {"callee_call_sites", Family::Location,
       [] { return testing::deep_location(testing::DeepLocationForm::CalleeCallSites, LEVELS); }},
      {"caller_call_sites", Family::Location,
       [] { return testing::deep_location(testing::DeepLocationForm::CallerCallSites, LEVELS); }},
      {"mixed_locations", Family::Location,
       [] { return testing::deep_location(testing::DeepLocationForm::Mixed, LEVELS); }},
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
// budget refuses the level it cannot afford, with one diagnostic that says
// the stack stopped it (the value stays below the depth bound).
TEST(DeepNestingOnATinyStackTest, EndsWithOneDiagnostic) {
  // The sanitizer build keeps a reserve four times larger; the room above
  // it stays about the same, too small for the value depth at any
  // optimisation level.
  constexpr std::size_t TINY_STACK = KAVREL_TEST_SANITIZED ? 128u << 10 : 64u << 10;
  const std::string spelling = wrapped("tuple<", "i32", ">");
  testing::run_on_small_stack(TINY_STACK, [&] {
    testing::LoweringFixture fixture;
    const TypeValue value = fixture.lower_type(spelling);
    EXPECT_LE(nesting_depth(value), MAX_VALUE_DEPTH);
    EXPECT_EQ(fixture.messages(),
              std::vector<std::string>{std::string(VALUE_STACK_EXHAUSTED_MESSAGE)});
    const auto resolved = fixture.resolve_type(spelling);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error(), VALUE_STACK_EXHAUSTED_MESSAGE);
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

struct ExactCase {
  const char* name;
  Family family;
  // The spelling of n levels: prefix, n opens, the leaf, n closes, suffix.
  std::string_view prefix = {};
  std::string_view open = {};
  std::string_view leaf = {};
  std::string_view close = {};
  std::string_view suffix = {};
};

const ExactCase EXACT_CASES[] = {
    {.name = "arrays", .family = Family::Attribute, .open = "[", .leaf = "1", .close = "]"},
    {.name = "dictionaries",
     .family = Family::Attribute,
     .open = "{a = ",
     .leaf = "1",
     .close = "}"},
    {.name = "types in arrays",
     .family = Family::Attribute,
     .open = "[",
     .leaf = "i32",
     .close = "]"},
    {.name = "tuples", .family = Family::Type, .open = "tuple<", .leaf = "i32", .close = ">"},
    {.name = "function results",
     .family = Family::Type,
     .open = "() -> (",
     .leaf = "i32",
     .close = ")"},
    {.name = "names",
     .family = Family::Location,
     .prefix = "loc(",
     .open = "\"n\"(",
     .leaf = "\"a\":1:2",
     .close = ")",
     .suffix = ")"},
    {.name = "fused",
     .family = Family::Location,
     .prefix = "loc(",
     .open = "fused[",
     .leaf = "\"a\":1:2",
     .close = "]",
     .suffix = ")"},
    {.name = "call sites",
     .family = Family::Location,
     .prefix = "loc(",
     .open = "callsite(\"c\" at ",
     .leaf = "\"a\":1:2",
     .close = ")",
     .suffix = ")"},
    {.name = "callees",
     .family = Family::Location,
     .prefix = "loc(",
     .open = "callsite(",
     .leaf = "\"a\":1:2",
     .close = " at \"c\")",
     .suffix = ")"},
    {.name = "fused with metadata",
     .family = Family::Location,
     .prefix = "loc(",
     .open = "fused<\"m\">[",
     .leaf = "\"a\":1:2",
     .close = "]",
     .suffix = ")"},
};

// The depth of the value that `c` spelled with `n` levels lowers to, and
// whether the document's tables take it.
struct Lowered {
  std::size_t depth = 0;
  bool stored = false;
  std::vector<std::string> messages;
};

Lowered lower_levels(const ExactCase& c, std::size_t n) {
  const std::string spelling = std::string(c.prefix) + repeat(c.open, n) + std::string(c.leaf) +
                               repeat(c.close, n) + std::string(c.suffix);
  testing::LoweringFixture fixture;
  fixture.document().attribute_nesting_limit = 2 * MAX_VALUE_DEPTH;
  Lowered lowered;
  switch (c.family) {
    case Family::Type: {
      const TypeValue value = fixture.lower_type(spelling);
      lowered.depth = nesting_depth(value);
      lowered.stored = fixture.document().intern_type(value, "exact", 2).has_value();
      break;
    }
    case Family::Attribute: {
      const AttributeValue value = fixture.lower_attribute(spelling);
      lowered.depth = nesting_depth(value);
      lowered.stored = fixture.document().intern_attribute(value, "exact", 3).has_value();
      break;
    }
    case Family::Location: {
      const LocationValue value = fixture.lower_location(spelling);
      lowered.depth = nesting_depth(value);
      lowered.stored = fixture.document().push_location(value, "exact").has_value();
      break;
    }
  }
  lowered.messages = fixture.messages();
  return lowered;
}

// A value exactly MAX_VALUE_DEPTH levels deep is kept whole; one level more
// is refused with one diagnostic, and the value that takes its place (the
// invalid value on the last level) still fits the document's tables.
TEST(DeepValueTest, ValuesOfExactlyTheBoundAreKept) {
  for (const ExactCase& c : EXACT_CASES) {
    SCOPED_TRACE(c.name);
    // Each level of the spelling is one level of the value.
    const Lowered one = lower_levels(c, 1);
    const Lowered two = lower_levels(c, 2);
    ASSERT_EQ(two.depth, one.depth + 1);
    const std::size_t levels = MAX_VALUE_DEPTH - (one.depth - 1);

    const Lowered bound = lower_levels(c, levels);
    EXPECT_EQ(bound.messages, std::vector<std::string>{});
    EXPECT_EQ(bound.depth, MAX_VALUE_DEPTH);
    EXPECT_TRUE(bound.stored);

    const Lowered deeper = lower_levels(c, levels + 1);
    EXPECT_EQ(deeper.messages, std::vector<std::string>{std::string(VALUE_TOO_DEEP_MESSAGE)});
    EXPECT_EQ(deeper.depth, MAX_VALUE_DEPTH);
    EXPECT_TRUE(deeper.stored);
  }
}

// The pure location reader takes a chain of names exactly as deep as a
// value may be, equal to the document reading's.
TEST(DeepValueTest, ThePureLocationReaderKeepsValuesOfExactlyTheBound) {
  testing::LoweringFixture fixture;
  const std::size_t names = MAX_VALUE_DEPTH - 1;
  const std::string chain =
      "loc(" + repeat("\"n\"(", names) + "\"a\":1:2" + repeat(")", names) + ")";
  const auto read = locations::parse_location(chain);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(nesting_depth(*read), MAX_VALUE_DEPTH);
  EXPECT_EQ(*read, fixture.lower_location(chain));
  EXPECT_TRUE(fixture.diagnostics().empty());
  const std::string deeper = "loc(\"n\"(" + chain.substr(4, chain.size() - 5) + "))";
  EXPECT_EQ(locations::parse_location(deeper), std::nullopt);
}

// The reading without a document keeps such a value too, and equal.
TEST(DeepValueTest, ResolutionKeepsValuesOfExactlyTheBound) {
  testing::LoweringFixture fixture;
  const std::size_t levels = MAX_VALUE_DEPTH - 1;
  const std::string tuple = repeat("tuple<", levels) + "i32" + repeat(">", levels);
  const TypeValue value = fixture.lower_type(tuple);
  EXPECT_TRUE(fixture.diagnostics().empty());
  EXPECT_EQ(nesting_depth(value), MAX_VALUE_DEPTH);
  const auto resolved = fixture.resolve_type(tuple);
  ASSERT_TRUE(resolved.has_value());
  EXPECT_EQ(*resolved, value);
  EXPECT_FALSE(fixture.resolve_type("tuple<" + tuple + ">").has_value());
}

}  // namespace
}  // namespace kavrel::semantic::values
