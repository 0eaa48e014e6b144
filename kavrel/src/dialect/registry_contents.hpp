#pragma once
// The shared, immutable parts of a DialectRegistry and their name indexes.
// Only the registry's own sources include this.

#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dialect/registry.hpp"

namespace kavrel::dialect {

inline constexpr std::uint32_t NO_ENTRY = std::numeric_limits<std::uint32_t>::max();

// A view of a static descriptor table, or an owned copy of descriptors, with
// the position of the first descriptor of each name.
struct DialectRegistry::DescriptorTable {
  explicit DescriptorTable(std::span<const OperationDescriptor> static_table);
  explicit DescriptorTable(std::vector<OperationDescriptor> owned_descriptors);
  DescriptorTable(const DescriptorTable&) = delete;
  DescriptorTable& operator=(const DescriptorTable&) = delete;

  const OperationDescriptor* find(std::string_view name) const;

  std::vector<OperationDescriptor> owned;
  std::span<const OperationDescriptor> descriptors;
  std::unordered_map<std::string_view, std::uint32_t> first_by_name;
};

// The four custom lists in insertion order, with the position of the first
// entry of each name in each list. Keys view the entries' own strings, so
// the lists never change after the index is built.
struct DialectRegistry::CustomEntries {
  struct Positions {
    std::uint32_t shape = NO_ENTRY;
    std::uint32_t format = NO_ENTRY;
    std::uint32_t alternatives = NO_ENTRY;
    std::uint32_t call_target = NO_ENTRY;
  };

  CustomEntries(std::vector<RegisteredShape> shapes_in, std::vector<RegisteredFormat> formats_in,
                std::vector<RegisteredAlternatives> alternatives_in,
                std::vector<CallTargetAttribute> call_targets_in);
  CustomEntries(const CustomEntries&) = delete;
  CustomEntries& operator=(const CustomEntries&) = delete;

  // The positions of `name`, or none when no list holds it.
  const Positions* find(std::string_view name) const;

  std::vector<RegisteredShape> shapes;
  std::vector<RegisteredFormat> formats;
  std::vector<RegisteredAlternatives> alternatives;
  std::vector<CallTargetAttribute> call_targets;
  std::unordered_map<std::string_view, Positions> positions;
};

}  // namespace kavrel::dialect
