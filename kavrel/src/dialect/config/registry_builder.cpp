/*
 * Turns configurations into one registry in two stages: each is expanded and merged into a single
 * set of entries, then those entries are fed to the registry step by step. Lists of configurations
 * and single preset names both end in the same final stage, so they are built by the same rules.
 * The first error at any stage ends the build and is returned.
 */
#include "dialect/config/registry_builder.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dialect/config/expanded_merge.hpp"

namespace kavrel::dialect::config {
namespace {

DeclarativeRegistryError conflict_error(MergeConflict conflict) {
  using E = DeclarativeRegistryError;
  switch (conflict.collection) {
    case MergedCollection::Shapes:
      return {E::ConflictingShape{std::move(conflict.name)}};
    case MergedCollection::Formats:
      return {E::ConflictingFormat{std::move(conflict.name)}};
    case MergedCollection::Alternatives:
      return {E::ConflictingAlternatives{std::move(conflict.name)}};
    case MergedCollection::CallTargets:
      // Leaves the switch for the return below it, so that the function ends in a return whatever
      // value `collection` holds.
      break;
  }
  return {E::ConflictingCallTargetAttribute{std::move(conflict.name)}};
}

}  // namespace

std::expected<DialectRegistry, DeclarativeRegistryError> build_many(
    std::span<const RegistryConfig> configs) {
  // Expansion does not look at `imports`, so without this check they would be dropped silently.
  // All configurations are checked before any is expanded: imports in the second are reported even
  // if the first names an unknown preset.
  const bool has_imports = std::ranges::any_of(
      configs, [](const RegistryConfig& config) { return !config.imports.empty(); });
  if (has_imports) {
    return std::unexpected(DeclarativeRegistryError{DeclarativeRegistryError::UnresolvedImports{}});
  }
  ExpandedConfig merged;
  for (const RegistryConfig& config : configs) {
    auto expanded = RegistryConfig::expanded(config);
    if (!expanded) {
      return std::unexpected(std::move(expanded.error()));
    }
    // `merged` is local, so whatever it holds when a conflict is found is discarded with it.
    if (auto conflict = merge_expanded(merged, *expanded)) {
      return std::unexpected(conflict_error(std::move(*conflict)));
    }
  }
  return build_entries(std::move(merged));
}

std::expected<DialectRegistry, DeclarativeRegistryError> build_entries(ExpandedConfig entries) {
  // The maps are ordered, so every list below is ascending by name whatever
  // order the configurations wrote their entries in.
  const std::vector<std::string_view> builtins(entries.builtins.begin(), entries.builtins.end());
  // These lists view strings owned by `entries`, which therefore has to stay alive and unchanged
  // until the calls that take them have returned.
  const std::vector<ShapeEntry> shapes = shape_entries(entries.operation_shapes);
  const std::vector<FormatEntry> formats = format_entries(entries.operation_formats);

  auto registry = DialectRegistry::declarative(builtins);
  if (!registry) {
    return registry;
  }
  // Each step replaces `registry` with the extended one, or with the error that the next check
  // returns, so later steps run only on a valid registry.
  registry = registry->extend_operation_shapes(shapes);
  if (!registry) {
    return registry;
  }
  registry = registry->extend_operation_formats(formats);
  if (!registry) {
    return registry;
  }
  std::vector<AlternativesEntry> alternatives;
  alternatives.reserve(entries.operation_alternatives.size());
  for (const auto& [name, grammars] : entries.operation_alternatives) {
    alternatives.push_back(AlternativesEntry{.name = name, .grammars = grammars});
  }
  registry = registry->extend_operation_alternatives(alternatives);
  if (!registry) {
    return registry;
  }
  std::vector<CallTargetAttribute> call_targets;
  call_targets.reserve(entries.call_target_attributes.size());
  for (auto& [name, attribute] : entries.call_target_attributes) {
    call_targets.push_back(
        CallTargetAttribute{.operation = name, .attribute = std::move(attribute)});
  }
  return registry->with_call_target_attributes(std::move(call_targets));
}

// Wraps the name in a configuration with no other entries, so an unknown name fails in the same
// expansion that handles `presets` of a written configuration.
std::expected<DialectRegistry, DeclarativeRegistryError> from_name(std::string_view name) {
  RegistryConfig config;
  config.presets.emplace_back(name);
  auto expanded = RegistryConfig::expanded(config);
  if (!expanded) {
    return std::unexpected(std::move(expanded.error()));
  }
  return build_entries(std::move(*expanded));
}

}  // namespace kavrel::dialect::config
