#pragma once
// The alias definitions of a file (`!t = i32`, `#map = affine_map<...>`),
// by name, which value lowering expands.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/hash_index.hpp"
#include "semantic/lowering/values/spelling_cache.hpp"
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
// attribute aliases (every other name). Lowering looks a name up for every
// alias it meets, so the table is an index into one array of entries.
class AliasTable {
 public:
  // The definition named `name`, or null.
  const AliasDefinition* find(std::string_view name) const {
    if (entries_.empty()) {
      return nullptr;
    }
    const auto found = index_.find(hash_spelling(name), [&](std::uint32_t position) {
      return entries_[position].name == name;
    });
    return found ? &entries_[*found].definition : nullptr;
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // The definition of `name` with its sigil replaced by `sigil`: the twin
  // `!t` of `#t` and the other way round.
  const AliasDefinition* find_twin(char sigil, std::string_view name) const {
    if (entries_.empty() || name.empty()) {
      return nullptr;
    }
    char buffer[64];
    if (name.size() > sizeof buffer) {
      std::string twin(name);
      twin.front() = sigil;
      return find(twin);
    }
    buffer[0] = sigil;
    std::memcpy(buffer + 1, name.data() + 1, name.size() - 1);
    return find(std::string_view(buffer, name.size()));
  }

  // Sets `name` to `definition`; true when it replaced an earlier one.
  bool define(std::string_view name, AliasDefinition definition) {
    const std::uint64_t hash = hash_spelling(name);
    const auto found =
        index_.find(hash, [&](std::uint32_t position) { return entries_[position].name == name; });
    if (found) {
      entries_[*found].definition = std::move(definition);
      return true;
    }
    index_.reserve_one_more();
    entries_.push_back({std::string(name), std::move(definition)});
    index_.insert(hash, static_cast<std::uint32_t>(entries_.size() - 1));
    return false;
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    AliasDefinition definition;
  };
  std::vector<Entry> entries_;
  HashIndex index_;
};

}  // namespace kavrel::semantic::values
