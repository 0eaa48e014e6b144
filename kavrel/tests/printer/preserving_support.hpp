#pragma once
// Helpers of the source-preserving output tests: changing a document's
// records as an editor would (a new list appended to its pool, the record
// pointed at it, the change marked in the dirty sets), and the outcome of a
// request as one text.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "printer/canonical_spelling.hpp"
#include "printer/preserving/preserving_output.hpp"
#include "semantic/document.hpp"

namespace kavrel::testing {

// The output as text, or "error: " and the error's text.
inline std::string preserved_text(const semantic::Document& document, bool multiline = true) {
  const auto bytes = printer::preserving_bytes(document, multiline);
  if (!bytes) {
    return "error: " + printer::to_string(bytes.error());
  }
  return std::string(bytes->begin(), bytes->end());
}

template <typename T>
T checked(std::expected<T, semantic::StoreError> result) {
  if (!result) {
    throw std::runtime_error(semantic::to_string(result.error()));
  }
  return *result;
}

inline semantic::Operation& record_of(semantic::Document& document,
                                      const semantic::OperationId& id) {
  return document.operations.at(id.index.index());
}

// An attribute of the document, made as an edit makes one: with the stamp
// its other attributes carry.
inline semantic::AttributeId new_attribute(semantic::Document& document,
                                           semantic::AttributeValue value,
                                           std::string_view spelling) {
  return checked(
      document.intern_attribute(std::move(value), spelling, document.attribute_generations.at(0)));
}

// Replaces the operation's attributes by `entries` (name, value).
inline void set_attributes(
    semantic::Document& document, const semantic::OperationId& id,
    const std::vector<std::pair<std::string, semantic::AttributeId>>& entries) {
  std::vector<semantic::NamedEntry> list;
  for (const auto& [name, value] : entries) {
    list.push_back({checked(document.intern_string(name)), value});
  }
  record_of(document, id).attributes = checked(document.named_entry_pool.push(list));
}

inline void set_operands(semantic::Document& document, const semantic::OperationId& id,
                         const std::vector<semantic::ValueReference>& operands) {
  record_of(document, id).operands = checked(document.value_reference_pool.push(operands));
}

// Replaces the operation's result types, and its function type to match.
inline void set_results(semantic::Document& document, const semantic::OperationId& id,
                        const std::vector<semantic::TypeId>& types) {
  semantic::Operation& record = record_of(document, id);
  record.results = checked(document.type_id_pool.push(types));
  semantic::TypeValue::Function function =
      *document.type_value(record.function_type)->get_if<semantic::TypeValue::Function>();
  function.results.clear();
  for (const semantic::TypeId& type : types) {
    function.results.push_back(*document.type_value(type));
  }
  const semantic::TypeValue value(std::move(function));
  const std::string spelling = *printer::canonical_type_spelling(document, value);
  record.function_type =
      checked(document.intern_type(value, spelling, document.type_generations.at(0)));
}

// The names the block's arguments were written with.
inline void name_arguments(semantic::Document& document, const semantic::BlockId& block,
                           const std::vector<std::string>& names) {
  std::vector<semantic::StringIndex>& indices =
      document.blocks.at(block.index.index()).argument_names;
  indices.clear();
  for (const std::string& name : names) {
    indices.push_back(checked(document.intern_string(name)));
  }
}

}  // namespace kavrel::testing
