/*
 * Turns a registry error into text in two forms, a display message and a debug form. Both
 * functions pick a row of one constant table by the index of the variant's active alternative,
 * then visit that alternative to fill in the fields it carries. Table rows and variant
 * alternatives must therefore stay in the same order.
 */
#include "dialect/registry_error.hpp"

#include <array>
#include <format>
#include <string_view>
#include <type_traits>

#include "dialect/format/operation_format.hpp"

namespace kavrel::dialect {
namespace {

using E = DeclarativeRegistryError;

struct VariantText {
  std::string_view debug_name;
  // The display text: a one-name variant appends its name, the format
  // variant fills the name and the reason into the two slots.
  std::string_view text;
};

// One row per variant, in variant order.
constexpr std::array<VariantText, 16> TEXTS{{
    {"InvalidOperationName", "invalid custom operation name: "},
    {"InvalidOperationFormat", "invalid operation format for {}: {}"},
    {"ConflictingShape", "conflicting operation shapes for: "},
    {"ConflictingFormat", "conflicting operation formats for: "},
    {"ConflictingAlternatives", "conflicting operation alternatives for: "},
    {"ConflictingCallTargetAttribute", "conflicting call-target attributes for: "},
    {"InvalidCallTargetAttribute",
     "callee_attribute requires direct-call grammar and a dotted ASCII attribute name: "},
    {"InvalidOperationAlternatives",
     "operation alternatives require at least two valid grammars: "},
    {"UnknownOperation", "unknown declarative operation: "},
    {"DuplicateOperation", "duplicate declarative operation: "},
    {"EmptyOperation", "operation name must not be empty"},
    {"CoreOperation", "custom operation conflicts with core operation: "},
    {"RegisteredOperation", "custom operation conflicts with registered operation: "},
    {"UnknownPreset", "unknown registry preset: "},
    {"DuplicatePreset", "duplicate registry preset: "},
    {"UnresolvedImports",
     "registry imports require a filesystem loader such as DialectRegistry::from_config_file"},
}};
// Checks only the declared array size against the variant. Two swapped rows still compile and
// would give each other's text, so a new alternative needs its row at the same position.
static_assert(TEXTS.size() == std::variant_size_v<E::Variant>);

// These two alternatives have no `name` member, so the visitors below must branch on this before
// they touch `v.name`.
template <typename V>
constexpr bool IS_NAMELESS =
    std::is_same_v<V, E::EmptyOperation> || std::is_same_v<V, E::UnresolvedImports>;

}  // namespace

std::string to_string(const DeclarativeRegistryError& error) {
  const VariantText& row = TEXTS[error.value.index()];
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::InvalidOperationFormat>) {
          // The row is picked at run time, while std::format wants a constant format string, hence
          // std::vformat.
          return std::vformat(row.text, std::make_format_args(v.name, v.reason));
        } else if constexpr (IS_NAMELESS<V>) {
          return std::string(row.text);
        } else {
          // Appended, not formatted: index 9 with the name a.b gives "duplicate declarative
          // operation: a.b".
          return std::string(row.text) + v.name;
        }
      },
      error.value);
}

std::string debug_string(const DeclarativeRegistryError& error) {
  const VariantText& row = TEXTS[error.value.index()];
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, E::InvalidOperationFormat>) {
          // Doubled braces print as single literal ones. This form has named fields, so it is
          // written out here and its row's debug_name is not used.
          return std::format("InvalidOperationFormat {{ name: {}, reason: {} }}",
                             format::debug_quote(v.name), format::debug_quote(v.reason));
        } else if constexpr (IS_NAMELESS<V>) {
          return std::string(row.debug_name);
        } else {
          return std::format("{}({})", row.debug_name, format::debug_quote(v.name));
        }
      },
      error.value);
}

}  // namespace kavrel::dialect
