/*
 * Checks that building one registry from several configurations reports a failure together with
 * the sources involved. The text helpers make JSON, sourced() parses it and attaches a path and an
 * import chain, and build_sourced() composes the resulting list. List order matters, because
 * conflict messages name the earlier owner first. The last test takes the same behaviour through
 * real files with load_config_files(), where imports, the order of the roots and an extra
 * configuration decide that order. Messages are compared as whole strings, so any change of
 * wording shows up here.
 */
#include "dialect/config/build_sourced.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <optional>
#include <string>
#include <vector>

#include "dialect/config/load_config_files.hpp"
#include "support/temp_directory.hpp"

namespace kavrel::dialect::config {
namespace {

using kavrel::testing::TempDirectory;

// A parse failure is recorded with EXPECT_TRUE, since the fatal ASSERT macros cannot be used in a
// function that returns a value. The empty configuration then stands in, so the test runs on but
// is already marked as failed.
SourcedConfig sourced(const std::string& text, std::filesystem::path source, ImportChain chain) {
  auto config = RegistryConfig::from_json(text);
  EXPECT_TRUE(config.has_value()) << text;
  return SourcedConfig{.config = config ? std::move(*config) : RegistryConfig{},
                       .source = std::move(source),
                       .chain = std::move(chain)};
}

// Doubled braces are std::format's escape for a literal brace, while each single pair takes an
// argument. With "t.op" and "unary_operand" the result is {"builtins": [], "operation_shapes":
// [{"name": "t.op", "shape": "unary_operand"}]}. Arguments are inserted without JSON escaping, so
// they must not contain quotes or backslashes.
std::string shape_config(const std::string& name, const std::string& shape) {
  return std::format(R"({{"builtins": [], "operation_shapes": [{{"name": "{}", "shape": "{}"}}]}})",
                     name, shape);
}

// Both required lists stay present but empty, so the format is the one entry that can clash with
// another configuration.
std::string format_config(const std::string& name, const std::string& format) {
  return std::format(
      R"({{"builtins": [], "operation_shapes": [], "operation_formats": [{{"name": "{}", "format": "{}"}}]}})",
      name, format);
}

// The two shapes keep the order of the arguments. Swapping them gives the same set of grammars in
// another order, which the "alternatives" case expects to be a conflict.
std::string alternatives_config(const std::string& first, const std::string& second) {
  return std::format(R"({{"builtins": [], "operation_shapes": [], "operation_alternatives": [
      {{"name": "t.op", "alternatives": [{{"shape": "{}"}}, {{"shape": "{}"}}]}}]}})",
                     first, second);
}

const std::string EMPTY = R"({"builtins": [], "operation_shapes": []})";

// An empty error means the build must succeed, so cases that expect success leave the member out.
struct SourcedCase {
  std::string name;
  std::vector<SourcedConfig> configs;
  std::string error{};
};

TEST(BuildSourced, NamesTheSourcesOfEveryFailure) {
  // A chain of one file is the file itself, and messages then show the bare path, as they do for
  // an empty chain. With two files the path is followed by "(import chain: r.json -> a.json)".
  const ImportChain r{"r.json"};
  const ImportChain ra{"r.json", "a.json"};
  // Clashes within one kind have their own wording, while clashes across kinds, such as a shape
  // against a format, are "registry definitions". With three configurations where a.json and
  // b.json agree and c.json differs, a.json is named, as the first owner. A preset's entry is
  // credited to the configuration that lists the preset, so a.json can appear on both sides.
  const SourcedCase cases[] = {
      {.name = "nothing", .configs = {}},
      {.name = "a shape merging with the same shape",
       .configs = {sourced(shape_config("t.op", "binary_operands"), "a.json", ra),
                   sourced(shape_config("t.op", "binary_operands"), "r.json", r)}},
      {.name = "shapes",
       .configs = {sourced(shape_config("t.op", "binary_operands"), "a.json", ra),
                   sourced(shape_config("t.op", "unary_operand"), "r.json", r)},
       .error = "conflicting operation shapes for t.op: a.json (import chain: r.json -> a.json) "
                "and r.json"},
      {.name = "the first owner is named",
       .configs = {sourced(shape_config("t.op", "binary_operands"), "a.json", {}),
                   sourced(shape_config("t.op", "binary_operands"), "b.json", {}),
                   sourced(shape_config("t.op", "unary_operand"), "c.json", {})},
       .error = "conflicting operation shapes for t.op: a.json and c.json"},
      {.name = "formats",
       .configs = {sourced(format_config("t.op", "attr-dict"), "a.json", {}),
                   sourced(format_config("t.op", "`x` attr-dict"), "b.json", {})},
       .error = "conflicting operation formats for t.op: a.json and b.json"},
      {.name = "alternatives",
       .configs = {sourced(alternatives_config("binary_operands", "unary_operand"), "a.json", {}),
                   sourced(alternatives_config("unary_operand", "binary_operands"), "b.json", {})},
       .error = "conflicting operation alternatives for t.op: a.json and b.json"},
      {.name = "call targets",
       .configs = {sourced(R"({"builtins": [], "operation_shapes": [
                      {"name": "t.call", "shape": "call_like", "callee_attribute": "a"}]})",
                           "a.json", {}),
                   sourced(R"({"builtins": [], "operation_shapes": [
                      {"name": "t.call", "shape": "call_like", "callee_attribute": "b"}]})",
                           "b.json", {})},
       .error = "conflicting call-target attributes for t.call: a.json and b.json"},
      {.name = "a shape and a format",
       .configs = {sourced(shape_config("t.op", "binary_operands"), "a.json", {}),
                   sourced(format_config("t.op", "attr-dict"), "b.json", {})},
       .error = "conflicting registry definitions for t.op: a.json and b.json"},
      {.name = "a built-in and a shape",
       .configs = {sourced(R"({"builtins": ["func.call"], "operation_shapes": []})", "a.json", {}),
                   sourced(shape_config("func.call", "call_like"), "b.json", {})},
       .error = "conflicting registry definitions for func.call: a.json and b.json"},
      {.name = "a preset's shape and an own format in one configuration",
       .configs = {sourced(R"({"presets": ["arith"], "builtins": [], "operation_shapes": [],
                              "operation_formats": [{"name": "arith.addi", "format": "attr-dict"}]})",
                           "a.json", ra)},
       .error = "conflicting registry definitions for arith.addi: a.json (import chain: r.json -> "
                "a.json) and a.json (import chain: r.json -> a.json)"},
      {.name = "expansion",
       .configs = {sourced(EMPTY, "a.json", {}),
                   sourced(R"({"presets": ["nope"], "builtins": [], "operation_shapes": []})",
                           std::string(COMMAND_LINE_PRESETS_SOURCE), {})},
       .error = "unknown registry preset: nope in <command-line presets>"},
      {.name = "the build",
       .configs = {sourced(R"({"builtins": ["func.nope"], "operation_shapes": []})", "a.json", ra),
                   sourced(EMPTY, "r.json", r)},
       .error = "unknown declarative operation: func.nope while composing a.json (import chain: "
                "r.json -> a.json), r.json"},
  };
  for (const SourcedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto registry = build_sourced(c.configs);
    // The error may be read only when there is no value. The streamed text after EXPECT_TRUE is
    // evaluated only when the check fails, so error() is not touched on success.
    if (c.error.empty()) {
      EXPECT_TRUE(registry.has_value()) << to_string(registry.error());
    } else {
      // This has to be fatal because the next checks read error(). It ends the whole test, so
      // later cases do not run after such a failure.
      ASSERT_FALSE(registry.has_value());
      EXPECT_TRUE(std::holds_alternative<RegistryConfigError::Invalid>(registry.error().value));
      EXPECT_EQ(to_string(registry.error()), c.error);
    }
  }
}

// The identities are compared rather than single entries, so nothing may slip into a registry
// built from no input, whether through build_sourced() or through load_config_files() without
// paths or extra configuration.
TEST(BuildSourced, NoConfigurationsBuildTheEmptyDeclarativeRegistry) {
  auto registry = build_sourced({});
  auto empty = DialectRegistry::declarative({});
  ASSERT_TRUE(registry.has_value());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(registry->content_identity(), empty->content_identity());
  auto loaded = load_config_files({}, std::nullopt, RegistryLimits{});
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->content_identity(), empty->content_identity());
}

// End to end over files: the import order decides which file is named first.
TEST(LoadConfigFiles, ConflictsNameTheFilesAndTheirChains) {
  TempDirectory dir;
  // The import is written relative to r.json, so it leads to the lib/a.json written next. The
  // returned paths are kept because the expected messages contain them.
  const auto r = dir.write("r.json", R"({"imports": ["lib/a.json"], "builtins": [],
      "operation_shapes": [{"name": "t.op", "shape": "unary_operand"}]})");
  const auto a = dir.write("lib/a.json", shape_config("t.op", "binary_operands"));
  const auto b = dir.write("b.json", format_config("t.op", "attr-dict"));
  // Brings the two entries checked on success: t.op through the import and func.func through the
  // preset.
  const auto ok = dir.write("ok.json", R"({"imports": ["lib/a.json"], "presets": ["func"],
      "builtins": [], "operation_shapes": []})");
  const struct {
    std::string name;
    std::vector<std::filesystem::path> paths;
    std::optional<std::string> extra;
    std::string error;
  } cases[] = {
      {.name = "shapes",
       .paths = {r},
       .extra = std::nullopt,
       .error = std::format("conflicting operation shapes for t.op: {} (import chain: {} -> {}) "
                            "and {}",
                            a.string(), r.string(), a.string(), r.string())},
      {.name = "definitions across roots",
       .paths = {a, b},
       .extra = std::nullopt,
       .error = std::format("conflicting registry definitions for t.op: {} and {}", a.string(),
                            b.string())},
      {.name = "handed-in configuration after the files",
       .paths = {a},
       .extra = format_config("t.op", "attr-dict"),
       .error = std::format("conflicting registry definitions for t.op: {} and <command-line "
                            "presets>",
                            a.string())},
      {.name = "handed-in unknown preset",
       .paths = {},
       .extra = R"({"presets": ["nope"], "builtins": [], "operation_shapes": []})",
       .error = "unknown registry preset: nope in <command-line presets>"},
      {.name = "handed-in imports are not looked at",
       .paths = {ok},
       .extra = R"({"imports": ["missing.json"], "builtins": [], "operation_shapes": []})",
       .error = ""},
  };
  // Files come first in the order of paths, each import ahead of its importer, and the extra
  // configuration last. Thus {r} names lib/a.json before r.json, and {a, b} names a before b,
  // without chains because both are roots.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty unless the case has text, so load_config_files() sees no extra configuration at
    // all rather than an empty one.
    std::optional<RegistryConfig> extra;
    if (c.extra) {
      auto config = RegistryConfig::from_json(*c.extra);
      ASSERT_TRUE(config.has_value());
      extra = std::move(*config);
    }
    auto registry = load_config_files(c.paths, extra, RegistryLimits{});
    if (c.error.empty()) {
      ASSERT_TRUE(registry.has_value()) << to_string(registry.error());
      // These checks are tied to ok.json, so another case that expects success must also supply
      // t.op as a binary shape and func.func. The extra configuration imports missing.json, which
      // was not written, so following that import would make the load fail.
      EXPECT_EQ(registry->operation_shape("t.op"), OperationShape::BinaryOperands);
      EXPECT_NE(registry->operation("func.func"), nullptr);
    } else {
      ASSERT_FALSE(registry.has_value());
      EXPECT_EQ(to_string(registry.error()), c.error);
    }
  }
}

}  // namespace
}  // namespace kavrel::dialect::config
