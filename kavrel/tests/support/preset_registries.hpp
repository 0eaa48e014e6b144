#pragma once
// Registries built from the built-in presets, as the Python layer builds them
// from a configuration that names them, for the tests and fuzz targets that
// read custom syntax.

#include <initializer_list>
#include <span>
#include <string_view>

#include "dialect/config/presets.hpp"
#include "dialect/config/registry_builder.hpp"
#include "dialect/registry.hpp"

namespace kavrel::testing {

// The registry of the named presets; the baseline registry when they do not
// build, which the tests that use it then notice by what it cannot read.
inline dialect::DialectRegistry presets_registry(std::span<const std::string_view> names) {
  dialect::config::RegistryConfig config;
  for (const std::string_view name : names) {
    config.presets.emplace_back(name);
  }
  auto built = dialect::config::build_many(std::span(&config, 1));
  return built ? *std::move(built) : dialect::DialectRegistry::baseline();
}

inline dialect::DialectRegistry presets_registry(std::initializer_list<std::string_view> names) {
  return presets_registry(std::span(names.begin(), names.size()));
}

// The registry of every built-in preset, built once.
inline const dialect::DialectRegistry& all_presets() {
  static const dialect::DialectRegistry registry = [] {
    const auto names = dialect::config::preset_names();
    return presets_registry(std::span<const std::string_view>(names.begin(), names.end()));
  }();
  return registry;
}

}  // namespace kavrel::testing
