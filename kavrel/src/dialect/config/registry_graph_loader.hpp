#pragma once
// Depth-first loading of configuration files that import one another, under
// limits on depth, file count, import edges and total bytes.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <format>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dialect/config/import_chain.hpp"
#include "dialect/config/path_text.hpp"
#include "dialect/config/registry_config.hpp"
#include "dialect/config/registry_config_error.hpp"
#include "dialect/config/registry_resolver.hpp"
#include "dialect/config/sourced_config.hpp"

namespace kavrel::dialect::config {

inline constexpr std::uint64_t DEFAULT_MAX_IMPORT_DEPTH = 64;
inline constexpr std::uint64_t DEFAULT_MAX_REGISTRY_FILES = 1024;
inline constexpr std::uint64_t DEFAULT_MAX_IMPORT_EDGES = 4096;
inline constexpr std::uint64_t DEFAULT_MAX_REGISTRY_BYTES = 16777216;

struct RegistryLimits {
  std::uint64_t max_depth = DEFAULT_MAX_IMPORT_DEPTH;
  std::uint64_t max_files = DEFAULT_MAX_REGISTRY_FILES;
  std::uint64_t max_edges = DEFAULT_MAX_IMPORT_EDGES;
  std::uint64_t max_bytes = DEFAULT_MAX_REGISTRY_BYTES;
};

// One loader serves one registry call: `load` once per root, in order, then
// `configs` lists every file after the files it imports, each file once,
// with the chain of the first import path that reached it.
//
// The walk keeps its own stack of open files instead of recursing, and open
// files share their chains' common prefix, so raised limits cost heap memory
// linear in the graph and can never exhaust the native stack.
template <RegistryResolver R>
class RegistryGraphLoader {
 public:
  using Key = typename R::Key;

  RegistryGraphLoader(R resolver, RegistryLimits limits)
      : resolver_(std::move(resolver)), limits_(limits) {}

  // Loads the file `key` and everything it imports that is not loaded yet.
  // A root has depth 0 and an empty chain. The first failure ends the walk;
  // the loader should then be dropped.
  std::expected<void, RegistryConfigError> load(Key key, std::uint64_t depth,
                                                ImportChain chain = {}) {
    auto result = walk(std::move(key), depth, std::move(chain));
    if (!result) {
      stack_.clear();
      open_.clear();
    }
    return result;
  }

  const std::vector<SourcedConfig>& configs() const { return configs_; }
  std::vector<SourcedConfig>& configs() { return configs_; }
  const R& resolver() const { return resolver_; }
  std::uint64_t file_count() const { return file_count_; }
  std::uint64_t edge_count() const { return edge_count_; }
  std::uint64_t byte_count() const { return byte_count_; }

 private:
  // A file whose loading has begun and not ended.
  struct OpenFile {
    Key key;
    std::uint64_t depth = 0;
    // Ends with this file's shown path.
    ImportChain chain;
    RegistryConfig config;
    std::size_t next_import = 0;
    // Child keys met in this file's imports, with the import text that named
    // each; a second import of one child is refused.
    std::map<Key, std::string> children{};
  };

  static std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
  }

  std::expected<void, RegistryConfigError> walk(Key key, std::uint64_t depth, ImportChain chain) {
    if (auto entered = enter(std::move(key), depth, std::move(chain)); !entered) {
      return entered;
    }
    while (!stack_.empty()) {
      OpenFile& top = stack_.back();
      if (top.next_import == top.config.imports.size()) {
        finish();
        continue;
      }
      auto child = next_child(top);
      if (!child) {
        return std::unexpected(std::move(child.error()));
      }
      const std::uint64_t child_depth = saturating_add(top.depth, 1);
      ImportChain parent_chain = top.chain;
      // `top` dangles once enter() opens the child.
      if (auto entered = enter(std::move(*child), child_depth, std::move(parent_chain)); !entered) {
        return entered;
      }
    }
    return {};
  }

  // Checks the file against the limits, the open files and the files already
  // loaded, then reads, parses and opens it. A file already loaded succeeds
  // without being read or counted again.
  std::expected<void, RegistryConfigError> enter(Key key, std::uint64_t depth,
                                                 ImportChain parent_chain) {
    const ImportChain chain = parent_chain.appended(resolver_.display(key));
    const std::filesystem::path& shown = chain.back();
    if (depth > limits_.max_depth) {
      return std::unexpected(
          limit_error(std::format("registry import depth {} exceeds limit {}{}", depth,
                                  limits_.max_depth, display_chain(chain.paths()))));
    }
    if (const auto open = open_.find(key); open != open_.end()) {
      return std::unexpected(cycle_error(open->second, chain));
    }
    if (visited_.contains(key)) {
      return {};
    }
    if (file_count_ >= limits_.max_files) {
      return std::unexpected(
          limit_error(std::format("registry file count exceeds limit {}{}", limits_.max_files,
                                  display_chain(chain.paths()))));
    }
    const std::uint64_t remaining =
        limits_.max_bytes > byte_count_ ? limits_.max_bytes - byte_count_ : 0;
    auto bytes = resolver_.read(key, saturating_add(remaining, 1));
    if (!bytes) {
      return std::unexpected(io_error(shown, std::move(bytes.error()), chain.paths()));
    }
    if (bytes->size() > remaining) {
      return std::unexpected(limit_error(std::format(
          "registry bytes exceed limit {}{}", limits_.max_bytes, display_chain(chain.paths()))));
    }
    // Bytes that are not UTF-8 are a fault of the content, as malformed
    // JSON is, not of reading the file.
    if (const auto bad = first_invalid_utf8(*bytes)) {
      return std::unexpected(
          json_error(shown, JsonFailure{utf8_error_text(*bad), std::nullopt}, chain.paths()));
    }
    auto config = RegistryConfig::from_json(*bytes);
    if (!config) {
      return std::unexpected(json_error(shown, std::move(config.error()), chain.paths()));
    }
    file_count_ = saturating_add(file_count_, 1);
    byte_count_ = saturating_add(byte_count_, bytes->size());
    open_.emplace(key, stack_.size());
    stack_.push_back(OpenFile{
        .key = std::move(key), .depth = depth, .chain = chain, .config = std::move(*config)});
    return {};
  }

  // The cycle runs from the open file at `first` through the top of the stack
  // back to the file being entered, the last entry of `chain`.
  RegistryConfigError cycle_error(std::size_t first, const ImportChain& chain) const {
    std::vector<std::filesystem::path> cycle;
    for (std::size_t i = first; i < stack_.size(); ++i) {
      cycle.push_back(stack_[i].chain.back());
    }
    cycle.push_back(chain.back());
    return invalid_error(std::format("registry import cycle in chain {} (cycle: {})",
                                     join_chain_paths(chain.paths()), join_chain_paths(cycle)));
  }

  // Counts and resolves the next import of `file` and records its child.
  std::expected<Key, RegistryConfigError> next_child(OpenFile& file) {
    const std::string& import_text = file.config.imports[file.next_import];
    ++file.next_import;
    edge_count_ = saturating_add(edge_count_, 1);
    if (edge_count_ > limits_.max_edges) {
      return std::unexpected(
          limit_error(std::format("registry import edges exceed limit {}{}", limits_.max_edges,
                                  display_chain(file.chain.paths()))));
    }
    auto child = resolver_.resolve(file.key, import_text);
    if (!child) {
      child.error().importer = file.chain.back();
      return std::unexpected(io_error(std::filesystem::path(import_text), std::move(child.error()),
                                      file.chain.paths()));
    }
    const auto [earlier, inserted] = file.children.try_emplace(*child, import_text);
    if (!inserted) {
      return std::unexpected(invalid_error(
          std::format("{} imports the same canonical child {} twice as {} and {}{}",
                      path_text(file.chain.back()), path_text(resolver_.display(*child)),
                      quote_text(earlier->second), quote_text(import_text),
                      display_chain(file.chain.paths()))));
    }
    return std::move(*child);
  }

  void finish() {
    OpenFile& done = stack_.back();
    open_.erase(done.key);
    visited_.insert(done.key);
    std::filesystem::path source = done.chain.back();
    configs_.push_back(SourcedConfig{.config = std::move(done.config),
                                     .source = std::move(source),
                                     .chain = std::move(done.chain)});
    stack_.pop_back();
  }

  R resolver_;
  RegistryLimits limits_;
  // The files being loaded, outermost first, and each one's position there.
  std::vector<OpenFile> stack_;
  std::map<Key, std::size_t> open_;
  std::vector<SourcedConfig> configs_;
  std::set<Key> visited_;
  std::uint64_t file_count_ = 0;
  std::uint64_t edge_count_ = 0;
  std::uint64_t byte_count_ = 0;
};

}  // namespace kavrel::dialect::config
