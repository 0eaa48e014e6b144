// Interning into the working copy, behind three one-entry caches (the last
// string, type and attribute), so that a command repeating one name or
// value interns it at the cost of a comparison.

#include <utility>

#include "edit/document_editor.hpp"

namespace kavrel::semantic::edit {

std::expected<CheckedList, EditError> DocumentEditor::validate_spelled_values(
    std::span<const SpelledValue> spelled_values) const {
  CheckedList checked;
  for (const SpelledValue& spelled : spelled_values) {
    if (spelled.is_owned_by(copy_)) {
      continue;
    }
    auto canonical = spelled.canonical_spelling(copy_);
    if (!canonical) {
      return std::unexpected(std::move(canonical).error());
    }
    checked.push_back({spelled, std::move(*canonical)});
  }
  return checked;
}

StoreResult<StringIndex> DocumentEditor::intern_string(std::string_view text) {
  if (last_string_) {
    const auto cached = copy_.string(StringIndex(*last_string_));
    if (cached && *cached == text) {
      return StringIndex(*last_string_);
    }
  }
  KAVREL_EDIT_TRY_STORE(index, copy_.intern_string(text));
  last_string_ = index.value();
  return index;
}

namespace {

// The entry named by the one-entry cache when it holds `value`, else the
// table's own interning (which finds an equal entry or adds one with a new
// stamp); the cache then names the result.
template <typename Handle, typename Value, typename Intern>
StoreResult<Handle> intern_cached(std::optional<std::uint32_t>& cache, const Document& document,
                                  const Interner<Value>& table,
                                  const std::vector<std::uint32_t>& generations, const Value& value,
                                  Intern&& intern) {
  if (cache && *cache < table.size() && *cache < generations.size() && table[*cache] == value) {
    return Handle{document.identity_value, typename Handle::Index(*cache), generations[*cache]};
  }
  KAVREL_EDIT_TRY_STORE(id, intern());
  cache = id.index.value();
  return id;
}

}  // namespace

StoreResult<TypeId> DocumentEditor::intern_type_spec(const TypeSpec& spec) {
  return intern_cached<TypeId>(
      last_type_, copy_, copy_.type_table, copy_.type_generations, spec.value, [&] {
        return copy_.intern_type_with(spec.value, spec.spelling,
                                      [this] { return copy_.handle_identity->allocate(); });
      });
}

StoreResult<AttributeId> DocumentEditor::intern_attribute(const AttributeSpec& spec) {
  return intern_cached<AttributeId>(
      last_attribute_, copy_, copy_.attribute_table, copy_.attribute_generations, spec.value, [&] {
        return copy_.intern_attribute_with(spec.value, spec.spelling,
                                           [this] { return copy_.handle_identity->allocate(); });
      });
}

StoreResult<std::vector<NamedEntry>> DocumentEditor::intern_attributes(
    std::span<const AttributeSpec> specs) {
  std::vector<NamedEntry> entries;
  entries.reserve(specs.size());
  for (const AttributeSpec& spec : specs) {
    auto name = intern_string(spec.name);
    if (!name) {
      return std::unexpected(std::move(name).error());
    }
    auto attribute = intern_attribute(spec);
    if (!attribute) {
      return std::unexpected(std::move(attribute).error());
    }
    entries.push_back({*name, *attribute});
  }
  return entries;
}

}  // namespace kavrel::semantic::edit
