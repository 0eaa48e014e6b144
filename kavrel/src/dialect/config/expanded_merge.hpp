#pragma once
// Merging the expanded entries of several configurations into one set.

#include <optional>
#include <string>
#include <string_view>

#include "dialect/config/registry_config.hpp"

namespace kavrel::dialect::config {

// The four collections whose entries can disagree, in merge order.
enum class MergedCollection { Shapes, Formats, Alternatives, CallTargets };

// An operation that already held a different entry of one collection.
struct MergeConflict {
  MergedCollection collection;
  std::string name;
};

// Adds `incoming` to `merged`: builtins by union, then shapes, formats,
// alternatives and call targets, each in ascending name order. An entry equal
// to the one already held merges silently; the first different one stops the
// merge and is returned (entries before it stay merged).
std::optional<MergeConflict> merge_expanded(ExpandedConfig& merged, const ExpandedConfig& incoming);

}  // namespace kavrel::dialect::config
