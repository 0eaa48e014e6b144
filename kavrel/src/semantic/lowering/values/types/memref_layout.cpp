// Memref layouts, read with or without a document, and the attribute
// aliases that stand for affine maps and integer sets.

#include <format>
#include <string>
#include <utility>

#include "semantic/lowering/values/affine/affine_lowering.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/lowering/values/types/memref_layout_lowering.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/text_scan.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::types {
namespace {

using Kind = SemanticDiagnosticKind;

bool is_alias_byte(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '$' || c == '-' || c == '.' || c == '_';
}

// Expects trimmed text, since a leading blank would hide the prefix. An `affine_set<` spelling is
// not textual here and goes to attribute resolution.
bool is_textual_layout(std::string_view layout) {
  return layout.starts_with("strided<") || layout.starts_with("affine_map<");
}

// Checks the alias references of a textual layout without a document.
std::expected<void, std::string> check_layout_aliases(std::string_view layout,
                                                      const AliasTable& type_aliases,
                                                      const AliasTable& attribute_aliases,
                                                      AliasExpansionState& state) {
  // Goes through the references from left to right and stops at the first bad one. The resolved
  // values are dropped, because only their kind matters without a document.
  for (const std::string_view alias : alias_spellings(layout)) {
    if (alias.starts_with('!')) {
      return std::unexpected(
          std::format("alias `{}` has type kind, expected memref layout", alias));
    }
    auto value = attributes::resolve_attribute(alias, type_aliases, attribute_aliases, state);
    if (!value) {
      return std::unexpected(
          std::format("invalid memref layout parameter `{}`: {}", alias, value.error()));
    }
    // The sigil test above cannot see this case: a `#` alias may be defined as a type, which shows
    // only in the resolved value.
    if (value->kind() == AttributeValue::Kind::Type) {
      return std::unexpected(
          std::format("memref layout alias `{}` has type kind, expected attribute", alias));
    }
  }
  return {};
}

MemRefLayout textual_layout(std::string_view layout, const LoweringScope& scope) {
  // The scan below works on views into `text`, so `text` may be moved into the result only after
  // the parameters have been lowered.
  std::string text = compact(layout);
  std::vector<AttributeValue> parameters = lower_memref_alias_parameters(
      text, scope.range, scope.type_aliases, scope.attribute_aliases, scope.state, scope.document);
  return MemRefLayout::Strided{std::move(text), std::move(parameters)};
}

MemRefLayout invalid_layout(const LoweringScope& scope, Kind kind, std::string message) {
  return MemRefLayout::Invalid{scope.report(kind, std::move(message))};
}

}  // namespace

// Takes a nesting level of its own and leaves the reading to resolve_memref_layout_in_level. A
// caller that already holds a level for this layout calls that function directly, or the layout
// would count twice.
std::expected<MemRefLayout, std::string> resolve_memref_layout(std::string_view layout,
                                                               const AliasTable& type_aliases,
                                                               const AliasTable& attribute_aliases,
                                                               AliasExpansionState& state) {
  const NestingLevel level(state);
  if (!level.entered()) {
    return std::unexpected(std::string(state.refusal_message()));
  }
  auto value = resolve_memref_layout_in_level(layout, type_aliases, attribute_aliases, state);
  // A layout that reads without error can still be refused for its depth. The test runs while
  // `level` is held, so the value is measured at the level where it was read.
  if (value && !fits_level(state, *value)) {
    return std::unexpected(std::string(VALUE_TOO_DEEP_MESSAGE));
  }
  return value;
}

std::expected<MemRefLayout, std::string> resolve_memref_layout_in_level(
    std::string_view layout, const AliasTable& type_aliases, const AliasTable& attribute_aliases,
    AliasExpansionState& state) {
  const std::string_view t = trim(layout);
  if (is_textual_layout(t)) {
    if (auto checked = check_layout_aliases(t, type_aliases, attribute_aliases, state); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    // The parameter list stays empty because lowering the aliases needs a document.
    // lower_memref_layout takes this text and fills the list through textual_layout.
    return MemRefLayout::Strided{compact(t), {}};
  }
  auto value = attributes::resolve_attribute(t, type_aliases, attribute_aliases, state);
  if (!value) {
    return std::unexpected(std::format("invalid memref layout `{}`: {}", t, value.error()));
  }
  if (value->kind() == AttributeValue::Kind::Type) {
    return std::unexpected(std::format("invalid memref layout `{}`: type value has wrong kind", t));
  }
  return MemRefLayout::Attribute{std::move(*value)};
}

// The answer has three states. None sends the caller on to general attribute resolution, a text is
// the affine spelling to lower, and an error is final.
AffineAliasAnswer resolve_affine_alias(std::string_view text, const AliasTable& attribute_aliases,
                                       AliasExpansionState& state) {
  const std::string_view t = trim(text);
  // A `<` marks a spelling with a body, such as `#dialect.name<...>`, which is not a plain alias
  // name.
  if (!t.starts_with('#') || t.find('<') != std::string_view::npos) {
    return std::nullopt;
  }
  const AliasDefinition* definition = attribute_aliases.find(t);
  if (definition == nullptr) {
    return std::nullopt;
  }
  const NestingLevel level(state);
  if (!level.entered()) {
    return std::unexpected(std::string(state.refusal_message()));
  }
  // A successful enter must be matched by the exit below. For that reason the branches in between
  // store their answer and do not return, while a refused enter returns without an exit.
  if (auto entered = state.enter(t, "attribute", definition->value.size()); !entered) {
    return std::unexpected(std::move(entered.error()));
  }
  const std::string_view value = trim(definition->value);
  // Starts as none and stays so when the definition is some other attribute, such as `4 : i32`.
  AffineAliasAnswer answer;
  if (value.starts_with('!')) {
    answer = std::unexpected(std::format("alias `{}` has type kind, expected attribute", t));
  } else if (value.starts_with("affine_map<") || value.starts_with("affine_set<")) {
    answer = value;
  } else if (value.starts_with('#')) {
    // Follows the chain one name at a time. With `#a = #b` and `#b = affine_map<(d0) -> (d0)>`,
    // the call for `#a` recurses on `#b` and returns a view of the map text in the table entry of
    // `#b`. Every link takes a nesting level, so a long chain can be refused.
    answer = resolve_affine_alias(value, attribute_aliases, state);
  }
  state.exit(t);
  return answer;
}

std::vector<std::string_view> alias_spellings(std::string_view text) {
  std::vector<std::string_view> spellings;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '!' && text[i] != '#') {
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && is_alias_byte(text[end])) {
      ++end;
    }
    spellings.push_back(text.substr(i, end - i));
    // Steps back by one because the loop adds one. In `#m,#n` the first run ends at offset 2, `i`
    // becomes 1 and the scan resumes at the comma. A sigil with no name after it gives a piece of
    // one byte.
    i = end - 1;
  }
  return spellings;
}

// Gives exactly one value per reference, in the order of alias_spellings. A rejected reference
// keeps its place as an invalid value, so positions still match the text.
std::vector<AttributeValue> lower_memref_alias_parameters(
    std::string_view layout, source::TextRange range, const AliasTable& type_aliases,
    const AliasTable& attribute_aliases, AliasExpansionState& state, Document& document) {
  const LoweringScope scope{range, type_aliases, attribute_aliases, state, document};
  std::vector<AttributeValue> parameters;
  for (const std::string_view alias : alias_spellings(layout)) {
    // Each call reports a diagnostic, so it may run only once for a rejected reference.
    const auto rejected = [&] {
      return AttributeValue::Invalid{scope.report(
          Kind::Type,
          std::format("memref layout alias `{}` has type kind, expected attribute", alias))};
    };
    if (alias.starts_with('!')) {
      parameters.emplace_back(rejected());
      continue;
    }
    AttributeValue value = attributes::lower_attribute_value_with_depth(
        alias, range, type_aliases, attribute_aliases, state, document, 0);
    if (value.kind() == AttributeValue::Kind::Type) {
      parameters.emplace_back(rejected());
    } else {
      parameters.push_back(std::move(value));
    }
  }
  return parameters;
}

// Tries the affine readings first, so that a map becomes a map of the document. Only what they
// leave over goes to general resolution.
MemRefLayout lower_memref_layout(std::string_view text, const LoweringScope& scope) {
  return one_level_down<MemRefLayout>(scope, [&]() -> MemRefLayout {
    const std::string_view t = trim(text);
    if (t.starts_with("affine_map<")) {
      const AttributeValue map =
          affine::lower_affine_attribute(t, scope.range, scope.document, scope.state.caches);
      return MemRefLayout::AffineMap{map.get_if<AttributeValue::AffineMap>()->map};
    }
    AffineAliasAnswer alias = resolve_affine_alias(t, scope.attribute_aliases, scope.state);
    // The outer test asks whether the text is an affine alias at all, the inner one whether
    // following it failed. An exceeded limit is reported as ResourceLimit, any other refusal as
    // Type.
    if (alias && !*alias) {
      return invalid_layout(scope, scope.state.limit_exceeded() ? Kind::ResourceLimit : Kind::Type,
                            std::move(alias->error()));
    }
    if (alias) {
      const AttributeValue value =
          affine::lower_affine_attribute(**alias, scope.range, scope.document, scope.state.caches);
      // resolve_affine_alias accepts integer sets as well, so a set is told apart from a map only
      // here, after lowering.
      if (const auto* map = value.get_if<AttributeValue::AffineMap>()) {
        return MemRefLayout::AffineMap{map->map};
      }
      return invalid_layout(scope, Kind::Type,
                            "integer set has wrong kind for memref affine layout");
    }
    // Uses the variant without a level of its own, because one_level_down has already taken one
    // for this layout.
    auto resolved =
        resolve_memref_layout_in_level(t, scope.type_aliases, scope.attribute_aliases, scope.state);
    if (resolved) {
      // Resolution has only checked the aliases. The text is lowered again here so that their
      // values become parameters in the document.
      if (auto* strided = resolved->get_if<MemRefLayout::Strided>()) {
        return textual_layout(strided->text, scope);
      }
      return std::move(*resolved);
    }
    // A textual layout reports its offending parameter itself.
    if (is_textual_layout(t)) {
      // Resolution stopped at its first problem, while lowering visits each reference and reports
      // the bad ones separately. Its message is dropped to avoid a second report, and the layout
      // stays strided with invalid parameters.
      return textual_layout(t, scope);
    }
    return MemRefLayout::Invalid{scope.report_resolution(Kind::Type, std::move(resolved.error()))};
  });
}

}  // namespace kavrel::semantic::values::types
