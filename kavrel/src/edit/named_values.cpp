// Attributes, properties and result types: what an operation carries,
// changed without moving it. Each marks the operation itself for rendering
// anew (of one whose attributes and properties alone changed, only its
// attribute dictionary and the parts of a custom header that write those
// properties); a result whose type changed also has its users marked at
// commit, since their text may spell the type of the value they read.
// A set or remove changes the operation's working list, which the editor
// writes into the pool once (working_entry_lists.hpp).

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "printer/canonical_spelling.hpp"
#include "printer/preserving/property_cuts.hpp"
#include "dialect/inherent_attributes.hpp"
#include "edit/document_editor.hpp"
#include "semantic/verify/operation_reading.hpp"

namespace kavrel::semantic::edit {

namespace {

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
  KAVREL_EDIT_TRY_STORE(name, intern_string(spec.name));
  KAVREL_EDIT_TRY_STORE(attribute, intern_attribute(spec));
  const bool described = holds_inherent_once(operation);
  if (described && sets_value_read(operation, name, attribute)) {
    return {};
  }
  // An operation the registry does not describe reads a name its generic
  // form holds as a property from the property (MLIR gives the attribute
  // of an inherent name no say beside it): an attribute set of that name
  // sets the value readers read, and leaves it one value.
  const bool redirected =
      !described && !property && working_lists_.of(copy_, operation, true).live_entry(name);
  if (redirected) {
    property = true;
  }
  // A registered operation holds an inherent attribute once: a property
  // set takes the place of an attribute of its name, which MLIR would drop,
  // and an attribute set that of the property it would otherwise read.
  if (described || redirected) {
    if (auto dropped = drop_inherent_twin(operation, name, !property); !dropped) {
      return dropped;
    }
  }
  WorkingEntryList& entries = working_lists_.of(copy_, operation, property);
  NamedEntry* entry = entries.live_entry(name);
  // The value the entry of that name held before, where there was one.
  const std::optional<AttributeId> held =
      entry == nullptr ? std::nullopt : std::optional<AttributeId>(entry->attribute);
  // Values are interned: an entry set to the value it holds (whatever its
  // spelling) leaves the operation as it was, and its text too.
  if (held == attribute) {
    return {};
  }
  const std::uint64_t growth = WorkingEntryLists::first_change(entries) + (held ? 0 : 1);
  if (auto room = working_lists_.check_room(copy_, growth); !room) {
    return room;
  }
  if (held) {
    working_lists_.replace(entries, *entry, attribute);
  } else {
    // A new name goes where lowering would have put it: MLIR keeps a
    // dictionary sorted by name, and lowering sorts every list by name
    // bytes, so appending a name that sorts earlier would print a list
    // that reads back in another order.
    working_lists_.add(entries, name, attribute);
  }
  if (property) {
    mark_property_edited(operation, name, held);
  } else {
    mark_attribute_edited(operation, name, held);
  }
  return {};
}

std::expected<void, EditError> DocumentEditor::remove_named_value_command(
    const OperationId& operation, std::string_view name, bool property) {
  auto found = require_operation(operation);
  if (!found) {
    return std::unexpected(std::move(found).error());
  }
  // A name no string of the document spells is carried by no operation.
  const auto index = copy_.existing_string_index(name);
  // Removing an inherent attribute of a registered operation removes it
  // from both lists: from the properties with an attribute, and from the
  // attributes with a property, or with the name of one that the
  // operation's custom form states as an attribute (a function's
  // visibility).
  if (index && holds_inherent_once(operation)) {
    const auto* record = copy_.operation(operation);
    const auto operation_name = record == nullptr ? std::nullopt : copy_.string(record->name);
    const bool inherent =
        !property || working_lists_.of(copy_, operation, true).live_entry(*index) != nullptr ||
        (operation_name &&
         dialect::is_known_inherent_attribute(*registry_, *operation_name, name));
    if (inherent) {
      if (auto dropped = drop_inherent_twin(operation, *index, !property); !dropped) {
        return dropped;
      }
    }
  } else if (index && !property &&
             working_lists_.of(copy_, operation, true).live_entry(*index) != nullptr) {
    // Of an operation the registry does not describe, readers read a name
    // held as a property from the property: removing the attribute of
    // that name removes the value they read, and the attribute beside it.
    if (auto dropped = drop_inherent_twin(operation, *index, false); !dropped) {
      return dropped;
    }
    property = true;
  }
  WorkingEntryList& entries = working_lists_.of(copy_, operation, property);
  // The value the removed entry held, where there was one.
  const NamedEntry* entry = index ? entries.live_entry(*index) : nullptr;
  const std::optional<AttributeId> held =
      entry == nullptr ? std::nullopt : std::optional<AttributeId>(entry->attribute);
  if (held) {
    working_lists_.remove(entries, *index);
  }
  if (auto room = working_lists_.check_room(copy_, 0); !room) {
    return room;
  }
  // MLIR reads an empty `<{}>` as other than none, so an emptied property
  // dictionary is taken out of the text whole; one a comment stands in
  // stays, emptied, with the comment, and the operation then writes an
  // empty one.
  if (property && held && entries.size() == 0 &&
      printer::written_properties_hold_comment(copy_, operation)) {
    copy_.operations[operation.index.index()].empty_properties_written = true;
  }
  if (property) {
    mark_property_edited(operation, index, held);
  } else if (index) {
    mark_attribute_edited(operation, *index, held);
  } else {
    // Removing a name no operation carries changes no text.
    mark_attribute_edited(operation, std::nullopt, std::nullopt);
  }
  return {};
}

bool DocumentEditor::sets_value_read(const OperationId& operation, StringIndex name,
                                     AttributeId attribute) {
  // Readers read the property of an inherent name, else the attribute. A
  // set to that value changes nothing, whichever list holds it, unless the
  // other list holds another value of the name: that twin goes.
  const auto held = [&](bool property) -> std::optional<AttributeId> {
    const NamedEntry* entry = working_lists_.of(copy_, operation, property).live_entry(name);
    return entry == nullptr ? std::nullopt : std::optional<AttributeId>(entry->attribute);
  };
  const std::optional<AttributeId> as_property = held(true);
  const std::optional<AttributeId> as_attribute = held(false);
  if (as_property) {
    return *as_property == attribute && (!as_attribute || *as_attribute == attribute);
  }
  return as_attribute == attribute;
}

bool DocumentEditor::holds_inherent_once(const OperationId& operation) const {
  const Operation* record = copy_.operation(operation);
  const auto name = record == nullptr ? std::nullopt : copy_.string(record->name);
  return name && dialect::registers_operation(*registry_, *name);
}

std::expected<void, EditError> DocumentEditor::drop_inherent_twin(const OperationId& operation,
                                                                  StringIndex name,
                                                                  bool from_properties) {
  WorkingEntryList& entries = working_lists_.of(copy_, operation, from_properties);
  const NamedEntry* entry = entries.live_entry(name);
  if (entry == nullptr) {
    return {};
  }
  const AttributeId held = entry->attribute;
  if (auto room = working_lists_.check_room(copy_, WorkingEntryLists::first_change(entries));
      !room) {
    return room;
  }
  working_lists_.remove(entries, name);
  if (from_properties) {
    mark_property_edited(operation, name, held);
  } else {
    mark_attribute_edited(operation, name, held);
  }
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
