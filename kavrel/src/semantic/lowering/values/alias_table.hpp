#pragma once
// The alias definitions of a file (`!t = i32`, `#map = affine_map<...>`),
// by name, which value lowering expands.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "source/source.hpp"

namespace kavrel::semantic::values {

struct AliasDefinition {
  // The value text, trimmed.
  std::string value;
  // The whole definition in the source.
  source::TextRange range;
};

// Alias names with their sigil (`!t`, `#map`) to their definitions. The
// lowering driver keeps two: type aliases (names beginning with `!`) and
// attribute aliases (every other name).
class AliasTable {
 public:
  // The definition named `name`, or null.
  const AliasDefinition* find(std::string_view name) const {
    if (definitions_.empty()) {
      return nullptr;
    }
    const auto found = definitions_.find(name);
    return found == definitions_.end() ? nullptr : &found->second;
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // Sets `name` to `definition`; true when it replaced an earlier one.
  bool define(std::string_view name, AliasDefinition definition) {
    const auto [at, added] = definitions_.insert_or_assign(std::string(name), std::move(definition));
    return !added;
  }

  std::size_t size() const { return definitions_.size(); }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, AliasDefinition, NameHash, std::equal_to<>> definitions_;
};

}  // namespace kavrel::semantic::values
