/*
 * Pins down the preset table as data: its names and their order, exact lookup, shared texts, and
 * the entries each text holds. Some tests parse a text directly with from_json to see what it
 * lists, others run it through RegistryConfig::expanded to see what a user of the preset gets. The
 * totals are cross-checked between both views, so adding or removing an operation in a preset text
 * means updating the counts here.
 */
#include "dialect/config/presets.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "dialect/config/registry_config.hpp"

namespace kavrel::dialect::config {
namespace {

// Takes exactly three operands and prints the type of the first alone, then the types of the other
// two and the results as one group. The comparisons below are on the exact text, so even a changed
// space matters.
constexpr std::string_view FORMAT_A =
    "$operands[0] `,` $operands[1] `,` $operands[2] attr-dict `:` type($operands[0]) `,` "
    "type($operands[1], $operands[2], $results)";
constexpr std::string_view FORMAT_B = "$operands attr-dict `:` type($operands) `to` type($results)";

// A std::set keeps the names sorted, which std::includes below relies on.
const std::set<std::string> BASIC_BUILTINS = {"builtin.module", "func.func", "func.call",
                                              "func.return"};

// Expands a configuration that holds nothing but this preset. Failure is recorded with EXPECT, as
// the function returns a value, and an empty result is handed back so the caller's own comparisons
// still run.
ExpandedConfig expand_preset(std::string_view name) {
  RegistryConfig config;
  config.presets.emplace_back(name);
  auto expanded = RegistryConfig::expanded(config);
  EXPECT_TRUE(expanded.has_value()) << name;
  return expanded ? std::move(*expanded) : ExpandedConfig{};
}

TEST(Presets, NamesInTheirOrder) {
  // The array has PRESET_COUNT elements, so too many names do not compile, while too few leave
  // empty names at the end that fail the comparison. The 48 names are in table order, which is not
  // alphabetical.
  const std::array<std::string_view, PRESET_COUNT> expected = {
      "stablehlo", "tosa",    "scf",           "linalg",    "acc",        "affine", "amdgpu",
      "amx",       "arith",   "arm_neon",      "arm_sme",   "arm_sve",    "async",  "bufferization",
      "cf",        "complex", "dlti",          "emitc",     "func",       "gpu",    "index",
      "irdl",      "llvm",    "math",          "memref",    "ml_program", "mpi",    "shard",
      "nvgpu",     "nvvm",    "omp",           "pdl",       "pdl_interp", "ptr",    "quant",
      "rocdl",     "shape",   "sparse_tensor", "smt",       "spirv",      "tensor", "transform",
      "ub",        "vector",  "wasmssa",       "x86vector", "xegpu",      "xevm",
  };
  EXPECT_EQ(preset_names(), expected);
  for (std::string_view name : expected) {
    EXPECT_TRUE(preset_text(name).has_value()) << name;
  }
}

TEST(Presets, LookupIsExact) {
  // Each near miss must fail: wrong case, a trailing space, the start of sparse_tensor, a dialect
  // that is no preset, and an operation instead of a preset.
  for (std::string_view name : {"Arith", "", "arith ", "sparse", "builtin", "func.func"}) {
    EXPECT_FALSE(preset_text(name).has_value()) << name;
  }
}

TEST(Presets, FiveNamesShareTheBasicText) {
  std::set<std::string_view> texts;
  for (const Preset& preset : PRESETS) {
    texts.insert(preset.text);
  }
  // The set compares characters and not addresses, so equal texts count once even if stored
  // separately. 48 presets with five on one text leave 48 - 4 = 44.
  EXPECT_EQ(texts.size(), 44u);

  const std::string_view shared = *preset_text("func");
  for (std::string_view name : {"dlti", "irdl", "pdl", "pdl_interp"}) {
    EXPECT_EQ(*preset_text(name), shared) << name;
    EXPECT_EQ(expand_preset(name), expand_preset("func")) << name;
  }
  // Apart from the four builtins every field keeps its default, so this equality also proves that
  // the shared text adds no shapes, formats, alternatives or call targets.
  ExpandedConfig basic;
  basic.builtins = BASIC_BUILTINS;
  EXPECT_EQ(expand_preset("func"), basic);
}

// Every text is a plain configuration: no imports, presets, alternatives or
// callee attributes, the basic builtins, and only names of its own dialect.
TEST(Presets, TextsAreSelfContainedConfigurations) {
  for (const Preset& preset : PRESETS) {
    SCOPED_TRACE(preset.name);
    // The text is only parsed here, not expanded, because expansion would resolve the imports and
    // presets whose absence is checked next.
    auto config = RegistryConfig::from_json(preset.text);
    ASSERT_TRUE(config.has_value()) << json::to_string(config.error());
    EXPECT_TRUE(config->imports.empty());
    EXPECT_TRUE(config->presets.empty());
    EXPECT_TRUE(config->operation_alternatives.empty());
    // The parsed list may be in any order, and std::includes needs sorted ranges. Extra builtins
    // are allowed, as with arith.constant in arith.
    std::set<std::string> builtins(config->builtins.begin(), config->builtins.end());
    EXPECT_TRUE(std::includes(builtins.begin(), builtins.end(), BASIC_BUILTINS.begin(),
                              BASIC_BUILTINS.end()));
    // The dot is part of the prefix so that pdl does not accept names of pdl_interp. The size
    // check below also rejects a name that ends right after the dot.
    const std::string prefix = std::string(preset.name) + ".";
    for (const OperationShapeConfig& entry : config->operation_shapes) {
      EXPECT_TRUE(entry.name.starts_with(prefix) && entry.name.size() > prefix.size())
          << entry.name;
      EXPECT_FALSE(entry.callee_attribute.has_value()) << entry.name;
    }
    for (const OperationFormatConfig& entry : config->operation_formats) {
      EXPECT_TRUE(entry.name.starts_with(prefix) && entry.name.size() > prefix.size())
          << entry.name;
      EXPECT_TRUE(entry.format == FORMAT_A || entry.format == FORMAT_B) << entry.name;
      EXPECT_FALSE(entry.callee_attribute.has_value()) << entry.name;
    }
  }
}

TEST(Presets, AllTogetherHoldEveryEntryOnce) {
  RegistryConfig all;
  for (const Preset& preset : PRESETS) {
    all.presets.emplace_back(preset.name);
  }
  // All presets go through one expansion, so a disagreement between two of them over the same
  // operation would surface here as an error.
  auto expanded = RegistryConfig::expanded(all);
  ASSERT_TRUE(expanded.has_value()) << debug_string(expanded.error());

  // The sum of the texts' own entries equals the merged count only when no
  // operation name occurs twice, within one text or across texts.
  std::size_t listed_shapes = 0;
  std::size_t listed_formats = 0;
  for (const Preset& preset : PRESETS) {
    // These four repeat the text of func, which is counted once under its own name.
    if (preset.name == "dlti" || preset.name == "irdl" || preset.name == "pdl" ||
        preset.name == "pdl_interp") {
      continue;
    }
    auto config = RegistryConfig::from_json(preset.text);
    ASSERT_TRUE(config.has_value());
    listed_shapes += config->operation_shapes.size();
    listed_formats += config->operation_formats.size();
  }
  // Both the listed and the merged counts are pinned. If an operation were listed twice with the
  // same shape, the listed sum would exceed the merged size by one.
  EXPECT_EQ(listed_shapes, 1083u);
  EXPECT_EQ(listed_formats, 12u);
  EXPECT_EQ(expanded->operation_shapes.size(), 1083u);
  EXPECT_EQ(expanded->operation_formats.size(), 12u);
  EXPECT_TRUE(expanded->operation_alternatives.empty());

  std::map<OperationShape, std::size_t> by_shape;
  for (const auto& [name, shape] : expanded->operation_shapes) {
    ++by_shape[shape];
  }
  // The map comparison also fails on a shape that is not listed here. The ten counts add up to the
  // 1083 shapes above.
  const std::map<OperationShape, std::size_t> expected_by_shape = {
      {OperationShape::OperandClauses, 465},
      {OperationShape::UnaryOperand, 234},
      {OperationShape::BinaryOperands, 154},
      {OperationShape::VariadicOperands, 81},
      {OperationShape::OptionalTypedOperands, 80},
      {OperationShape::RegionClauses, 48},
      {OperationShape::AttrFirstOptionalTypedOperands, 10},
      {OperationShape::FuncLike, 4},
      {OperationShape::LiteralAttribute, 4},
      {OperationShape::CallLike, 3},
  };
  EXPECT_EQ(by_shape, expected_by_shape);

  // Of the 12 formats, ten are FORMAT_B; the remaining two are the select operations checked by
  // name below.
  std::size_t format_b = 0;
  for (const auto& [name, text] : expanded->operation_formats) {
    format_b += text == FORMAT_B ? 1 : 0;
  }
  EXPECT_EQ(format_b, 10u);
  EXPECT_EQ(expanded->operation_formats.at("stablehlo.select"), FORMAT_A);
  EXPECT_EQ(expanded->operation_formats.at("llvm.select"), FORMAT_A);
  // Four basic builtins plus arith.constant, cf.br and cf.cond_br make seven; the basic ones
  // repeat in each preset and merge into one.
  EXPECT_EQ(expanded->builtins.size(), 7u);
}

// Expected sizes for one preset, with only those builtins listed that it adds to the basic four.
struct PresetCase {
  std::string_view name;
  std::size_t shapes;
  std::size_t formats;
  std::set<std::string> extra_builtins;
};

TEST(Presets, ExpandToTheirEntries) {
  // The formats of stablehlo, llvm, quant and sparse_tensor are 1 + 1 + 3 + 7 = 12, the full total
  // of the merged test, so no other preset holds one.
  const PresetCase cases[] = {
      {.name = "stablehlo", .shapes = 95, .formats = 1, .extra_builtins = {}},
      {.name = "arith", .shapes = 42, .formats = 0, .extra_builtins = {"arith.constant"}},
      {.name = "cf", .shapes = 0, .formats = 0, .extra_builtins = {"cf.br", "cf.cond_br"}},
      {.name = "llvm", .shapes = 137, .formats = 1, .extra_builtins = {}},
      {.name = "quant", .shapes = 0, .formats = 3, .extra_builtins = {}},
      {.name = "rocdl", .shapes = 125, .formats = 0, .extra_builtins = {}},
      {.name = "sparse_tensor", .shapes = 3, .formats = 7, .extra_builtins = {}},
      {.name = "spirv", .shapes = 132, .formats = 0, .extra_builtins = {}},
      {.name = "amx", .shapes = 1, .formats = 0, .extra_builtins = {}},
      {.name = "xevm", .shapes = 2, .formats = 0, .extra_builtins = {}},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpandedConfig expanded = expand_preset(c.name);
    EXPECT_EQ(expanded.operation_shapes.size(), c.shapes);
    EXPECT_EQ(expanded.operation_formats.size(), c.formats);
    std::set<std::string> builtins = BASIC_BUILTINS;
    builtins.insert(c.extra_builtins.begin(), c.extra_builtins.end());
    // Equality is stricter than the subset check on the raw texts: a builtin beyond the basic and
    // listed ones fails here.
    EXPECT_EQ(expanded.builtins, builtins);
  }
}

// One operation, the preset that must supply it, and the shape it must get there.
struct EntryCase {
  std::string_view preset;
  std::string_view operation;
  OperationShape shape;
};

TEST(Presets, GiveOperationsTheirShapes) {
  // Several names have more than one dot, such as scf.reduce.return, and must be found whole.
  // Similar names may differ in shape: spirv.mlir.yield reads its attributes first, while
  // scf.reduce.return does not.
  const EntryCase cases[] = {
      {.preset = "arith", .operation = "arith.addi", .shape = OperationShape::BinaryOperands},
      {.preset = "arith", .operation = "arith.index_cast", .shape = OperationShape::UnaryOperand},
      {.preset = "scf",
       .operation = "scf.reduce.return",
       .shape = OperationShape::OptionalTypedOperands},
      {.preset = "scf", .operation = "scf.for", .shape = OperationShape::RegionClauses},
      {.preset = "async", .operation = "async.func", .shape = OperationShape::FuncLike},
      {.preset = "spirv", .operation = "spirv.FunctionCall", .shape = OperationShape::CallLike},
      {.preset = "spirv",
       .operation = "spirv.mlir.yield",
       .shape = OperationShape::AttrFirstOptionalTypedOperands},
      {.preset = "tosa", .operation = "tosa.const", .shape = OperationShape::LiteralAttribute},
      {.preset = "nvvm",
       .operation = "nvvm.read.ptx.sreg.envreg31",
       .shape = OperationShape::VariadicOperands},
      {.preset = "x86vector",
       .operation = "x86vector.avx512.cvt.packed.f32_to_bf16",
       .shape = OperationShape::UnaryOperand},
      {.preset = "xegpu", .operation = "xegpu.dpas", .shape = OperationShape::OperandClauses},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.operation);
    ExpandedConfig expanded = expand_preset(c.preset);
    auto entry = expanded.operation_shapes.find(std::string(c.operation));
    ASSERT_NE(entry, expanded.operation_shapes.end());
    EXPECT_EQ(entry->second, c.shape);
  }
}

TEST(Presets, OwnEntriesEqualToAPresetsAreAccepted) {
  // Both own entries repeat what the presets already say, one as a shape and one as a format with
  // identical text. Repeating is no conflict, and the empty builtins list does not remove those of
  // the presets.
  auto config = RegistryConfig::from_json(R"j({
    "presets": ["arith", "quant"], "builtins": [],
    "operation_shapes": [{"name": "arith.addi", "shape": "binary_operands"}],
    "operation_formats": [{"name": "quant.dcast",
                           "format": "$operands attr-dict `:` type($operands) `to` type($results)"}]
  })j");
  ASSERT_TRUE(config.has_value());
  auto expanded = RegistryConfig::expanded(*config);
  ASSERT_TRUE(expanded.has_value()) << debug_string(expanded.error());
  RegistryConfig presets_only;
  presets_only.presets = {"arith", "quant"};
  // Comparing with the presets alone shows that the repeated entries leave no trace in the result.
  EXPECT_EQ(*expanded, RegistryConfig::expanded(presets_only).value());
}

}  // namespace
}  // namespace kavrel::dialect::config
