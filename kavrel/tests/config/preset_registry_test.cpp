/*
 * Builds a registry from each preset by name and compares it with the expanded configuration of
 * the same preset. It also checks that presets sharing one text give registries equal in identity
 * and in content. The contents helper flattens a registry into labelled strings, so two registries
 * can be compared as plain vectors.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dialect/config/presets.hpp"
#include "dialect/config/registry_builder.hpp"

namespace kavrel::dialect::config {
namespace {

// Every name a registry knows, with its kind of entry, in stored order.
std::vector<std::string> contents(const DialectRegistry& registry) {
  // The kind goes in front of each name, so the same operation held as a shape and as a format
  // gives two different strings.
  std::vector<std::string> names;
  for (const OperationDescriptor& descriptor : registry.descriptors()) {
    names.push_back("descriptor " + std::string(descriptor.name));
  }
  for (const RegisteredShape& entry : registry.operation_shapes()) {
    names.push_back("shape " + entry.name + " " + std::string(operation_shape_name(entry.shape)));
  }
  for (const RegisteredFormat& entry : registry.operation_formats()) {
    names.push_back("format " + entry.name + " " + entry.format.text());
  }
  for (const CallTargetAttribute& entry : registry.call_target_attributes()) {
    names.push_back("call target " + entry.operation + " " + entry.attribute);
  }
  return names;
}

TEST(PresetRegistries, EveryPresetBuilds) {
  for (const Preset& preset : PRESETS) {
    SCOPED_TRACE(preset.name);
    auto registry = from_name(preset.name);
    ASSERT_TRUE(registry.has_value()) << to_string(registry.error());
    // The same preset is expanded a second time without building, which gives independent counts:
    // an entry dropped or added while building shows up as a size difference.
    RegistryConfig config;
    config.presets.emplace_back(preset.name);
    auto expanded = RegistryConfig::expanded(config);
    ASSERT_TRUE(expanded.has_value());
    EXPECT_EQ(registry->operation_shapes().size(), expanded->operation_shapes.size());
    EXPECT_EQ(registry->operation_formats().size(), expanded->operation_formats.size());
    EXPECT_EQ(registry->descriptors().size(), expanded->builtins.size());
  }
}

TEST(PresetRegistries, SharedTextGivesIdenticalRegistries) {
  auto func = from_name("func");
  ASSERT_TRUE(func.has_value());
  for (std::string_view name : {"dlti", "irdl", "pdl", "pdl_interp"}) {
    SCOPED_TRACE(name);
    auto registry = from_name(name);
    ASSERT_TRUE(registry.has_value());
    // Equal identities across different preset names show that the name takes no part in the
    // identity. The arith check further down shows that different content does change it.
    EXPECT_EQ(registry->content_identity(), func->content_identity());
    EXPECT_EQ(contents(*registry), contents(*func));
  }
  auto arith = from_name("arith");
  ASSERT_TRUE(arith.has_value());
  EXPECT_NE(arith->content_identity(), func->content_identity());
  // Stored order is not alphabetical: func.return comes before func.call. The list also has no
  // shape, format or call target lines, so this preset consists of builtins alone.
  EXPECT_EQ(contents(*func),
            (std::vector<std::string>{"descriptor builtin.module", "descriptor func.func",
                                      "descriptor func.return", "descriptor func.call"}));
}

}  // namespace
}  // namespace kavrel::dialect::config
