#pragma once
// The interface through which the import-graph loader reads, names and
// resolves configuration files, whatever kind of storage holds them.

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kavrel::dialect::config {

// A failure to find, open or read a configuration; only its text is shown.
struct IoFailure {
  std::string text;
  // The operating system's error number behind the failure, or 0 when none
  // is (a resource reader's own refusal, a file that is not regular).
  int error_number = 0;
  // An import that did not resolve is shown as written; these keep where it
  // was looked for: the path tried (the import beside the importing file;
  // empty when the resolver tried none) and the importing file as messages
  // show it. Both empty for any other failure.
  std::filesystem::path tried{};
  std::filesystem::path importer{};

  friend bool operator==(const IoFailure&, const IoFailure&) = default;
};

// A resolver names each configuration file by a totally ordered key.
//   read(key, limit): the file's bytes, at most `limit` of them.
//   display(key): the path that messages show and sources record.
//   resolve(parent, import): the key of an import written in `parent`.
template <typename R>
concept RegistryResolver =
    std::totally_ordered<typename R::Key> && std::copyable<typename R::Key> &&
    requires(const R& resolver, const typename R::Key& key, std::uint64_t limit,
             std::string_view import_text) {
      { resolver.read(key, limit) } -> std::same_as<std::expected<std::string, IoFailure>>;
      { resolver.display(key) } -> std::same_as<std::filesystem::path>;
      {
        resolver.resolve(key, import_text)
      } -> std::same_as<std::expected<typename R::Key, IoFailure>>;
    };

}  // namespace kavrel::dialect::config
