// Matching over valid custom-form MLIR: a sample of the functions of
// ../shared/corpus/big/custom-30MB.mlir, which mlir-opt printed, under the
// baseline registry. Every operation the parser read in a registered form
// is matched, declares as many results as its lowering types, and its
// spellings read as values.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "registered_fixture.hpp"
#include "semantic/lowering/registered/context_cutting.hpp"
#include "semantic/lowering/registered/file_aliases.hpp"
#include "semantic/lowering/registered/text_splitting.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/values/white_space.hpp"
#include "support/corpus.hpp"

namespace kavrel::semantic::lowering {
namespace {

// The alias definitions of the file, then every `step`th of its top-level
// modules inside one module.
std::string sample_of_custom_file(std::size_t step) {
  // Read in one piece: byte by byte takes seconds in sanitizer builds.
  std::ifstream file(std::filesystem::path(KAVREL_CORPUS_DIR) / "big/custom-30MB.mlir",
                     std::ios::binary | std::ios::ate);
  std::string bytes(file ? static_cast<std::size_t>(file.tellg()) : 0, '\0');
  file.seekg(0);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string_view all(bytes);
  const std::size_t outer = all.find("\nmodule {\n");
  if (outer == std::string_view::npos) {
    return {};
  }
  std::string sample(all.substr(0, outer + 10));
  std::size_t index = 0;
  for (std::size_t at = all.find("\n  module @", outer); at != std::string_view::npos; ++index) {
    const std::size_t next = all.find("\n  module @", at + 1);
    if (index % step == 0) {
      const std::size_t end = next == std::string_view::npos ? all.rfind("\n}") : next;
      sample += all.substr(at + 1, end - at);
    }
    at = next;
  }
  sample += "}\n";
  return sample;
}

// Readings the value lowering does not support yet, which are no fault of
// the matching: memref layouts that name an affine map through an alias,
// and hexadecimal f80 constants.
bool value_lowering_gap(std::string_view spelling, const values::AliasTable& attribute_aliases) {
  for (const std::string_view alias : values::types::alias_spellings(spelling)) {
    const auto* definition = attribute_aliases.find(alias);
    if (definition != nullptr && definition->value.starts_with("affine_map<")) {
      return true;
    }
  }
  return spelling.starts_with("0x") && spelling.ends_with(": f80");
}

// A result list that the parser left open, as in `-> (() -> i32)`.
bool open_result_list(const RegisteredLoweringContext& context) {
  if (!context.function_result) {
    return false;
  }
  const std::string_view after = values::trim_start(context.function_result->substr(2));
  return after.starts_with('(') && !matching_delimiter(after, 0, '(', ')');
}

TEST(RegisteredCorpus, CustomFormsOfValidMlir) {
  const std::string sample = sample_of_custom_file(16);
  KAVREL_REQUIRE_CORPUS(!sample.empty(), "../shared/corpus/big/custom-30MB.mlir");
  const auto& registry = dialect::DialectRegistry::baseline();
  const testing::ParsedText parsed = testing::parse_text(sample, registry);
  const auto matches = match_registered_operations(parsed.operations, parsed.source, registry);
  ASSERT_EQ(matches.size(), parsed.operations.size());
  const AliasDefinitions aliases =
      read_alias_definitions(*parsed.syntax.tree, parsed.source.bytes());
  const values::SourceText source(parsed.source.bytes(), parsed.syntax.tree->tokens());
  const ContextCutter cutter(*parsed.syntax.tree, source);

  auto type_reads = [&](std::string_view spelling) {
    values::AliasExpansionState state(64);
    return values::types::resolve_type(spelling, aliases.type_aliases, aliases.attribute_aliases,
                                       state)
               .has_value() ||
           value_lowering_gap(spelling, aliases.attribute_aliases);
  };
  auto attribute_reads = [&](std::string_view spelling) {
    values::AliasExpansionState state(64);
    return values::attributes::resolve_attribute(spelling, aliases.type_aliases,
                                                 aliases.attribute_aliases, state)
               .has_value() ||
           value_lowering_gap(spelling, aliases.attribute_aliases);
  };

  std::map<std::string, std::size_t> matched_by_name;
  for (std::size_t i = 0; i < parsed.operations.size(); ++i) {
    const auto node = parsed.operations[i].node();
    const auto& flat = parsed.syntax.tree->node(node);
    if (flat.kind != representation::SyntaxKind::DialectOperation || flat.subtree_error != 0) {
      continue;
    }
    RegisteredLoweringContext context;
    ASSERT_TRUE(cutter.cut(node, context));
    cutter.cut_signature(node, context);
    SCOPED_TRACE(std::string(context.text.substr(0, 300)));
    if (!matches[i]) {
      EXPECT_TRUE(open_result_list(context));
      continue;
    }
    ++matched_by_name[matches[i]->name];
    const DeclarativeLowering& lowering = matches[i]->lowering;
    EXPECT_EQ(lowering.result_types.size(), context.result_count);
    EXPECT_TRUE(type_reads(lowering.function_type)) << lowering.function_type;
    for (const std::string& type : lowering.result_types) {
      EXPECT_TRUE(type_reads(type)) << type;
    }
    for (const auto& [name, spelling] : lowering.attributes) {
      EXPECT_TRUE(attribute_reads(spelling)) << name << " = " << spelling;
    }
  }
  // The sample holds each of the baseline's custom forms.
  for (const char* name : {"builtin.module", "func.func", "func.return", "func.call",
                           "arith.constant", "cf.br", "cf.cond_br", "arith.addi"}) {
    EXPECT_GT(matched_by_name[name], 0U) << name;
  }
}

}  // namespace
}  // namespace kavrel::semantic::lowering
