#pragma once
// The dialect registry: which operations have a known custom syntax and
// meaning. Immutable once built; copies share their contents by atomic
// reference count, and every extension returns a new registry.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dialect/operation_descriptor.hpp"
#include "dialect/operation_grammar.hpp"
#include "dialect/operation_names.hpp"
#include "dialect/operation_shape.hpp"
#include "dialect/registry_entries.hpp"
#include "dialect/registry_error.hpp"

namespace kavrel::dialect {

class DialectRegistry {
 public:
  // The empty registry: no descriptors, no entries, no `module` alias.
  DialectRegistry() = default;

  // A registry of a static descriptor table, with no custom entries and no
  // `module` alias. A descriptor that fails the descriptor check is a fatal
  // internal error: only static tables are passed here.
  static DialectRegistry create(std::span<const OperationDescriptor> descriptors);

  // The process-wide empty, core and baseline registries; each is built once
  // and lives for the process.
  static const DialectRegistry& empty();
  static const DialectRegistry& core();
  static const DialectRegistry& baseline();

  // A registry of built-in operations chosen by name from the eight of
  // BUILTIN_OPERATION_NAMES; descriptors follow the built-in table order and
  // are shared with every registry built for the same set.
  static std::expected<DialectRegistry, DeclarativeRegistryError> declarative(
      std::span<const std::string_view> names);

  // Lookups. A name matches byte for byte; the first entry of that name wins.

  std::span<const OperationDescriptor> descriptors() const;
  bool module_alias() const { return module_alias_; }
  std::span<const RegisteredShape> operation_shapes() const;
  std::span<const RegisteredFormat> operation_formats() const;
  std::span<const RegisteredAlternatives> operation_alternatives() const;
  std::span<const CallTargetAttribute> call_target_attributes() const;

  // The descriptor named `name`, without aliases.
  const OperationDescriptor* operation(std::string_view name) const;
  // The descriptor that reads the custom form of `name`: by name, or through
  // the aliases `module` (when module_alias is set), `return` and `call`.
  const OperationDescriptor* custom_operation(std::string_view name) const;

  // The first entry of that name in each custom list, or null.
  const RegisteredShape* find_shape(std::string_view name) const;
  const RegisteredFormat* find_format(std::string_view name) const;
  const RegisteredAlternatives* find_alternatives(std::string_view name) const;

  std::optional<OperationShape> operation_shape(std::string_view name) const;
  // The source text of the registered format.
  std::optional<std::string_view> operation_format(std::string_view name) const;
  // One alternative per grammar, in the stored order.
  std::optional<std::vector<OperationAlternative>> operation_alternatives(
      std::string_view name) const;

  // The attribute that holds the call target of `name` ("callee" for
  // func.call and call-like grammars), or none.
  std::optional<std::string_view> call_target_attribute(std::string_view name) const;
  // All flags clear when nothing is known of `name`.
  SymbolRole symbols(std::string_view name) const;

  // Descriptor names in table order, then the names of the shape, format
  // and alternatives entries in stored order.
  OperationNames operation_names() const;

  // FNV-1a over descriptor names, symbol flags, region descriptions and
  // every custom entry; the empty registry gives the offset basis.
  std::uint64_t content_identity() const;

  // Extensions. Each returns a new registry holding everything of this one
  // plus the new entries, or the first entry's error; this one is unchanged.

  std::expected<DialectRegistry, DeclarativeRegistryError> extend_operation_shapes(
      std::span<const ShapeEntry> entries) const;
  // extend_operation_shapes on the core registry; a name the core registry
  // resolves is reported as CoreOperation.
  static std::expected<DialectRegistry, DeclarativeRegistryError> with_operation_shapes(
      std::span<const ShapeEntry> entries);
  std::expected<DialectRegistry, DeclarativeRegistryError> extend_operation_formats(
      std::span<const FormatEntry> entries) const;
  std::expected<DialectRegistry, DeclarativeRegistryError> extend_operation_alternatives(
      std::span<const AlternativesEntry> entries) const;
  // Replaces the call-target list, dropping pairs whose attribute is
  // "callee"; never fails.
  DialectRegistry with_call_target_attributes(std::vector<CallTargetAttribute> entries) const;

 private:
  struct DescriptorTable;
  struct CustomEntries;

  DialectRegistry(std::shared_ptr<const DescriptorTable> descriptors,
                  std::shared_ptr<const CustomEntries> entries, bool module_alias);

  static const std::shared_ptr<const DescriptorTable>& declarative_table(std::uint8_t set);

  // This registry's descriptors and alias with the given custom lists.
  DialectRegistry with_entries(std::vector<RegisteredShape> shapes,
                               std::vector<RegisteredFormat> formats,
                               std::vector<RegisteredAlternatives> alternatives,
                               std::vector<CallTargetAttribute> call_targets) const;

  std::shared_ptr<const DescriptorTable> descriptors_;
  std::shared_ptr<const CustomEntries> entries_;
  bool module_alias_ = false;
};

// Success, or the error that refuses `name` as the name of a new custom
// entry of `registry`: EmptyOperation, InvalidOperationName (not exactly one
// bare identifier) or RegisteredOperation (custom_operation resolves it).
std::expected<void, DeclarativeRegistryError> validate_custom_operation_name(
    const DialectRegistry& registry, std::string_view name);

}  // namespace kavrel::dialect
