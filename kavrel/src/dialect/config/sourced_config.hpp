#pragma once
// A configuration together with where it was read and how it was reached.

#include <filesystem>
#include <string>
#include <string_view>

#include "dialect/config/import_chain.hpp"
#include "dialect/config/registry_config.hpp"

namespace kavrel::dialect::config {

// Source of the configuration that a caller hands in beside its files.
inline constexpr std::string_view COMMAND_LINE_PRESETS_SOURCE = "<command-line presets>";

struct SourcedConfig {
  RegistryConfig config;
  // The resolver's display of the file, or "<command-line presets>".
  std::filesystem::path source;
  // Displays of the files from the root down to this one (this one last); a
  // root has one entry, a handed-in configuration none.
  ImportChain chain;
};

// The source followed by the chain text of the configuration's chain.
std::string source_description(const SourcedConfig& sourced);

}  // namespace kavrel::dialect::config
