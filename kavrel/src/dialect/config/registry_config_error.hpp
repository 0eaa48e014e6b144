#pragma once
// The error of loading configuration files and of building a registry from
// configurations that remember where they came from.

#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dialect/config/registry_resolver.hpp"
#include "dialect/registry_error.hpp"
#include "json/error.hpp"

namespace kavrel::dialect::config {

// A configuration text that could not be read as a configuration.
using JsonFailure = json::Error;

// Paths are shown with bytes that are not UTF-8 replaced by U+FFFD.
struct RegistryConfigError {
  // "{source}: {failure}"
  struct Io {
    std::filesystem::path source;
    IoFailure failure;
  };
  // "{source}: {failure}"
  struct Json {
    std::filesystem::path source;
    JsonFailure failure;
  };
  // "{source}: {failure}{chain text}"; the chain has two or more entries.
  struct ChainedIo {
    std::filesystem::path source;
    IoFailure failure;
    std::vector<std::filesystem::path> chain;
  };
  // "{source}: {failure}{chain text}"; the chain has two or more entries.
  struct ChainedJson {
    std::filesystem::path source;
    JsonFailure failure;
    std::vector<std::filesystem::path> chain;
  };
  // The registry error's own text.
  struct Declarative {
    DeclarativeRegistryError error;
  };
  // The message itself.
  struct Invalid {
    std::string message;
  };
  // The message itself: a limit of the import walk was exceeded.
  struct Limit {
    std::string message;
  };

  using Variant = std::variant<Io, Json, ChainedIo, ChainedJson, Declarative, Invalid, Limit>;
  Variant value;
};

std::string to_string(const RegistryConfigError& error);

// "a -> b -> c"
std::string join_chain_paths(std::span<const std::filesystem::path> paths);

// " (import chain: a -> b -> c)", or empty for a chain of fewer than two.
std::string display_chain(std::span<const std::filesystem::path> chain);

// `ChainedIo` for a chain of two or more entries, else `Io` (chain dropped).
RegistryConfigError io_error(std::filesystem::path source, IoFailure failure,
                             std::vector<std::filesystem::path> chain);

// `ChainedJson` for a chain of two or more entries, else `Json`.
RegistryConfigError json_error(std::filesystem::path source, JsonFailure failure,
                               std::vector<std::filesystem::path> chain);

RegistryConfigError invalid_error(std::string message);
RegistryConfigError limit_error(std::string message);

}  // namespace kavrel::dialect::config
