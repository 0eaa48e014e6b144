/*
 * Provides two entry points that gather configurations through a RegistryGraphLoader and hand the
 * collected list to build_sourced, one for file paths and one for resource identifiers. Each root
 * name is brought to its canonical or normalized form before loading, and one loader serves all
 * roots of a call. The first failure ends the call.
 */
#include "dialect/config/load_config_files.hpp"

#include <utility>

#include "dialect/config/build_sourced.hpp"
#include "dialect/config/filesystem_resolver.hpp"

namespace kavrel::dialect::config {

std::expected<DialectRegistry, RegistryConfigError> load_config_files(
    std::span<const std::filesystem::path> paths, const std::optional<RegistryConfig>& extra,
    RegistryLimits limits) {
  RegistryGraphLoader<FilesystemResolver> loader(FilesystemResolver{}, limits);
  for (const std::filesystem::path& path : paths) {
    auto canonical = canonicalize(path);
    // The error keeps the path as the caller gave it, since no canonical form exists.
    if (!canonical) {
      return std::unexpected(
          RegistryConfigError{RegistryConfigError::Io{path, std::move(canonical.error())}});
    }
    if (auto loaded = loader.load(std::move(*canonical), 0, {}); !loaded) {
      return std::unexpected(std::move(loaded.error()));
    }
  }
  // Appended after all files, so when it disagrees with one of them, the conflict message names
  // the file first.
  if (extra) {
    loader.configs().push_back(SourcedConfig{
        .config = *extra, .source = std::string(COMMAND_LINE_PRESETS_SOURCE), .chain = {}});
  }
  return build_sourced(loader.configs());
}

std::expected<DialectRegistry, RegistryConfigError> load_resource_configs(
    ResourceReader reader, std::span<const std::string> identifiers, RegistryLimits limits) {
  RegistryGraphLoader<ResourceResolver> loader(ResourceResolver(std::move(reader)), limits);
  for (const std::string& identifier : identifiers) {
    auto normalized = normalize_resource_id(identifier);
    if (!normalized) {
      return std::unexpected(RegistryConfigError{RegistryConfigError::Io{
          std::filesystem::path(identifier), std::move(normalized.error())}});
    }
    if (auto loaded = loader.load(std::move(*normalized), 0, {}); !loaded) {
      return std::unexpected(std::move(loaded.error()));
    }
  }
  return build_sourced(loader.configs());
}

}  // namespace kavrel::dialect::config
