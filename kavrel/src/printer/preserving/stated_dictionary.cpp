/*
 * Merges an operation's properties and attributes into one list ordered by name, then joins the
 * attribute edits with the property edits recorded for that operation. For the entries a property
 * wins over an attribute of its name; for the edits the attribute edit wins.
 */
#include "printer/preserving/stated_dictionary.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kavrel::printer {

std::optional<StatedDictionary> stated_dictionary(
    const semantic::Document& document, const semantic::Operation& record,
    std::span<const semantic::EditedAttribute> edited) {
  const auto attributes = document.named_entry_pool.list(record.attributes);
  const auto properties = document.named_entry_pool.list(record.properties);
  if (!attributes || !properties) {
    return std::nullopt;
  }
  using Named = std::pair<std::string_view, semantic::NamedEntry>;
  std::vector<Named> named;
  named.reserve(attributes->size() + properties->size());
  for (const semantic::NamedEntry& entry : *properties) {
    const auto name = document.string(entry.name);
    if (!name) {
      return std::nullopt;
    }
    named.emplace_back(*name, entry);
  }
  // Only property names go in here, so an attribute is dropped for a property of its name but not
  // for another attribute. With properties {b} and attributes {a, b}, just a is appended below.
  std::vector<std::string_view> held_as_properties;
  held_as_properties.reserve(named.size());
  for (const Named& property : named) {
    held_as_properties.push_back(property.first);
  }
  std::ranges::sort(held_as_properties);
  for (const semantic::NamedEntry& entry : *attributes) {
    const auto name = document.string(entry.name);
    if (!name) {
      return std::nullopt;
    }
    if (!std::ranges::binary_search(held_as_properties, *name)) {
      named.emplace_back(*name, entry);
    }
  }
  std::ranges::stable_sort(named, {}, &Named::first);
  StatedDictionary stated;
  stated.entries.reserve(named.size());
  for (const Named& entry : named) {
    stated.entries.push_back(entry.second);
  }
  stated.edited.assign(edited.begin(), edited.end());
  // Without property edits recorded under this operation's id, the attribute edits are the whole
  // answer.
  const auto marked = document.reproperty_operations.find(record.id);
  if (marked == document.reproperty_operations.end()) {
    return stated;
  }
  std::vector<semantic::StringIndex> edited_names;
  edited_names.reserve(edited.size());
  for (const semantic::EditedAttribute& e : edited) {
    edited_names.push_back(e.name);
  }
  // The binary search below needs sorted names; `stated.edited` keeps the caller's order, and the
  // property edits follow it.
  std::ranges::sort(edited_names);
  for (const semantic::EditedAttribute& property : marked->second) {
    if (!std::ranges::binary_search(edited_names, property.name)) {
      stated.edited.push_back(property);
    }
  }
  return stated;
}

}  // namespace kavrel::printer
