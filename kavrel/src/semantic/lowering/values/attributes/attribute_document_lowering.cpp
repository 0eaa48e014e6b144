// Lowering an attribute spelling into a document: containers are lowered
// element by element, affine forms go to the document's affine tables,
// locations and types to their own lowerings, and everything else to the
// reading without a document.

#include <format>
#include <string>
#include <unordered_set>
#include <utility>

#include "semantic/lowering/values/affine/affine_lowering.hpp"
#include "semantic/lowering/values/attributes/attribute_lowering.hpp"
#include "semantic/lowering/values/attributes/attribute_spelling.hpp"
#include "semantic/lowering/values/attributes/dense_array.hpp"
#include "semantic/lowering/values/locations/location_lowering.hpp"
#include "semantic/lowering/values/lowering_scope.hpp"
#include "semantic/lowering/values/spelling_interning.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/lowering/values/types/type_lowering.hpp"
#include "semantic/lowering/values/types/type_spelling.hpp"
#include "semantic/values/symbol_path.hpp"
#include "semantic/values/white_space.hpp"

namespace kavrel::semantic::values::attributes {
namespace {

using Kind = SemanticDiagnosticKind;

constexpr std::string_view DEPTH_LIMIT_MESSAGE = "attribute nesting depth limit exceeded";

// Spellings that type lowering reads whole. A function type has its arrow
// at the top level; an arrow inside brackets or a string (a dialect
// attribute `#sparse_tensor.encoding<{map = (d0) -> (d0 : dense)}>`, an
// elements payload) belongs to an attribute that type lowering could only
// refuse, and that reads as an attribute when an alias stands for it.
bool is_type_shaped(std::string_view t) {
  if (t.empty()) {
    return false;
  }
  const char first = t.front();
  return first == '!' || first == 'i' || first == 'b' || first == 'f' || first == 't' ||
         t.starts_with("si") || t.starts_with("ui") || types::opens_keyword(t, "vector") ||
         types::opens_keyword(t, "memref") || split_arrow(t).has_value();
}

// Arrays and dictionaries are lowered by recursion, one level per element
// nesting: the frames on that path (the entry, the container's loop) keep
// only what they must, and every other form is read in a frame of its own
// that is gone before the next level starts.
struct AttributeLowering {
  const LoweringScope& scope;
  std::uint64_t depth;

  AttributeValue attribute(std::string_view spelling) const {
    return lower_attribute_value_with_depth(spelling, scope.range, scope.type_aliases,
                                            scope.attribute_aliases, scope.state, scope.document,
                                            depth + 1);
  }

  [[gnu::noinline]] AttributeValue invalid(Kind kind, std::string message) const {
    return AttributeValue::Invalid{scope.report(kind, std::move(message))};
  }

  // Reports a message of a reading without a document.
  AttributeValue invalid_resolution(std::string message) const {
    return AttributeValue::Invalid{scope.report_resolution(Kind::Attribute, std::move(message))};
  }

  bool too_deep() const { return depth >= scope.document.attribute_nesting_limit; }

  [[gnu::noinline]] AttributeValue too_deep_container() const {
    return invalid(Kind::ResourceLimit, std::string(DEPTH_LIMIT_MESSAGE));
  }

  AttributeValue type(std::string_view spelling) const {
    return AttributeValue::Type{
        types::lower_type_value_with_stack(spelling, scope.range, scope.type_aliases,
                                           scope.attribute_aliases, scope.state, scope.document)};
  }

  AttributeValue dense_array(std::string_view t, std::string_view inner) const {
    if (too_deep()) {
      return too_deep_container();
    }
    // The parser's finding stands for an array past its size limit; its
    // text is kept unread, as the payload of an elements literal is.
    if (dense_array_past_parser_limit(inner, scope.state)) {
      return AttributeValue::Opaque{SharedBytes(t)};
    }
    auto array = parse_dense_array(inner, scope.type_aliases, scope.attribute_aliases, scope.state);
    if (!array) {
      return invalid(Kind::Attribute, std::move(array.error()));
    }
    return AttributeValue::DenseArray{std::move(array->element_type), std::move(array->elements)};
  }

  [[gnu::noinline]] AttributeValue array(std::string_view inner) const {
    if (too_deep()) {
      return too_deep_container();
    }
    AttributeValue::Array array;
    for (const std::string_view piece : split_types(inner)) {
      array.elements.push_back(attribute(piece));
    }
    return array;
  }

  [[gnu::noinline]] AttributeValue dictionary(std::string_view inner) const {
    if (too_deep()) {
      return too_deep_container();
    }
    AttributeValue::Dictionary dictionary;
    std::unordered_set<std::string> keys;
    for (const std::string_view entry_text : split_dictionary_entries(inner)) {
      DictionaryEntryText entry = split_dictionary_entry(entry_text);
      dictionary.entries.push_back({std::move(entry.key), attribute(entry.value.value_or("unit"))});
      if (!keys.insert(dictionary.entries.back().name).second) {
        duplicate_key(dictionary.entries.back());
      }
    }
    sort_entries(dictionary.entries);
    return dictionary;
  }

  [[gnu::noinline]] void duplicate_key(DictionaryEntry& entry) const {
    entry.value = invalid(Kind::DuplicateDefinition,
                          std::format("duplicate dictionary key `{}`", entry.name));
  }

  // Every form but arrays and dictionaries.
  [[gnu::noinline]] AttributeValue other(std::string_view t) const;
};

// The value of an element spelled like an earlier clean top-level spelling.
// Containers are read again: their depth counts against the nesting limit.
std::optional<AttributeValue> known_piece(std::string_view t, const AliasExpansionState& state,
                                          const Document& document) {
  if (state.caches == nullptr || state.level() < 2 || state.level() > MAX_PIECE_LEVEL ||
      !state.expands_nothing()) {
    return std::nullopt;
  }
  const auto id = state.caches->attributes.find(SpellingCache<AttributeId>::hash_of(t), t);
  const AttributeValue* value = id ? document.attribute_value(*id) : nullptr;
  if (value == nullptr || value->kind() == AttributeValue::Kind::Array ||
      value->kind() == AttributeValue::Kind::Dictionary ||
      value->kind() == AttributeValue::Kind::DenseArray) {
    return std::nullopt;
  }
  return *value;
}

AttributeValue AttributeLowering::other(std::string_view t) const {
  const AliasExpansionState& state = scope.state;
  const Document& document = scope.document;
  if (auto known = known_piece(t, state, document)) {
    return std::move(*known);
  }
  if (t == "true" || t == "false") {
    return AttributeValue::Boolean{t == "true"};
  }
  if (t == "unit") {
    return AttributeValue::Opaque{SharedBytes(t)};
  }
  if (t.starts_with('"')) {
    return string_attribute(t);
  }
  if (t.size() >= 5) {
    if (const auto inner = dense_array_inner(t)) {
      return dense_array(t, *inner);
    }
  }
  if (t.size() >= 4) {
    if (const auto inner = types::keyword_inner(t, "type")) {
      return type(*inner);
    }
  }
  if (t.starts_with("affine_map<") || t.starts_with("affine_set<")) {
    return affine::lower_affine_attribute(t, scope.range, scope.document, state.caches);
  }
  if (t.starts_with('#') && t.find('<') == std::string_view::npos) {
    // A location alias names locations of its own (`loc(fused[#a, #b])`),
    // which only the location lowering expands.
    if (const AliasDefinition* definition = scope.attribute_aliases.find(t);
        definition != nullptr && definition->value.starts_with("loc(")) {
      return AttributeValue::Location{
          locations::lower_location_value(t, scope.range, scope.type_aliases,
                                          scope.attribute_aliases, scope.state, scope.document)};
    }
    auto alias = types::resolve_affine_alias(t, scope.attribute_aliases, scope.state);
    if (alias && !*alias) {
      return invalid_resolution(std::move(alias->error()));
    }
    if (alias) {
      return affine::lower_affine_attribute(**alias, scope.range, scope.document, state.caches);
    }
  }
  if (t.starts_with("loc(")) {
    return AttributeValue::Location{locations::lower_location_value(
        t, scope.range, scope.type_aliases, scope.attribute_aliases, scope.state, scope.document)};
  }
  if (is_type_shaped(t)) {
    return type(t);
  }
  auto resolved =
      resolve_attribute_in_level(t, scope.type_aliases, scope.attribute_aliases, scope.state);
  if (resolved) {
    return std::move(*resolved);
  }
  return invalid_resolution(std::move(resolved.error()));
}

}  // namespace

// A spelling that brackets balance as a whole is an array or a dictionary
// whatever else it might look like: none of the other forms starts with
// `[` or `{`, and the cache of known pieces holds no containers.
AttributeValue lower_attribute_value_with_depth(std::string_view spelling, source::TextRange range,
                                                const AliasTable& type_aliases,
                                                const AliasTable& attribute_aliases,
                                                AliasExpansionState& state, Document& document,
                                                std::uint64_t depth) {
  const LoweringScope scope{range, type_aliases, attribute_aliases, state, document};
  return one_level_down<AttributeValue>(scope, [&]() -> AttributeValue {
    const AttributeLowering lowering{scope, depth};
    const std::string_view t = trim(spelling);
    if (t.starts_with('[')) {
      if (const auto inner = bracket_inner(t, '[', ']')) {
        return lowering.array(*inner);
      }
    } else if (t.starts_with('{')) {
      if (const auto inner = bracket_inner(t, '{', '}')) {
        return lowering.dictionary(*inner);
      }
    }
    return lowering.other(t);
  });
}

AttributeId intern_attribute(std::string_view spelling, source::TextRange range,
                             const AliasTable& type_aliases, const AliasTable& attribute_aliases,
                             std::uint32_t stamp, Document& document, LoweringCaches* caches) {
  return intern_spelling<AttributeId>(
      spelling, range, stamp, document, caches, caches != nullptr ? &caches->attributes : nullptr,
      [&](AliasExpansionState& state) {
        return lower_attribute_value_with_depth(spelling, range, type_aliases, attribute_aliases,
                                                state, document, 0);
      },
      [&](AttributeValue value, std::string_view stored) {
        return document.intern_attribute(std::move(value), stored, stamp);
      });
}

}  // namespace kavrel::semantic::values::attributes
