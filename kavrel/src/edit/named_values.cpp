// Attributes, properties and result types: what an operation carries,
// changed without moving it. Each marks the operation itself for rendering
// anew (of one whose attributes and properties alone changed, only its
// attribute dictionary and the parts of a custom header that write those
// properties); a result whose type changed also has its users marked at
// commit, since their text may spell the type of the value they read.

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "printer/canonical_spelling.hpp"
#include "edit/document_editor.hpp"
#include "semantic/verify/operation_reading.hpp"

namespace kavrel::semantic::edit {

namespace {

ListRange<NamedEntry>& named_range(Operation& record, bool property) {
  return property ? record.properties : record.attributes;
}

// Whether a result of another type is given the placeholder: it stands for
// a type the text did not give, which matches every type at commit, so as
// the new type of a result it would pass every check of the result's users
// and write text that does not read. A result that has the placeholder
// already may keep it.
bool retypes_to_placeholder(const Document& document, std::span<const TypeId> results,
                            const std::vector<TypeSpec>& types) {
  for (std::size_t i = 0; i < types.size() && i < results.size(); ++i) {
    const TypeValue* before = document.type_value(results[i]);
    if (is_placeholder_type(types[i].value) && (before == nullptr || *before != types[i].value)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<void, EditError> DocumentEditor::set_named_value_command(const OperationId& operation,
                                                                       AttributeSpec spec,
                                                                       bool property) {
  auto found = require_operation(operation);
  if (!found) {
    return std::unexpected(std::move(found).error());
  }
  const SpelledValue spelled(spec);
  auto checked = validate_spelled_values(std::span<const SpelledValue>(&spelled, 1));
  if (!checked) {
    return std::unexpected(std::move(checked).error());
  }
  if (auto proved = probe_check(*checked); !proved) {
    return proved;
  }
  const auto current =
      copy_.named_entry_pool.list(named_range(copy_.operations[operation.index.index()], property));
  std::vector<NamedEntry> entries;
  if (current) {
    entries.assign(current->begin(), current->end());
  }
  KAVREL_EDIT_TRY_STORE(name, intern_string(spec.name));
  KAVREL_EDIT_TRY_STORE(attribute, intern_attribute(spec));
  bool replaced = false;
  for (NamedEntry& entry : entries) {
    if (entry.name == name) {
      entry.attribute = attribute;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    // A new name goes where lowering would have put it: MLIR keeps a
    // dictionary sorted by name, and lowering sorts every list by name
    // bytes, so appending a name that sorts earlier would print a list that
    // reads back in another order. Before the first entry whose name sorts
    // after the new one (the end of a sorted list when none does).
    const std::string_view new_name = spec.name;
    const auto after = std::ranges::find_if(entries, [&](const NamedEntry& entry) {
      const auto text = copy_.string(entry.name);
      return text && *text > new_name;
    });
    entries.insert(after, {name, attribute});
  }
  KAVREL_EDIT_TRY_STORE(range, copy_.named_entry_pool.push(entries));
  if (property) {
    mark_property_edited(operation, name);
  } else {
    mark_attribute_edited(operation, name, replaced);
  }
  named_range(copy_.operations[operation.index.index()], property) = range;
  return {};
}

std::expected<void, EditError> DocumentEditor::remove_named_value_command(
    const OperationId& operation, std::string_view name, bool property) {
  auto found = require_operation(operation);
  if (!found) {
    return std::unexpected(std::move(found).error());
  }
  const auto current = copy_.named_entry_pool.list(named_range(**found, property));
  std::vector<NamedEntry> kept;
  if (current) {
    kept.reserve(current->size());
    for (const NamedEntry& entry : *current) {
      // An entry whose name does not resolve cannot be the one named.
      const auto text = copy_.string(entry.name);
      if (!text || *text != name) {
        kept.push_back(entry);
      }
    }
  }
  KAVREL_EDIT_TRY_STORE(range, copy_.named_entry_pool.push(kept));
  const auto index = copy_.existing_string_index(name);
  if (property) {
    mark_property_edited(operation, index);
  } else if (index) {
    mark_attribute_edited(operation, *index, current && kept.size() != current->size());
  } else {
    // A name no string of the document spells is carried by no operation:
    // removing it changes no text.
    mark_attribute_edited(operation, std::nullopt, false);
  }
  named_range(copy_.operations[operation.index.index()], property) = range;
  return {};
}

std::expected<void, EditError> DocumentEditor::replace_result_types_command(
    const OperationId& operation, std::vector<TypeSpec> types) {
  auto found = require_operation(operation);
  if (!found) {
    return std::unexpected(std::move(found).error());
  }
  const auto results = copy_.type_id_pool.list((*found)->results);
  if (!results) {
    return std::unexpected(EditError{EditError::StaleOperation{operation}});
  }
  if (types.size() != results->size()) {
    return std::unexpected(EditError{EditError::ResultCountChanged{}});
  }
  std::vector<SpelledValue> spelled_values(types.begin(), types.end());
  auto checked = validate_spelled_values(spelled_values);
  if (!checked) {
    return std::unexpected(std::move(checked).error());
  }
  if (auto proved = probe_check(*checked); !proved) {
    return proved;
  }
  if (retypes_to_placeholder(copy_, *results, types)) {
    return std::unexpected(EditError{EditError::IncompatibleType{}});
  }
  const TypeValue* old_function = current_type((*found)->function_type);
  const auto* form =
      old_function == nullptr ? nullptr : old_function->get_if<TypeValue::Function>();
  if (form == nullptr) {
    return std::unexpected(EditError{EditError::IncompatibleType{}});
  }
  TypeValue::Function rebuilt{form->inputs, {}};
  rebuilt.results.reserve(types.size());
  for (const TypeSpec& type : types) {
    rebuilt.results.push_back(type.value);
  }
  TypeSpec function_type{TypeValue(std::move(rebuilt)), {}};
  auto spelling = printer::canonical_type_spelling(copy_, function_type.value);
  if (!spelling) {
    return std::unexpected(EditError{EditError::IncompatibleType{}});
  }
  function_type.spelling = std::move(*spelling);
  // The results whose type value changes: their users are marked at
  // commit, once the use index of the final copy is at hand.
  std::vector<std::uint32_t> retyped;
  for (std::size_t i = 0; i < types.size(); ++i) {
    const TypeValue* before = current_type((*results)[i]);
    if (before == nullptr || *before != types[i].value) {
      retyped.push_back(static_cast<std::uint32_t>(i));
    }
  }

  std::vector<TypeId> result_ids;
  result_ids.reserve(types.size());
  for (const TypeSpec& type : types) {
    KAVREL_EDIT_TRY_STORE(id, intern_type_spec(type));
    result_ids.push_back(id);
  }
  KAVREL_EDIT_TRY_STORE(function_id, intern_type_spec(function_type));
  mark_operation_rewritten(operation);
  if (copy_.retention == RetentionMode::Hybrid) {
    for (const std::uint32_t result : retyped) {
      retyped_results_.push_back(OperationResult{operation, result});
    }
  }
  KAVREL_EDIT_TRY_STORE(range, copy_.type_id_pool.push(result_ids));
  Operation& record = copy_.operations[operation.index.index()];
  record.results = range;
  record.function_type = function_id;
  return {};
}

}  // namespace kavrel::semantic::edit
