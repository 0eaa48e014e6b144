/*
 * Folds one expanded configuration into an accumulator, collection by collection, through one
 * template that inserts new names and compares those already held. Builtins carry no value and
 * therefore cannot conflict. After a conflict the accumulator is partly updated, so callers should
 * discard it, as build_sourced does.
 */
#include "dialect/config/expanded_merge.hpp"

#include <map>

namespace kavrel::dialect::config {
namespace {

// Entries compare with ==; for alternatives that is length and, position by
// position, the same shape and the same format text, so order matters.
template <class Value>
std::optional<std::string> merge_map(std::map<std::string, Value>& merged,
                                     const std::map<std::string, Value>& incoming) {
  for (const auto& [name, value] : incoming) {
    // The entry is copied, not moved, because build_sourced still reads the incoming maps to
    // record owners. With a=X held, incoming a=X and b=Y adds only b; incoming a=Z returns "a"
    // before b is reached.
    const auto [held, inserted] = merged.try_emplace(name, value);
    if (!inserted && !(held->second == value)) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<MergeConflict> merge_expanded(ExpandedConfig& merged,
                                            const ExpandedConfig& incoming) {
  merged.builtins.insert(incoming.builtins.begin(), incoming.builtins.end());
  if (auto name = merge_map(merged.operation_shapes, incoming.operation_shapes)) {
    return MergeConflict{MergedCollection::Shapes, std::move(*name)};
  }
  if (auto name = merge_map(merged.operation_formats, incoming.operation_formats)) {
    return MergeConflict{MergedCollection::Formats, std::move(*name)};
  }
  if (auto name = merge_map(merged.operation_alternatives, incoming.operation_alternatives)) {
    return MergeConflict{MergedCollection::Alternatives, std::move(*name)};
  }
  if (auto name = merge_map(merged.call_target_attributes, incoming.call_target_attributes)) {
    return MergeConflict{MergedCollection::CallTargets, std::move(*name)};
  }
  return std::nullopt;
}

}  // namespace kavrel::dialect::config
