#pragma once
// Resolving an operand spelling (`%x`, `%x#1`) to a stored value reference,
// through the name tables the lowering driver builds before it lowers
// operands.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "semantic/document.hpp"
#include "semantic/handles.hpp"
#include "semantic/hash_index.hpp"
#include "semantic/lowering/values/spelling_cache.hpp"
#include "source/source.hpp"

namespace kavrel::semantic::values {

// The slot of a scope in the per-scope marks of ScopedNames: its index plus
// one, 0 for the top level.
inline std::size_t scope_slot(const BlockId& block) { return block.index.value() + std::size_t{1}; }
inline std::size_t scope_slot(const RegionId& region) {
  return region.index.value() + std::size_t{1};
}
inline std::size_t scope_slot(const std::optional<RegionId>& region) {
  return region ? scope_slot(*region) : 0;
}

// Groups of values by (scope, name), names without their `%`. One array of
// entries and one of values with a hash index over the entries: the driver
// binds every result group and block argument of a file here.
template <typename Scope>
class ScopedNames {
 public:
  // The hash of a name, for the lookups of one name in several scopes.
  static std::uint64_t hash_of_name(std::string_view name) { return hash_spelling(name); }

  // The group named `name` in `scope`, or none.
  std::optional<std::span<const ValueReference>> find(const Scope& scope,
                                                      std::string_view name) const {
    return find(scope, name, hash_of_name(name));
  }
  // The same with the name's hash_of_name().
  std::optional<std::span<const ValueReference>> find(const Scope& scope, std::string_view name,
                                                      std::uint64_t name_hash) const {
    // Most lookups ask a scope that names nothing (a block without
    // arguments) or a name that no scope has (a result's name among block
    // arguments): both are answered without touching the table.
    if (const std::size_t slot = scope_slot(scope); slot >= marked_.size() || !marked_[slot]) {
      return std::nullopt;
    }
    if (!may_hold_name(name_hash)) {
      return std::nullopt;
    }
    const auto found = index_.find(combine(scope, name_hash), [&](std::uint32_t position) {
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
    const std::uint64_t name_hash = hash_of_name(name);
    const std::uint64_t hash = combine(scope, name_hash);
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
    const std::size_t slot = scope_slot(scope);
    if (slot >= marked_.size()) {
      marked_.resize(std::max(slot + 1, marked_.size() * 2));
    }
    marked_[slot] = true;
    if (name_bits_.empty()) {
      name_bits_.assign(NAME_BIT_WORDS, 0);
    }
    name_bits_[name_bit(name_hash) / 64] |= std::uint64_t{1} << (name_bit(name_hash) % 64);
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
  static std::uint64_t combine(const Scope& scope, std::uint64_t name_hash) {
    return name_hash ^ (std::hash<Scope>{}(scope) * 0x9E3779B97F4A7C15ull);
  }
  // A bit per name hash (folded to 2^16 bits, 8 KiB): clear when no entry
  // has a name of that hash.
  static constexpr std::size_t NAME_BIT_WORDS = 1024;
  static std::size_t name_bit(std::uint64_t name_hash) {
    return static_cast<std::size_t>(name_hash >> 48);
  }
  bool may_hold_name(std::uint64_t name_hash) const {
    return !name_bits_.empty() &&
           (name_bits_[name_bit(name_hash) / 64] >> (name_bit(name_hash) % 64) & 1) != 0;
  }
  std::vector<Entry> entries_;
  std::vector<ValueReference> values_;
  HashIndex index_;
  // Per scope slot: whether any entry has a scope of that slot.
  std::vector<bool> marked_;
  std::vector<std::uint64_t> name_bits_;
};

// (region holding the operation, or none at the top level, result group
// name) -> the group's results.
using ResultNames = ScopedNames<std::optional<RegionId>>;
// (block, argument name) -> a group of that one argument.
using ArgumentNames = ScopedNames<BlockId>;
// (region, argument name) -> the argument of that name of the region's
// first block that has one.
using RegionArgumentNames = ScopedNames<RegionId>;
// A map keyed by region, held in a vector by the region's index: the
// driver asks it for every operand and every enclosing region.
template <typename Value>
class RegionTable {
 public:
  void reserve(std::size_t regions) { entries_.reserve(regions); }
  // The value of `region`, made empty when absent.
  Value& operator[](const RegionId& region) {
    auto& entry = slot(region);
    if (!entry || entry->first != region) {
      entry.emplace(region, Value{});
    }
    return entry->second;
  }
  // Sets the value of `region` unless it has one; like a map's emplace.
  void emplace(const RegionId& region, Value value) {
    auto& entry = slot(region);
    if (!entry || entry->first != region) {
      entry.emplace(region, std::move(value));
    }
  }
  // The value of `region`, or null.
  const Value* find(const RegionId& region) const {
    const std::size_t at = region.index.value();
    if (at >= entries_.size() || !entries_[at] || entries_[at]->first != region) {
      return nullptr;
    }
    return &entries_[at]->second;
  }

 private:
  std::optional<std::pair<RegionId, Value>>& slot(const RegionId& region) {
    const std::size_t at = region.index.value();
    if (at >= entries_.size()) {
      entries_.resize(at + 1);
    }
    return entries_[at];
  }
  std::vector<std::optional<std::pair<RegionId, Value>>> entries_;
};

// A region -> the region holding its owning operation (none at the top).
using RegionParents = RegionTable<std::optional<RegionId>>;
// A region -> the block holding its owning operation (absent at the top).
using RegionParentBlocks = RegionTable<BlockId>;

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
