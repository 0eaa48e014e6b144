#pragma once
// Resolving an operand spelling (`%x`, `%x#1`) to a stored value reference,
// through the name tables the lowering driver builds before it lowers
// operands.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/handles.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {

// Groups of values by (scope, name), names without their `%`.
template <typename Scope>
class ScopedNames {
 public:
  // The group named `name` in `scope`, or null.
  const std::vector<ValueReference>* find(const Scope& scope, std::string_view name) const {
    const auto found = groups_.find(KeyView{scope, name});
    return found == groups_.end() ? nullptr : &found->second;
  }
  // Adds a group; false, and nothing changed, when the name is taken.
  bool insert(const Scope& scope, std::string_view name, std::vector<ValueReference> values) {
    return groups_.try_emplace(Key{scope, std::string(name)}, std::move(values)).second;
  }
  std::size_t size() const { return groups_.size(); }

 private:
  struct Key {
    Scope scope;
    std::string name;
  };
  struct KeyView {
    const Scope& scope;
    std::string_view name;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const Key& key) const { return of(key.scope, key.name); }
    std::size_t operator()(const KeyView& key) const { return of(key.scope, key.name); }
    static std::size_t of(const Scope& scope, std::string_view name) {
      return std::hash<Scope>{}(scope) * 31 ^ std::hash<std::string_view>{}(name);
    }
  };
  struct Equal {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return a.scope == b.scope && std::string_view(a.name) == std::string_view(b.name);
    }
  };
  std::unordered_map<Key, std::vector<ValueReference>, Hash, Equal> groups_;
};

// (region holding the operation, or none at the top level, result group
// name) -> the group's results.
using ResultNames = ScopedNames<std::optional<RegionId>>;
// (block, argument name) -> a group of that one argument.
using ArgumentNames = ScopedNames<BlockId>;
// A region -> the region holding its owning operation (none at the top).
using RegionParents = std::unordered_map<RegionId, std::optional<RegionId>>;
// A region -> the block holding its owning operation (absent at the top).
using RegionParentBlocks = std::unordered_map<RegionId, BlockId>;

// The value `%name#index` names, searched in the operand's own block, then
// in the results of its region and, region by region outwards, in the
// arguments of the enclosing block and the results of the enclosing
// region, the top level last. Unresolved and malformed references get a
// diagnostic (kind UnresolvedReference) at `range` and come back
// unresolved.
ValueReference resolve_value(std::string_view text, source::TextRange range,
                             std::optional<RegionId> scope, std::optional<BlockId> block,
                             const ResultNames& result_names, const ArgumentNames& argument_names,
                             const RegionParents& region_parents,
                             const RegionParentBlocks& region_parent_blocks, Document& document);

// The spelling of the type of a result or block argument, checked against
// the document; none for an unresolved reference.
inline std::optional<std::string_view> value_type(const Document& document,
                                                  const ValueReference& value) {
  return document.value_type(value);
}

}  // namespace kavrel::semantic::values

template <>
struct std::hash<std::optional<kavrel::semantic::RegionId>> {
  std::size_t operator()(const std::optional<kavrel::semantic::RegionId>& region) const noexcept {
    return region ? std::hash<kavrel::semantic::RegionId>{}(*region) + 1 : 0;
  }
};
