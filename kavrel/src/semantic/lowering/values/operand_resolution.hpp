#pragma once
// Resolving an operand spelling (`%x`, `%x#1`) to a stored value reference,
// through the name tables the lowering driver builds before it lowers
// operands.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/hash_index.hpp"
#include "semantic/lowering/values/spelling_cache.hpp"
#include "semantic/handles.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {

// Groups of values by (scope, name), names without their `%`. One array of
// entries and one of values with a hash index over the entries: the driver
// binds every result group and block argument of a file here.
template <typename Scope>
class ScopedNames {
 public:
  // The group named `name` in `scope`, or none.
  std::optional<std::span<const ValueReference>> find(const Scope& scope,
                                                      std::string_view name) const {
    const auto found = index_.find(hash_of(scope, name), [&](std::uint32_t position) {
      return entries_[position].scope == scope && entries_[position].name == name;
    });
    if (!found) {
      return std::nullopt;
    }
    const Entry& entry = entries_[*found];
    return std::span<const ValueReference>(values_).subspan(entry.start, entry.length);
  }
  // Adds a group; false, and nothing changed, when the name is taken.
  bool insert(const Scope& scope, std::string_view name, std::span<const ValueReference> values) {
    const std::uint64_t hash = hash_of(scope, name);
    if (index_.find(hash, [&](std::uint32_t position) {
          return entries_[position].scope == scope && entries_[position].name == name;
        })) {
      return false;
    }
    index_.reserve_one_more();
    entries_.push_back({scope, std::string(name), static_cast<std::uint32_t>(values_.size()),
                        static_cast<std::uint32_t>(values.size())});
    values_.insert(values_.end(), values.begin(), values.end());
    index_.insert(hash, static_cast<std::uint32_t>(entries_.size() - 1));
    return true;
  }
  bool insert(const Scope& scope, std::string_view name,
              std::initializer_list<ValueReference> values) {
    return insert(scope, name, std::span<const ValueReference>(values.begin(), values.size()));
  }
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Scope scope;
    std::string name;
    std::uint32_t start;
    std::uint32_t length;
  };
  static std::uint64_t hash_of(const Scope& scope, std::string_view name) {
    return hash_spelling(name) ^ (std::hash<Scope>{}(scope) * 0x9E3779B97F4A7C15ull);
  }
  std::vector<Entry> entries_;
  std::vector<ValueReference> values_;
  HashIndex index_;
};

// (region holding the operation, or none at the top level, result group
// name) -> the group's results.
using ResultNames = ScopedNames<std::optional<RegionId>>;
// (block, argument name) -> a group of that one argument.
using ArgumentNames = ScopedNames<BlockId>;
// (region, argument name) -> the argument of that name of the region's
// first block that has one.
using RegionArgumentNames = ScopedNames<RegionId>;
// A region -> the region holding its owning operation (none at the top).
using RegionParents = std::unordered_map<RegionId, std::optional<RegionId>>;
// A region -> the block holding its owning operation (absent at the top).
using RegionParentBlocks = std::unordered_map<RegionId, BlockId>;

// The value `%name#index` names, searched in the operand's own block, then
// in the results of its region and the arguments of the region's other
// blocks and, region by region outwards, in the arguments of the enclosing
// block, the results of the enclosing region and the arguments of its
// blocks, the top level last. Unresolved and malformed references get a
// diagnostic (kind UnresolvedReference) at `range` and come back
// unresolved. Without `region_arguments` only the arguments of the
// operand's own block and of the enclosing blocks are found.
ValueReference resolve_value(std::string_view text, source::TextRange range,
                             std::optional<RegionId> scope, std::optional<BlockId> block,
                             const ResultNames& result_names, const ArgumentNames& argument_names,
                             const RegionParents& region_parents,
                             const RegionParentBlocks& region_parent_blocks, Document& document,
                             const RegionArgumentNames* region_arguments = nullptr);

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
