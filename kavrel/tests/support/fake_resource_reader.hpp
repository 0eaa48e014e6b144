#pragma once
// An in-memory stand-in for the function through which the Python module
// reads package resources: it serves fixed identifiers, honours the byte
// limit as a file object's read(n) would, and records every read.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/config/registry_resolver.hpp"
#include "dialect/config/resource_resolver.hpp"

namespace kavrel::testing {

class FakeResources {
 public:
  struct Read {
    std::string identifier;
    std::uint64_t limit = 0;
    std::size_t returned = 0;
  };

  // Adds or replaces a resource.
  void add(std::string identifier, std::string bytes) {
    state_->resources[std::move(identifier)] = std::move(bytes);
  }
  // Makes reading `identifier` fail with `text`, as a raised exception would.
  void fail(std::string identifier, std::string text) {
    state_->failures[std::move(identifier)] = std::move(text);
  }

  const std::vector<Read>& reads() const { return state_->reads; }
  std::size_t read_count(std::string_view identifier) const {
    std::size_t count = 0;
    for (const Read& read : state_->reads) {
      count += read.identifier == identifier ? 1 : 0;
    }
    return count;
  }

  // The reading function; it shares this object's state.
  dialect::config::ResourceReader reader() const {
    return [state = state_](
               std::string_view identifier,
               std::uint64_t limit) -> std::expected<std::string, dialect::config::IoFailure> {
      const std::string id(identifier);
      if (const auto failure = state->failures.find(id); failure != state->failures.end()) {
        state->reads.push_back({.identifier = id, .limit = limit, .returned = 0});
        return std::unexpected(dialect::config::IoFailure{failure->second});
      }
      const auto found = state->resources.find(id);
      if (found == state->resources.end()) {
        state->reads.push_back({.identifier = id, .limit = limit, .returned = 0});
        return std::unexpected(dialect::config::IoFailure{
            "FileNotFoundError: [Errno 2] No such file or directory: '" + id + "'"});
      }
      std::string bytes = found->second.substr(
          0, limit < found->second.size() ? static_cast<std::size_t>(limit) : found->second.size());
      state->reads.push_back({.identifier = id, .limit = limit, .returned = bytes.size()});
      return bytes;
    };
  }

 private:
  struct State {
    std::map<std::string, std::string> resources;
    std::map<std::string, std::string> failures;
    std::vector<Read> reads;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kavrel::testing
