/*
 * Checks how a parsed configuration is expanded into the final sets and maps, with presets merged
 * into its own entries, and which names are valid attribute names. Texts go through expand(),
 * which parses first and then calls RegistryConfig::expanded(). One table expects a refusal with
 * an exact error, and the tests after it compare the expanded contents. The attribute name table
 * at the end covers the rule that callee attributes are also held to in the refusal table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "dialect/config/attribute_name.hpp"
#include "dialect/config/registry_config.hpp"

namespace kavrel::dialect::config {
namespace {

using Error = DeclarativeRegistryError;

// A configuration with the given members besides the two required lists.
std::string config_text(std::string_view members) {
  // The closing brace is left off here and added on return, so that members can be appended in
  // between. Members must not name the two lists again; cases that need entries in them write out
  // the whole object.
  std::string text = R"({"builtins": [], "operation_shapes": [])";
  // The comma is added only when something follows it, since JSON does not allow a trailing one.
  // An empty argument therefore gives {"builtins": [], "operation_shapes": []}.
  if (!members.empty()) {
    text += ", ";
    text += members;
  }
  return text + "}";
}

// Keeps parse failures apart from expansion errors. A text that does not parse fails the
// EXPECT_TRUE here and returns a value, so a refusal case cannot pass because of a typing mistake
// in its JSON.
std::expected<ExpandedConfig, Error> expand(const std::string& text) {
  auto config = RegistryConfig::from_json(text);
  EXPECT_TRUE(config.has_value()) << text;
  if (!config) {
    // This equals what the tests for empty results expect, but the failed check above has already
    // marked the test as failed.
    return ExpandedConfig{};
  }
  return RegistryConfig::expanded(*config);
}

// The text is an owning string because config_text() returns a temporary, which a view would
// outlive. The name can be a view, as the cases set it from string literals.
struct ErrorCase {
  std::string_view name;
  std::string text;
  Error error;
};

TEST(RegistryConfigExpanded, RefusesWithTheOffendingName) {
  // An entry repeated within the configuration's own lists is a DuplicateOperation, even when both
  // copies are identical or of different kinds. An entry that differs from a preset's is a
  // Conflicting error instead. Where a text has two faults, order decides: the unknown preset
  // "nope" is reported although func.func is also listed twice. A callee attribute needs a
  // call_like shape or a format that compiles and captures $callee, and with alternatives one
  // plain grammar is enough to refuse it. A null shape counts as absent.
  const ErrorCase cases[] = {
      {.name = "preset listed twice",
       .text = config_text(R"("presets": ["arith", "math", "arith"])"),
       .error = {Error::DuplicatePreset{"arith"}}},
      {.name = "preset in other letter case",
       .text = config_text(R"("presets": ["Arith"])"),
       .error = {Error::UnknownPreset{"Arith"}}},
      {.name = "empty preset name",
       .text = config_text(R"("presets": [""])"),
       .error = {Error::UnknownPreset{""}}},
      {.name = "upstream dialect without a preset",
       .text = config_text(R"("presets": ["emitc", "sparse"])"),
       .error = {Error::UnknownPreset{"sparse"}}},
      {.name = "presets come before everything else",
       .text = R"({"presets": ["nope"], "builtins": ["func.func", "func.func"],
                   "operation_shapes": []})",
       .error = {Error::UnknownPreset{"nope"}}},
      {.name = "builtin listed twice",
       .text = R"({"builtins": ["func.func", "func.func"], "operation_shapes": []})",
       .error = {Error::DuplicateOperation{"func.func"}}},
      {.name = "shape listed twice",
       .text = R"({"builtins": [], "operation_shapes": [
                   {"name": "t.a", "shape": "unary_operand"},
                   {"name": "t.a", "shape": "unary_operand"}]})",
       .error = {Error::DuplicateOperation{"t.a"}}},
      {.name = "shape conflicting with a preset",
       .text = R"({"presets": ["arith"], "builtins": [], "operation_shapes": [
                   {"name": "arith.addi", "shape": "unary_operand"}]})",
       .error = {Error::ConflictingShape{"arith.addi"}}},
      {.name = "callee attribute on a plain shape",
       .text = R"({"builtins": [], "operation_shapes": [
                   {"name": "t.neg", "shape": "unary_operand", "callee_attribute": "callee"}]})",
       .error = {Error::InvalidCallTargetAttribute{"t.neg"}}},
      {.name = "callee attribute with an empty segment",
       .text = R"({"builtins": [], "operation_shapes": [
                   {"name": "t.call", "shape": "call_like", "callee_attribute": "a..b"}]})",
       .error = {Error::InvalidCallTargetAttribute{"t.call"}}},
      {.name = "callee attribute with a hyphen",
       .text = R"({"builtins": [], "operation_shapes": [
                   {"name": "t.call", "shape": "call_like", "callee_attribute": "the-callee"}]})",
       .error = {Error::InvalidCallTargetAttribute{"t.call"}}},
      {.name = "call target conflicting with a preset",
       .text = R"({"presets": ["async"], "builtins": [], "operation_shapes": [
                   {"name": "async.call", "shape": "call_like", "callee_attribute": "target"}]})",
       .error = {Error::ConflictingCallTargetAttribute{"async.call"}}},
      {.name = "same name as shape and format",
       .text = R"({"builtins": [], "operation_shapes": [{"name": "t.a", "shape": "unary_operand"}],
                   "operation_formats": [{"name": "t.a", "format": "attr-dict"}]})",
       .error = {Error::DuplicateOperation{"t.a"}}},
      {.name = "format listed twice",
       .text = config_text(R"("operation_formats": [{"name": "t.f", "format": "attr-dict"},
                                                     {"name": "t.f", "format": "attr-dict"}])"),
       .error = {Error::DuplicateOperation{"t.f"}}},
      {.name = "format conflicting with a preset",
       .text = config_text(R"j("presets": ["quant"], "operation_formats": [
                   {"name": "quant.dcast", "format": "$operands attr-dict `:` type($operands)"}])j"),
       .error = {Error::ConflictingFormat{"quant.dcast"}}},
      {.name = "callee attribute on a format without a callee capture",
       .text = config_text(R"("operation_formats": [
                   {"name": "t.f", "format": "attr-dict", "callee_attribute": "callee"}])"),
       .error = {Error::InvalidCallTargetAttribute{"t.f"}}},
      {.name = "callee attribute on a format that does not compile",
       .text = config_text(R"("operation_formats": [
                   {"name": "t.f", "format": "$callee $callee", "callee_attribute": "callee"}])"),
       .error = {Error::InvalidCallTargetAttribute{"t.f"}}},
      {.name = "alternatives with one grammar",
       .text = config_text(R"("operation_alternatives": [
                   {"name": "t.x", "alternatives": [{"shape": "unary_operand"}]}])"),
       .error = {Error::InvalidOperationAlternatives{"t.x"}}},
      {.name = "grammar with both a shape and a format",
       .text = config_text(R"("operation_alternatives": [{"name": "t.x", "alternatives": [
                   {"shape": "unary_operand"},
                   {"shape": "binary_operands", "format": "attr-dict"}]}])"),
       .error = {Error::InvalidOperationAlternatives{"t.x"}}},
      {.name = "grammar with neither",
       .text = config_text(R"("operation_alternatives": [{"name": "t.x", "alternatives": [
                   {"shape": "unary_operand"}, {"shape": null}]}])"),
       .error = {Error::InvalidOperationAlternatives{"t.x"}}},
      {.name = "alternatives named like a format",
       .text = config_text(R"("operation_formats": [{"name": "t.x", "format": "attr-dict"}],
                   "operation_alternatives": [{"name": "t.x", "alternatives": [
                   {"shape": "unary_operand"}, {"shape": "binary_operands"}]}])"),
       .error = {Error::DuplicateOperation{"t.x"}}},
      {.name = "alternatives listed twice",
       .text = config_text(R"("operation_alternatives": [
                   {"name": "t.x", "alternatives": [{"shape": "unary_operand"}, {"format": "attr-dict"}]},
                   {"name": "t.x", "alternatives": [{"shape": "unary_operand"}, {"format": "attr-dict"}]}])"),
       .error = {Error::DuplicateOperation{"t.x"}}},
      {.name = "callee attribute on alternatives with a plain grammar",
       .text = config_text(R"("operation_alternatives": [{"name": "t.x", "alternatives": [
                   {"shape": "call_like"}, {"shape": "unary_operand"}],
                   "callee_attribute": "callee"}])"),
       .error = {Error::InvalidCallTargetAttribute{"t.x"}}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto expanded = expand(c.text);
    // Fatal, because reading error() from a result that holds a value is undefined behaviour.
    ASSERT_FALSE(expanded.has_value());
    // Compares the kind of error and the name it carries, so the right kind with the wrong
    // operation still fails.
    EXPECT_EQ(expanded.error(), c.error) << debug_string(expanded.error());
  }
}

// Expansion adds nothing on its own: without presets or entries, even builtin.module is absent.
TEST(RegistryConfigExpanded, SmallestConfigurationIsEmpty) {
  auto expanded = expand(config_text(""));
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(*expanded, ExpandedConfig{});
}

TEST(RegistryConfigExpanded, MergesPresetsWithOwnEntries) {
  // The delimiter j is needed because the format text contains type($results)", whose closing
  // parenthesis and quote would end a plain raw string. The entries for arith.addi and quant.dcast
  // repeat what the presets hold, which is accepted as long as they agree; the refusal table has
  // the same names with differing values.
  auto expanded = expand(R"j({
    "presets": ["arith", "math", "quant"],
    "builtins": ["func.func", "cf.br"],
    "operation_shapes": [
      {"name": "arith.addi", "shape": "binary_operands"},
      {"name": "t.call", "shape": "call_like"},
      {"name": "t.invoke", "shape": "call_like", "callee_attribute": "_fn.target2"}
    ],
    "operation_formats": [
      {"name": "quant.dcast", "format": "$operands attr-dict `:` type($operands) `to` type($results)"},
      {"name": "t.jump", "format": "$callee attr-dict", "callee_attribute": "dest"}
    ],
    "operation_alternatives": [
      {"name": "t.either", "alternatives": [{"shape": "call_like"}, {"format": "$callee attr-dict"}],
       "callee_attribute": "fn"},
      {"name": "t.plain", "alternatives": [{"format": "attr-dict"}, {"shape": "unary_operand"}]}
    ]
  })j");
  ASSERT_TRUE(expanded.has_value()) << debug_string(expanded.error());

  // Only func.func and cf.br are listed in the text; the other four names are added by expansion.
  EXPECT_EQ(expanded->builtins, (std::set<std::string>{"arith.constant", "builtin.module", "cf.br",
                                                       "func.call", "func.func", "func.return"}));
  // The final 2 stands for t.call and t.invoke. The configuration's arith.addi adds nothing,
  // because it merges with the preset's entry. The rest comes from the presets, so adding or
  // removing a preset shape means changing this sum.
  EXPECT_EQ(expanded->operation_shapes.size(), 42u + 40u + 2u);
  EXPECT_EQ(expanded->operation_shapes.at("arith.addi"), OperationShape::BinaryOperands);
  EXPECT_EQ(expanded->operation_shapes.at("math.absf"), OperationShape::UnaryOperand);
  // The text supplies t.jump and quant.dcast, the latter merged with the preset's entry, so the
  // remaining two come from presets.
  EXPECT_EQ(expanded->operation_formats.size(), 4u);
  EXPECT_EQ(expanded->operation_formats.at("t.jump"), "$callee attr-dict");
  // A call_like shape without an attribute gets "callee", as t.call shows, and a stated attribute
  // replaces that default. The capture in the format stays $callee even when the attribute is
  // "dest". Alternatives share one entry per operation, and t.plain has none because neither of
  // its grammars has a callee.
  EXPECT_EQ(expanded->call_target_attributes,
            (std::map<std::string, std::string>{{"t.call", "callee"},
                                                {"t.either", "fn"},
                                                {"t.invoke", "_fn.target2"},
                                                {"t.jump", "dest"}}));
  // Fatal, because begin() is dereferenced next and must not be the end of an empty container.
  ASSERT_EQ(expanded->operation_alternatives.size(), 2u);
  EXPECT_EQ(expanded->operation_alternatives.begin()->first, "t.either");
  // Grammars keep the order in which they are written, and each has exactly one of shape and
  // format set.
  EXPECT_EQ(expanded->operation_alternatives.at("t.plain"),
            (std::vector<OperationGrammarConfig>{
                {.shape = std::nullopt, .format = "attr-dict"},
                {.shape = OperationShape::UnaryOperand, .format = std::nullopt}}));
}

// The whole map is compared, so a preset operation that wrongly gained a call target would fail
// the test as well. The default matters for merging: async.call with "target" is refused in the
// table above because the preset already has "callee".
TEST(RegistryConfigExpanded, PresetCallTargetsDefaultToCallee) {
  auto expanded = expand(config_text(R"("presets": ["async", "emitc", "spirv"])"));
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(
      expanded->call_target_attributes,
      (std::map<std::string, std::string>{
          {"async.call", "callee"}, {"emitc.call", "callee"}, {"spirv.FunctionCall", "callee"}}));
}

TEST(RegistryConfigExpanded, BuiltinBroughtByPresetMayBeListed) {
  auto expanded =
      expand(R"({"presets": ["func"], "builtins": ["func.func"], "operation_shapes": []})");
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(expanded->builtins,
            (std::set<std::string>{"builtin.module", "func.call", "func.func", "func.return"}));
}

// The imported file is not needed here: expanded() receives just the parsed configuration, and the
// import leaves no trace in the result.
TEST(RegistryConfigExpanded, IgnoresImports) {
  auto expanded = expand(config_text(R"("imports": ["other.json"])"));
  ASSERT_TRUE(expanded.has_value());
  EXPECT_EQ(*expanded, ExpandedConfig{});
}

struct AttributeNameCase {
  std::string_view name;
  bool valid;
};

TEST(ValidAttributeName, AcceptsDottedAsciiIdentifiers) {
  // A name is split at its dots, and each segment must start with a letter or underscore and go on
  // with letters, digits or underscores. So "a_1.B2._c3" passes as a_1, B2 and _c3, while "a.1b"
  // fails on its second segment. A dot at either end, or two in a row, leaves an empty segment.
  // The bytes \xC3\xA9 are one accented letter in UTF-8 and fail because only ASCII is accepted.
  const AttributeNameCase cases[] = {
      {.name = "callee", .valid = true},
      {.name = "_hidden", .valid = true},
      {.name = "llvm.linkage", .valid = true},
      {.name = "a_1.B2._c3", .valid = true},
      {.name = "x", .valid = true},
      {.name = "", .valid = false},
      {.name = ".callee", .valid = false},
      {.name = "callee.", .valid = false},
      {.name = "a..b", .valid = false},
      {.name = "a.1b", .valid = false},
      {.name = "1a", .valid = false},
      {.name = "the-callee", .valid = false},
      {.name = "caf\xC3\xA9", .valid = false},
      {.name = "a b", .valid = false},
  };
  for (const AttributeNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query::parser::valid_attribute_name(c.name), c.valid);
  }
}

}  // namespace
}  // namespace kavrel::dialect::config
