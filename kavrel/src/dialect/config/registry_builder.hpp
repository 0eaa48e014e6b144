#pragma once
// Building one registry from configurations that need no file access, and
// from the merged entries that every configuration-driven build ends with.

#include <expected>
#include <span>
#include <string_view>

#include "dialect/config/registry_config.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_error.hpp"

namespace kavrel::dialect::config {

// Expands the configurations in order and merges their entries; two
// configurations that say different things about one operation conflict.
// Any configuration with imports is refused first (UnresolvedImports). The
// result does not depend on the order of entries within a configuration.
std::expected<DialectRegistry, DeclarativeRegistryError> build_many(
    std::span<const RegistryConfig> configs);

// Hands the merged entries, ascending by name, to the registry: builtins,
// then shapes, formats, alternatives and call-target attributes.
std::expected<DialectRegistry, DeclarativeRegistryError> build_entries(ExpandedConfig entries);

// The registry of one built-in preset; UnknownPreset for any other name.
std::expected<DialectRegistry, DeclarativeRegistryError> from_name(std::string_view name);

}  // namespace kavrel::dialect::config
