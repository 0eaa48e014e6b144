// Interning into the working copy, behind three one-entry caches (the last
// string, type and attribute), so that a command repeating one name or
// value interns it at the cost of a comparison.

#include <utility>

#include "semantic/edit/document_editor.hpp"

namespace kavrel::semantic::edit {

// Checks specifications against the working copy and turns their names, types and attributes into
// table entries of it. validate_specifications only reads, and stops at the first specification
// that has no canonical spelling here. The intern methods first compare with the entry used last,
// and go to the copy's tables on a miss, then remember the index they got. The caches keep indexes
// alone, so text, values and generations are read afresh from the copy each time.
std::expected<CheckedList, EditError> DocumentEditor::validate_specifications(
    std::span<const Specification> specifications) const {
  CheckedList checked;
  for (const Specification& specification : specifications) {
    // Specifications the copy already owns are left out, so the result can be shorter than the
    // input and positions in the two do not match up.
    if (specification.is_owned_by(copy_)) {
      continue;
    }
    auto canonical = specification.canonical_spelling(copy_);
    if (!canonical) {
      return std::unexpected(std::move(canonical).error());
    }
    checked.push_back({specification, std::move(*canonical)});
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

StoreResult<TypeId> DocumentEditor::intern_type_spec(const TypeSpec& spec) {
  // Both bounds tests guard the reads beside them. A hit depends on the value alone; the spelling
  // is passed on only on a miss.
  if (last_type_ && *last_type_ < copy_.type_table.size() &&
      copy_.type_table[*last_type_] == spec.value && *last_type_ < copy_.type_generations.size()) {
    // The handle takes the slot's present generation, which is what Document::is_current compares
    // against.
    return TypeId{copy_.identity_value, TypeIndex(*last_type_),
                  copy_.type_generations[*last_type_]};
  }
  // Passing a callback instead of a ready stamp leaves it to the callee whether one is drawn from
  // the allocator.
  KAVREL_EDIT_TRY_STORE(id, copy_.intern_type_with(spec.value, spec.spelling, [this] {
    return copy_.handle_identity->allocate();
  }));
  last_type_ = id.index.value();
  return id;
}

StoreResult<AttributeId> DocumentEditor::intern_attribute(const AttributeSpec& spec) {
  if (last_attribute_ && *last_attribute_ < copy_.attribute_table.size() &&
      copy_.attribute_table[*last_attribute_] == spec.value &&
      *last_attribute_ < copy_.attribute_generations.size()) {
    return AttributeId{copy_.identity_value, AttributeIndex(*last_attribute_),
                       copy_.attribute_generations[*last_attribute_]};
  }
  KAVREL_EDIT_TRY_STORE(id, copy_.intern_attribute_with(spec.value, spec.spelling, [this] {
    return copy_.handle_identity->allocate();
  }));
  last_attribute_ = id.index.value();
  return id;
}

StoreResult<std::vector<NamedEntry>> DocumentEditor::intern_attributes(
    std::span<const AttributeSpec> specs) {
  std::vector<NamedEntry> entries;
  entries.reserve(specs.size());
  // Entries follow the order of the specs, and repeated names are not merged. A failure partway
  // returns no entries, but what earlier specs interned stays in the copy.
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
