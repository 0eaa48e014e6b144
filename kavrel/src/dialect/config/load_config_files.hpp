#pragma once
// The entry points that load configuration graphs and build their registry:
// from files on disk, and from the resources of a Python package.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "dialect/config/registry_config.hpp"
#include "dialect/config/registry_config_error.hpp"
#include "dialect/config/registry_graph_loader.hpp"
#include "dialect/config/resource_resolver.hpp"
#include "dialect/registry.hpp"

namespace kavrel::dialect::config {

// Loads each root file in order with everything it imports, appends `extra`
// (shown as "<command-line presets>") after all files, and builds one
// registry. A root that cannot be canonicalised fails with Io naming the path
// as passed. Touches no Python state.
std::expected<DialectRegistry, RegistryConfigError> load_config_files(
    std::span<const std::filesystem::path> paths, const std::optional<RegistryConfig>& extra,
    RegistryLimits limits);

// Loads each root resource in order, read through `reader`, with everything
// it imports, and builds one registry. A root identifier that does not
// normalise fails with Io naming the identifier as passed.
std::expected<DialectRegistry, RegistryConfigError> load_resource_configs(
    ResourceReader reader, std::span<const std::string> identifiers, RegistryLimits limits);

}  // namespace kavrel::dialect::config
