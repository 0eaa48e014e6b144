/*
 * Composes one registry from a list of configurations while remembering which of them brought in
 * each name. Each configuration is expanded, checked for names defined as another kind, merged
 * into a common accumulator and only then entered in the owner maps. When a step fails, the
 * recorded indexes lead back to the configurations to name in the error. The registry itself is
 * built once, after the last merge.
 */
#include "dialect/config/build_sourced.hpp"

#include <format>
#include <utility>
#include <vector>

#include "dialect/config/expanded_merge.hpp"
#include "dialect/config/registry_builder.hpp"

namespace kavrel::dialect::config {
namespace {

// The kind texts are both compared and printed. Definition keeps only a view of them, so they need
// static storage.
constexpr std::string_view KIND_BUILTIN = "built-in operation";
constexpr std::string_view KIND_SHAPE = "operation shape";
constexpr std::string_view KIND_FORMAT = "operation format";
constexpr std::string_view KIND_ALTERNATIVES = "operation alternatives";

// Operation name to the index of the first configuration that brought an
// entry of that name into one collection.
using OwnerMap = std::map<std::string, std::size_t, std::less<>>;

// One map for each MergedCollection value. They are separate because a name can stand in several
// collections at once, such as a call-like shape and its call target, with different first owners.
struct Owners {
  OwnerMap shapes;
  OwnerMap formats;
  OwnerMap alternatives;
  OwnerMap call_targets;
};

template <class Map>
void record_owners(OwnerMap& owners, const Map& entries, std::size_t index) {
  // try_emplace leaves an existing index alone. If configurations 0 and 2 bring the same entry,
  // the owner stays 0.
  for (const auto& entry : entries) {
    owners.try_emplace(entry.first, index);
  }
}

// Enters every name of one configuration by kind and stops at the first clash. Call targets are
// left out because they accompany a shape, format or alternatives entry of the same name and are
// not a definition of their own.
std::expected<void, RegistryConfigError> record_definitions(
    DefinitionMap& definitions, const ExpandedConfig& expanded, std::size_t index,
    std::span<const SourcedConfig> configs) {
  for (const std::string& name : expanded.builtins) {
    if (auto r = record_definition(definitions, name, KIND_BUILTIN, index, configs); !r) {
      return r;
    }
  }
  const auto record_all = [&](const auto& map,
                              std::string_view kind) -> std::expected<void, RegistryConfigError> {
    for (const auto& entry : map) {
      if (auto r = record_definition(definitions, entry.first, kind, index, configs); !r) {
        return r;
      }
    }
    return {};
  };
  if (auto r = record_all(expanded.operation_shapes, KIND_SHAPE); !r) {
    return r;
  }
  if (auto r = record_all(expanded.operation_formats, KIND_FORMAT); !r) {
    return r;
  }
  return record_all(expanded.operation_alternatives, KIND_ALTERNATIVES);
}

RegistryConfigError merge_conflict(const MergeConflict& conflict, const Owners& owners,
                                   std::size_t index, std::span<const SourcedConfig> configs) {
  const auto describe = [&](std::string_view kind, const auto& owner_map) {
    // The lookup relies on the name being present: a conflict means an earlier configuration
    // merged it, and the owners of that configuration were recorded right after its merge.
    const std::size_t owner = owner_map.find(conflict.name)->second;
    return conflicting_sources(kind, conflict.name, configs[owner], configs[index]);
  };
  switch (conflict.collection) {
    case MergedCollection::Shapes:
      return describe("operation shapes", owners.shapes);
    case MergedCollection::Formats:
      return describe("operation formats", owners.formats);
    case MergedCollection::Alternatives:
      return describe("operation alternatives", owners.alternatives);
    // Leaves the switch for the return below, so the function also ends in a return after the
    // switch.
    case MergedCollection::CallTargets:
      break;
  }
  return describe("call-target attributes", owners.call_targets);
}

std::string all_sources(std::span<const SourcedConfig> configs) {
  std::string joined;
  for (const SourcedConfig& sourced : configs) {
    if (!joined.empty()) {
      joined.append(", ");
    }
    joined.append(source_description(sourced));
  }
  return joined;
}

}  // namespace

RegistryConfigError conflicting_sources(std::string_view kind, std::string_view name,
                                        const SourcedConfig& a, const SourcedConfig& b) {
  return invalid_error(std::format("conflicting {} for {}: {} and {}", kind, name,
                                   source_description(a), source_description(b)));
}

std::expected<void, RegistryConfigError> record_definition(DefinitionMap& definitions,
                                                           std::string_view name,
                                                           std::string_view kind, std::size_t index,
                                                           std::span<const SourcedConfig> configs) {
  const auto [held, inserted] =
      definitions.try_emplace(std::string(name), Definition{.kind = kind, .index = index});
  // A repeat of the same kind passes here even if its value differs; comparing values is left to
  // merge_expanded. A name held as a shape from index 0 and now given as a format from index 2
  // fails, naming configurations 0 and 2 in that order.
  if (inserted || held->second.kind == kind) {
    return {};
  }
  return std::unexpected(conflicting_sources("registry definitions", name,
                                             configs[held->second.index], configs[index]));
}

std::expected<DialectRegistry, RegistryConfigError> build_sourced(
    std::span<const SourcedConfig> configs) {
  ExpandedConfig merged;
  DefinitionMap definitions;
  Owners owners;
  for (std::size_t index = 0; index < configs.size(); ++index) {
    auto expanded = RegistryConfig::expanded(configs[index].config);
    if (!expanded) {
      return std::unexpected(invalid_error(std::format(
          "{} in {}", dialect::to_string(expanded.error()), source_description(configs[index]))));
    }
    // This runs before the merge, so a name used as two kinds is reported as such and never
    // reaches the accumulator, which keeps kinds in separate maps and would accept both.
    if (auto r = record_definitions(definitions, *expanded, index, configs); !r) {
      return std::unexpected(std::move(r.error()));
    }
    if (auto conflict = merge_expanded(merged, *expanded)) {
      return std::unexpected(merge_conflict(*conflict, owners, index, configs));
    }
    // Owners are recorded only after a successful merge, so that a conflict still finds the
    // earlier configuration and not the current one.
    record_owners(owners.shapes, expanded->operation_shapes, index);
    record_owners(owners.formats, expanded->operation_formats, index);
    record_owners(owners.alternatives, expanded->operation_alternatives, index);
    record_owners(owners.call_targets, expanded->call_target_attributes, index);
  }
  auto registry = build_entries(std::move(merged));
  if (!registry) {
    // At this stage the failure belongs to the merged whole and no single index fits, so all
    // sources are listed.
    return std::unexpected(invalid_error(std::format(
        "{} while composing {}", dialect::to_string(registry.error()), all_sources(configs))));
  }
  return std::move(*registry);
}

}  // namespace kavrel::dialect::config
