#pragma once
// Configuration files among the resources of a Python package, keyed by
// normalised identifiers relative to the package root.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "dialect/config/registry_resolver.hpp"

namespace kavrel::dialect::config {

inline constexpr std::string_view RESOURCE_ID_NOT_RELATIVE =
    "resource identifiers must be non-empty relative paths";
inline constexpr std::string_view RESOURCE_ID_ESCAPES =
    "resource import escapes the package boundary";
inline constexpr std::string_view RESOURCE_ID_NOT_A_FILE =
    "resource identifier does not name a file";

// Checks a resource identifier and writes it as "/"-separated segments with
// no empty, "." or ".." segment. ".." may never climb above the package root.
std::expected<std::string, IoFailure> normalize_resource_id(std::string_view text);

// Reads a resource: given a normalised identifier and a byte limit, returns
// at most about `limit` bytes of it (the loader checks the length itself).
using ResourceReader =
    std::function<std::expected<std::string, IoFailure>(std::string_view, std::uint64_t)>;

class ResourceResolver {
 public:
  using Key = std::string;

  explicit ResourceResolver(ResourceReader reader) : reader_(std::move(reader)) {}

  std::expected<std::string, IoFailure> read(const Key& identifier, std::uint64_t limit) const {
    return reader_(identifier, limit);
  }
  std::filesystem::path display(const Key& identifier) const {
    return std::filesystem::path(identifier);
  }
  // Imports are relative to the directory of the importing resource.
  std::expected<Key, IoFailure> resolve(const Key& parent, std::string_view import_text) const;

 private:
  ResourceReader reader_;
};

static_assert(RegistryResolver<ResourceResolver>);

}  // namespace kavrel::dialect::config
