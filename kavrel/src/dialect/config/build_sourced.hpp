#pragma once
// Building one registry from configurations that remember their sources, so
// that every conflict names the files involved.

#include <cstddef>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "dialect/config/registry_config_error.hpp"
#include "dialect/config/sourced_config.hpp"
#include "dialect/registry.hpp"

namespace kavrel::dialect::config {

// Operation name to the kind of entry that first defined it and the index of
// that configuration.
struct Definition {
  std::string_view kind;
  std::size_t index = 0;
};
using DefinitionMap = std::map<std::string, Definition, std::less<>>;

// "conflicting {kind} for {name}: {a} and {b}" with the source descriptions.
RegistryConfigError conflicting_sources(std::string_view kind, std::string_view name,
                                        const SourcedConfig& a, const SourcedConfig& b);

// Records that configuration `index` defines `name` as `kind`. A name first
// defined as another kind is a "registry definitions" conflict.
std::expected<void, RegistryConfigError> record_definition(DefinitionMap& definitions,
                                                           std::string_view name,
                                                           std::string_view kind, std::size_t index,
                                                           std::span<const SourcedConfig> configs);

// Expands and merges the configurations in order and builds the registry.
// Unlike build_many it refuses one operation defined as different kinds in
// different configurations, and every failure is Invalid with its sources.
// `imports` are not looked at: the loader has resolved them.
std::expected<DialectRegistry, RegistryConfigError> build_sourced(
    std::span<const SourcedConfig> configs);

}  // namespace kavrel::dialect::config
