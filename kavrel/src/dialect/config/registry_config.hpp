#pragma once
// A registry configuration as read from JSON: built-in operations and presets
// to include, operation shapes, declarative formats, alternatives, and further
// configuration files to import. Reading checks only the form; what the
// entries mean is checked when the configuration is expanded and built.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dialect/operation_grammar.hpp"
#include "dialect/operation_shape.hpp"
#include "dialect/registry_entries.hpp"
#include "dialect/registry_error.hpp"
#include "json/error.hpp"

namespace kavrel::dialect::config {

// The refusal of a record that is not a JSON object (a positional array).
inline constexpr std::string_view RECORDS_MUST_BE_OBJECTS =
    "registry and operation records must be JSON objects";
// The refusal of an empty or absolute entry of `imports`.
inline constexpr std::string_view IMPORTS_MUST_BE_RELATIVE =
    "registry imports must be non-empty relative paths";

using dialect::OperationGrammarConfig;

struct OperationShapeConfig {
  // The full operation name, dialect prefix included.
  std::string name;
  OperationShape shape = OperationShape::FuncLike;
  // The attribute holding the call target.
  std::optional<std::string> callee_attribute;

  friend bool operator==(const OperationShapeConfig&, const OperationShapeConfig&) = default;
};

struct OperationFormatConfig {
  std::string name;
  // The declarative format text as written; compiled when a registry is built.
  std::string format;
  std::optional<std::string> callee_attribute;

  friend bool operator==(const OperationFormatConfig&, const OperationFormatConfig&) = default;
};

struct OperationAlternativesConfig {
  std::string name;
  // The grammars in the order in which they are tried.
  std::vector<OperationGrammarConfig> alternatives;
  std::optional<std::string> callee_attribute;

  friend bool operator==(const OperationAlternativesConfig&,
                         const OperationAlternativesConfig&) = default;
};

struct ExpandedConfig;

struct RegistryConfig {
  // Paths of further configuration files, relative to the naming file.
  std::vector<std::string> imports;
  // Names of built-in presets.
  std::vector<std::string> presets;
  // Names of built-in core operations.
  std::vector<std::string> builtins;
  std::vector<OperationShapeConfig> operation_shapes;
  std::vector<OperationFormatConfig> operation_formats;
  std::vector<OperationAlternativesConfig> operation_alternatives;

  friend bool operator==(const RegistryConfig&, const RegistryConfig&) = default;

  // Reads one configuration text. Errors of reading carry the line and
  // column where reading stopped; a record that is not a JSON object is
  // refused afterwards with RECORDS_MUST_BE_OBJECTS and no position.
  static std::expected<RegistryConfig, json::Error> from_json(std::string_view text);

  // Expands the presets and checks and merges the configuration's own
  // entries; `imports` is not looked at. The first problem is the error.
  static std::expected<ExpandedConfig, DeclarativeRegistryError> expanded(
      const RegistryConfig& config);
};

// Checked entries of one configuration (or of several merged), each
// collection ordered by ascending byte order of the operation name.
struct ExpandedConfig {
  std::set<std::string> builtins;
  std::map<std::string, OperationShape> operation_shapes;
  // Format texts, not yet compiled.
  std::map<std::string, std::string> operation_formats;
  // At least two grammars each, every grammar holding exactly one of a shape
  // and a format text.
  std::map<std::string, std::vector<OperationGrammarConfig>> operation_alternatives;
  // Operation name to the attribute that holds its call target.
  std::map<std::string, std::string> call_target_attributes;

  friend bool operator==(const ExpandedConfig&, const ExpandedConfig&) = default;
};

// The merged shape and format entries as the registry's extensions take
// them: one entry per map entry, ascending by name, viewing the map's strings.
std::vector<ShapeEntry> shape_entries(const std::map<std::string, OperationShape>& shapes);
std::vector<FormatEntry> format_entries(const std::map<std::string, std::string>& formats);

}  // namespace kavrel::dialect::config
