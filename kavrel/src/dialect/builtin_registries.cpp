// The process-wide registries (empty, core, baseline) and the declarative
// registries of built-in operation sets, with their shared descriptor arrays.

#include <array>
#include <cstdint>
#include <optional>

#include "dialect/builtin_descriptors.hpp"
#include "dialect/internal_error.hpp"
#include "dialect/once_cell.hpp"
#include "dialect/registry.hpp"
#include "dialect/registry_contents.hpp"

namespace kavrel::dialect {
namespace {

// Position that declarative() tests to decide whether the baseline shape entry is added. It has to
// stay equal to the index of that operation in BUILTIN_OPERATION_NAMES.
constexpr std::size_t ARITH_ADDI_BIT = 7;
// One cell for each value a std::uint8_t can take, so indexing with a set cannot run past the
// array.
constexpr std::size_t OPERATION_SET_COUNT = 256;

OnceCell<DialectRegistry> EMPTY_REGISTRY_CELL;
OnceCell<DialectRegistry> CORE_REGISTRY_CELL;
OnceCell<DialectRegistry> BASELINE_REGISTRY_CELL;

// Linear search by exact name. The index found serves both as the bit in a set and as the position
// in BASELINE_DESCRIPTORS, so the two tables must keep the same order.
std::optional<std::size_t> builtin_bit(std::string_view name) {
  for (std::size_t bit = 0; bit < BUILTIN_OPERATION_NAMES.size(); ++bit) {
    if (BUILTIN_OPERATION_NAMES[bit] == name) {
      return bit;
    }
  }
  return std::nullopt;
}

}  // namespace

// One cell per 8-bit set of built-in operations; every declarative registry
// of a set shares its descriptor array for the life of the process.
const std::shared_ptr<const DialectRegistry::DescriptorTable>& DialectRegistry::declarative_table(
    std::uint8_t set) {
  static std::array<OnceCell<std::shared_ptr<const DescriptorTable>>, OPERATION_SET_COUNT> cells;
  return cells[set].get_or_init([set] {
    std::vector<OperationDescriptor> selected;
    // Descriptors are taken in ascending bit order, whatever order the names came in. Set 5
    // (binary 101) selects descriptors 0 and 2.
    for (std::size_t bit = 0; bit < BASELINE_DESCRIPTORS.size(); ++bit) {
      if (((set >> bit) & 1u) != 0) {
        selected.push_back(BASELINE_DESCRIPTORS[bit]);
      }
    }
    return std::make_shared<const DescriptorTable>(std::move(selected));
  });
}

const DialectRegistry& DialectRegistry::empty() {
  return EMPTY_REGISTRY_CELL.get_or_init([] { return DialectRegistry(); });
}

const DialectRegistry& DialectRegistry::core() {
  return CORE_REGISTRY_CELL.get_or_init([] {
    DialectRegistry registry = create(CORE_DESCRIPTORS);
    // The flag is set on the local registry before it is returned into the cell, because callers
    // only get a const reference afterwards.
    registry.module_alias_ = true;
    return registry;
  });
}

const DialectRegistry& DialectRegistry::baseline() {
  return BASELINE_REGISTRY_CELL.get_or_init([] {
    constexpr std::array<ShapeEntry, 1> shapes{
        ShapeEntry{BASELINE_SHAPE_OPERATION, BASELINE_SHAPE}};
    std::expected<DialectRegistry, DeclarativeRegistryError> registry =
        create(BASELINE_DESCRIPTORS).extend_operation_shapes(shapes);
    // The shapes are constants, so a failure here is an internal error and not something a caller
    // could handle.
    if (!registry) {
      fatal_internal_error("baseline operation shapes must be valid");
    }
    registry->module_alias_ = true;
    return *std::move(registry);
  });
}

std::expected<DialectRegistry, DeclarativeRegistryError> DialectRegistry::declarative(
    std::span<const std::string_view> names) {
  std::uint8_t set = 0;
  for (std::string_view name : names) {
    std::optional<std::size_t> bit = builtin_bit(name);
    if (!bit) {
      return std::unexpected(
          DeclarativeRegistryError{DeclarativeRegistryError::UnknownOperation{std::string(name)}});
    }
    // Only bits 0 to 7 survive the cast, which limits the name table to eight entries. Bit 3, for
    // example, gives mask 8.
    auto mask = static_cast<std::uint8_t>(1u << *bit);
    if ((set & mask) != 0) {
      return std::unexpected(DeclarativeRegistryError{
          DeclarativeRegistryError::DuplicateOperation{std::string(name)}});
    }
    set = static_cast<std::uint8_t>(set | mask);
  }
  // An empty name list leaves the set at 0, which yields an empty descriptor table and no shape
  // entry.
  DialectRegistry registry(declarative_table(set), nullptr, (set & 1u) != 0);
  if ((set >> ARITH_ADDI_BIT) & 1u) {
    return registry.with_entries(
        {RegisteredShape{std::string(BASELINE_SHAPE_OPERATION), BASELINE_SHAPE}}, {}, {}, {});
  }
  return registry;
}

}  // namespace kavrel::dialect
