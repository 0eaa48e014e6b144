/*
 * Checks how configurations turn into a registry, from JSON text through parsing, expansion and
 * merging to the built result. Failures are compared by message, which fixes both the wording and
 * which of several problems is reported first. Successful builds are mostly compared by content
 * identity, so repeated or reordered entries must not change it. The lower-level build_entries and
 * the one-preset from_name are tested on their own at the end.
 */
#include "dialect/config/registry_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::dialect::config {
namespace {

// Parses each text into a configuration at the same index. A text that fails to parse is recorded
// as a failure and leaves an empty configuration in its place, so the positions of the others do
// not shift.
std::vector<RegistryConfig> read_all(const std::vector<std::string>& texts) {
  std::vector<RegistryConfig> configs;
  for (const std::string& text : texts) {
    auto config = RegistryConfig::from_json(text);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result. The same holds for the other checks that print an error.
    EXPECT_TRUE(config.has_value()) << text << ": " << json::to_string(config.error());
    configs.push_back(config ? std::move(*config) : RegistryConfig{});
  }
  return configs;
}

// A configuration holding only `body` besides empty builtins and shapes.
std::string with(std::string_view body) {
  // The object is left open here and closed on return. The body must therefore be bare members
  // without braces or a leading comma, such as "presets": ["arith"].
  std::string text = R"({"builtins": [], "operation_shapes": [])";
  if (!body.empty()) {
    text += ", ";
    text += body;
  }
  return text + "}";
}

// Wraps the given entries in the operation_shapes array; several entries need their own commas
// between them.
std::string shapes(std::string_view entries) {
  return std::string(R"({"builtins": [], "operation_shapes": [)") + std::string(entries) + "]}";
}

// The configurations are JSON texts in the order they are handed to the builder, which matters
// because some errors depend on that order.
struct BuildManyCase {
  std::string name;
  std::vector<std::string> configs;
  // Empty when the build succeeds.
  std::string error{};
};

// The expected errors fix an order of checks. Imports are refused first, even when an earlier
// configuration names an unknown preset. An expansion error then wins over conflicts between later
// configurations. When configurations are merged, conflicting shapes are reported before
// conflicting formats, and within one kind the lowest name comes first, whatever the listing
// order.
TEST(BuildMany, MergesOrReportsTheFirstProblem) {
  // Equality is strict: "attr-dict" and "attr-dict " with a trailing space conflict, and so do the
  // same alternatives in another order. Giving one operation a shape in one configuration and a
  // format in another is an error of its own, reported as a duplicate and not as a conflict. In
  // the lowest-name case z.op is listed first in both configurations, yet a.op is reported.
  const BuildManyCase cases[] = {
      {.name = "no configurations", .configs = {}},
      {.name = "imports refused before an earlier invalid configuration",
       .configs = {with(R"("presets": ["nope"])"), with(R"("imports": ["x.json"])")},
       .error = "registry imports require a filesystem loader such as "
                "DialectRegistry::from_config_file"},
      {.name = "different shapes",
       .configs = {shapes(R"({"name": "t.op", "shape": "binary_operands"})"),
                   shapes(R"({"name": "t.op", "shape": "unary_operand"})")},
       .error = "conflicting operation shapes for: t.op"},
      {.name = "same shape twice",
       .configs = {shapes(R"({"name": "t.op", "shape": "binary_operands"})"),
                   shapes(R"({"name": "t.op", "shape": "binary_operands"})")}},
      {.name = "different formats",
       .configs = {with(R"("operation_formats": [{"name": "t.op", "format": "attr-dict"}])"),
                   with(R"("operation_formats": [{"name": "t.op", "format": "attr-dict "}])")},
       .error = "conflicting operation formats for: t.op"},
      {.name = "alternatives in another order",
       .configs = {with(R"("operation_alternatives": [{"name": "t.op", "alternatives": [
                         {"shape": "binary_operands"}, {"shape": "unary_operand"}]}])"),
                   with(R"("operation_alternatives": [{"name": "t.op", "alternatives": [
                         {"shape": "unary_operand"}, {"shape": "binary_operands"}]}])")},
       .error = "conflicting operation alternatives for: t.op"},
      {.name = "different call targets",
       .configs = {shapes(R"({"name": "t.call", "shape": "call_like", "callee_attribute": "a"})"),
                   shapes(R"({"name": "t.call", "shape": "call_like", "callee_attribute": "b"})")},
       .error = "conflicting call-target attributes for: t.call"},
      {.name = "shape and format for one operation",
       .configs = {shapes(R"({"name": "t.op", "shape": "binary_operands"})"),
                   with(R"("operation_formats": [{"name": "t.op", "format": "attr-dict"}])")},
       .error = "duplicate declarative operation: t.op"},
      {.name = "custom entry for a built-in operation",
       .configs = {R"({"builtins": ["func.call"], "operation_shapes": []})",
                   shapes(R"({"name": "func.call", "shape": "call_like"})")},
       .error = "custom operation conflicts with registered operation: func.call"},
      {.name = "first expansion error wins over later conflicts",
       .configs = {with(R"("presets": ["nope"])"),
                   shapes(R"({"name": "t.op", "shape": "binary_operands"})"),
                   shapes(R"({"name": "t.op", "shape": "unary_operand"})")},
       .error = "unknown registry preset: nope"},
      {.name = "shapes conflict before formats",
       .configs = {R"({"builtins": [],
                       "operation_shapes": [{"name": "z.op", "shape": "binary_operands"}],
                       "operation_formats": [{"name": "a.op", "format": "attr-dict"}]})",
                   R"({"builtins": [],
                       "operation_shapes": [{"name": "z.op", "shape": "unary_operand"}],
                       "operation_formats": [{"name": "a.op", "format": "`x` attr-dict"}]})"},
       .error = "conflicting operation shapes for: z.op"},
      {.name = "the lowest name conflicts first",
       .configs = {shapes(R"({"name": "z.op", "shape": "binary_operands"},
                             {"name": "a.op", "shape": "binary_operands"})"),
                   shapes(R"({"name": "z.op", "shape": "unary_operand"},
                             {"name": "a.op", "shape": "unary_operand"})")},
       .error = "conflicting operation shapes for: a.op"},
      {.name = "unknown builtin",
       .configs = {R"({"builtins": ["func.nope"], "operation_shapes": []})"},
       .error = "unknown declarative operation: func.nope"},
  };
  for (const BuildManyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The parsed configurations are kept in a named vector because the builder receives a view of
    // them.
    const std::vector<RegistryConfig> configs = read_all(c.configs);
    auto registry = build_many(configs);
    if (c.error.empty()) {
      EXPECT_TRUE(registry.has_value()) << to_string(registry.error());
    } else {
      // Reading error() on a successful result would be invalid, so this check must stop the test
      // before the message is compared.
      ASSERT_FALSE(registry.has_value());
      EXPECT_EQ(to_string(registry.error()), c.error);
    }
  }
}

// With nothing to merge, the result must match a registry made directly from an empty list of
// declarative operations. No builtins are added on their own: even builtin.module has to come from
// a configuration or preset.
TEST(BuildMany, EmptyListBuildsTheEmptyDeclarativeRegistry) {
  auto built = build_many({});
  auto declarative = DialectRegistry::declarative({});
  ASSERT_TRUE(built.has_value());
  ASSERT_TRUE(declarative.has_value());
  EXPECT_EQ(built->content_identity(), declarative->content_identity());
  EXPECT_TRUE(built->descriptors().empty());
  EXPECT_TRUE(built->operation_shapes().empty());
  EXPECT_TRUE(built->operation_formats().empty());
  EXPECT_TRUE(built->operation_alternatives().empty());
  EXPECT_TRUE(built->call_target_attributes().empty());
}

TEST(BuildMany, RepeatedEntriesBuildTheRegistryOfOne) {
  // The first group repeats a whole preset and the second a single shape, so merging is tested on
  // expanded entries as well as on directly written ones.
  const std::vector<std::vector<std::string>> groups = {
      {with(R"("presets": ["arith"])"), with(R"("presets": ["arith"])")},
      {shapes(R"({"name": "t.op", "shape": "binary_operands"})"),
       shapes(R"({"name": "t.op", "shape": "binary_operands"})")},
  };
  for (const auto& group : groups) {
    SCOPED_TRACE(group.front());
    const std::vector<RegistryConfig> both = read_all(group);
    auto twice = build_many(both);
    // The texts in a group are identical, so the first parsed configuration alone is the reference
    // for the pair.
    auto once = build_many(std::span(both).first(1));
    ASSERT_TRUE(twice.has_value()) << to_string(twice.error());
    ASSERT_TRUE(once.has_value()) << to_string(once.error());
    EXPECT_EQ(twice->content_identity(), once->content_identity());
    // The size check makes a doubled entry visible as a plain count, next to the less telling
    // identity mismatch.
    EXPECT_EQ(twice->operation_shapes().size(), once->operation_shapes().size());
  }
}

// The entries reach the registry sorted by name, so the order in which a
// configuration lists them changes nothing, not even the content identity.
TEST(BuildMany, OrderOfEntriesDoesNotMatter) {
  // Holds each kind of entry, with names from a to f rising across the kinds. The second text
  // lists the same entries backwards but leaves the alternatives inside each operation in place,
  // as their order is part of the meaning.
  const std::string ascending = R"j({
    "builtins": ["builtin.module", "func.call", "func.func"],
    "operation_shapes": [
      {"name": "a.call", "shape": "call_like", "callee_attribute": "target"},
      {"name": "a.neg", "shape": "unary_operand"},
      {"name": "b.add", "shape": "binary_operands"}],
    "operation_formats": [
      {"name": "c.cast", "format": "$operands attr-dict `:` type($operands) `to` type($results)"},
      {"name": "d.tag", "format": "attr-dict"}],
    "operation_alternatives": [
      {"name": "e.one", "alternatives": [{"shape": "binary_operands"}, {"shape": "unary_operand"}]},
      {"name": "f.two", "alternatives": [{"shape": "unary_operand"}, {"format": "attr-dict"}]}]})j";
  const std::string descending = R"j({
    "builtins": ["func.func", "func.call", "builtin.module"],
    "operation_shapes": [
      {"name": "b.add", "shape": "binary_operands"},
      {"name": "a.neg", "shape": "unary_operand"},
      {"name": "a.call", "shape": "call_like", "callee_attribute": "target"}],
    "operation_formats": [
      {"name": "d.tag", "format": "attr-dict"},
      {"name": "c.cast", "format": "$operands attr-dict `:` type($operands) `to` type($results)"}],
    "operation_alternatives": [
      {"name": "f.two", "alternatives": [{"shape": "unary_operand"}, {"format": "attr-dict"}]},
      {"name": "e.one", "alternatives": [{"shape": "binary_operands"}, {"shape": "unary_operand"}]}]})j";
  const std::vector<RegistryConfig> up = read_all({ascending});
  const std::vector<RegistryConfig> down = read_all({descending});
  auto from_up = build_many(up);
  auto from_down = build_many(down);
  ASSERT_TRUE(from_up.has_value()) << to_string(from_up.error());
  ASSERT_TRUE(from_down.has_value()) << to_string(from_down.error());
  EXPECT_EQ(from_up->content_identity(), from_down->content_identity());

  std::vector<std::string> names;
  // The names are read from the registry built from the descending text, so an order taken over
  // from the input would show.
  for (std::string_view name : from_down->operation_names()) {
    names.emplace_back(name);
  }
  // Builtins come first, in an order of the registry's own: func.func before func.call matches
  // neither the ascending nor the descending text. Shapes, formats and alternatives follow as
  // groups, each sorted by name.
  EXPECT_EQ(names,
            (std::vector<std::string>{"builtin.module", "func.func", "func.call", "a.call", "a.neg",
                                      "b.add", "c.cast", "d.tag", "e.one", "f.two"}));
  // The custom callee attribute stays with its operation when the entries are sorted.
  EXPECT_EQ(from_down->call_target_attribute("a.call"), "target");

  // Splitting the same entries over two configurations in either order also
  // builds the same registry.
  const std::vector<RegistryConfig> split =
      read_all({shapes(R"({"name": "b.add", "shape": "binary_operands"})"),
                shapes(R"({"name": "a.neg", "shape": "unary_operand"})")});
  // The split pair starts with b.add and the swapped pair with a.neg, so only the order of the
  // configurations differs.
  const std::vector<RegistryConfig> swapped = {split[1], split[0]};
  auto one = build_many(split);
  auto other = build_many(swapped);
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(one->content_identity(), other->content_identity());
}

// Starts from ExpandedConfig directly, skipping parsing, presets and merging, to test the last
// step alone.
TEST(BuildEntries, HandsSortedEntriesToTheRegistry) {
  ExpandedConfig entries;
  entries.builtins = {"func.func", "builtin.module"};
  // Given as t.b before t.a, and expected back as t.a before t.b.
  entries.operation_shapes = {{"t.b", OperationShape::UnaryOperand},
                              {"t.a", OperationShape::CallLike}};
  entries.operation_formats = {{"t.f", "attr-dict"}};
  // One pair has the default attribute and one a custom one. The custom pair names t.z, which has
  // no shape here, and is kept all the same.
  entries.call_target_attributes = {{"t.a", "callee"}, {"t.z", "target"}};
  auto registry = build_entries(entries);
  ASSERT_TRUE(registry.has_value()) << to_string(registry.error());
  ASSERT_EQ(registry->descriptors().size(), 2u);
  ASSERT_EQ(registry->operation_shapes().size(), 2u);
  EXPECT_EQ(registry->operation_shapes()[0].name, "t.a");
  EXPECT_EQ(registry->operation_shapes()[1].name, "t.b");
  EXPECT_EQ(registry->operation_format("t.f"), "attr-dict");
  // "callee" pairs are dropped; call_like reports "callee" anyway.
  ASSERT_EQ(registry->call_target_attributes().size(), 1u);
  EXPECT_EQ(registry->call_target_attributes()[0],
            (CallTargetAttribute{.operation = "t.z", .attribute = "target"}));
  // The lookup by operation still answers for t.a although its pair is no longer stored, so the
  // stored list alone does not tell which operations have a call target.
  EXPECT_EQ(registry->call_target_attribute("t.a"), "callee");
  // The module alias is on although nothing in the entries asks for it.
  EXPECT_TRUE(registry->module_alias());

  ExpandedConfig bad_format;
  // A lone "$" names nothing to print. Format texts are thus checked while the registry is built,
  // and the error says which kind of problem it was through its variant.
  bad_format.operation_formats = {{"t.f", "$"}};
  auto refused = build_entries(bad_format);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(std::holds_alternative<DeclarativeRegistryError::InvalidOperationFormat>(
      refused.error().value));
}

TEST(FromName, BuildsOnePreset) {
  // The builtins are listed in full, including the four basic ones, and are compared as a whole
  // after sorting.
  const struct {
    std::string name;
    std::vector<std::string> builtins;
    std::size_t shapes;
  } cases[] = {
      {.name = "arith",
       .builtins = {"builtin.module", "func.func", "func.return", "func.call", "arith.constant"},
       .shapes = 42},
      {.name = "cf",
       .builtins = {"builtin.module", "func.func", "func.return", "func.call", "cf.br",
                    "cf.cond_br"},
       .shapes = 0},
      {.name = "func",
       .builtins = {"builtin.module", "func.func", "func.return", "func.call"},
       .shapes = 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto registry = from_name(c.name);
    ASSERT_TRUE(registry.has_value()) << to_string(registry.error());
    std::vector<std::string> builtins;
    for (const OperationDescriptor& descriptor : registry->descriptors()) {
      builtins.emplace_back(descriptor.name);
    }
    // The registry keeps builtins in its own stored order, so both sides are sorted and only the
    // set of names and their number matter.
    std::ranges::sort(builtins);
    std::vector<std::string> expected = c.builtins;
    std::ranges::sort(expected);
    EXPECT_EQ(builtins, expected);
    EXPECT_EQ(registry->operation_shapes().size(), c.shapes);
  }
  auto arith = from_name("arith");
  ASSERT_TRUE(arith.has_value());
  // A shape count alone would not notice swapped shapes, so two operations are also looked up by
  // name.
  EXPECT_EQ(arith->operation_shape("arith.addi"), OperationShape::BinaryOperands);
  EXPECT_EQ(arith->operation_shape("arith.index_cast"), OperationShape::UnaryOperand);
  auto cf = from_name("cf");
  ASSERT_TRUE(cf.has_value());
  // The cf preset adds only builtins to the basic ones, so each of the other lists must be empty.
  EXPECT_TRUE(cf->operation_formats().empty());
  EXPECT_TRUE(cf->operation_alternatives().empty());
  EXPECT_TRUE(cf->call_target_attributes().empty());

  for (const std::string_view refused : {"nope", "Arith", ""}) {
    SCOPED_TRACE(refused);
    auto registry = from_name(refused);
    ASSERT_FALSE(registry.has_value());
    // The message repeats the name exactly as given: "Arith" is reported with its capital letter,
    // not folded to the preset it resembles.
    EXPECT_EQ(to_string(registry.error()), "unknown registry preset: " + std::string(refused));
  }
}

}  // namespace
}  // namespace kavrel::dialect::config
