#pragma once
// Configuration files on the file system, keyed by canonical absolute path.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "dialect/config/registry_resolver.hpp"

namespace kavrel::dialect::config {

// Makes `path` absolute with symbolic links, "." and ".." resolved; the file
// must exist. The failure carries the operating system's text.
std::expected<std::filesystem::path, IoFailure> canonicalize(const std::filesystem::path& path);

// Reads at most `limit` bytes of the regular file at `path`. Anything that is
// not a regular file (a directory, FIFO, socket or device) is refused without
// blocking, since reading one could hang or never end.
std::expected<std::string, IoFailure> read_regular_file(const std::filesystem::path& path,
                                                        std::uint64_t limit);

class FilesystemResolver {
 public:
  using Key = std::filesystem::path;

  std::expected<std::string, IoFailure> read(const Key& path, std::uint64_t limit) const {
    return read_regular_file(path, limit);
  }
  std::filesystem::path display(const Key& path) const { return path; }
  // The import is taken relative to the directory of the importing file and
  // may climb out of it freely.
  std::expected<Key, IoFailure> resolve(const Key& parent, std::string_view import_text) const;
};

static_assert(RegistryResolver<FilesystemResolver>);

}  // namespace kavrel::dialect::config
