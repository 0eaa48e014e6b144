/*
 * Answers two kinds of question about a document: what an operation's named inherent attribute
 * holds, and whether types agree. Attribute reads go from name to id to the stored text or value,
 * and a step that finds nothing becomes an empty or null answer. Type comparisons share one rule,
 * that the placeholder matches any type, and the list forms apply it position by position.
 */
#include "semantic/verify/operation_reading.hpp"

namespace kavrel::semantic {

std::optional<std::string_view> attribute_spelling(const Document& document,
                                                   const OperationId& operation,
                                                   std::string_view name) {
  const auto id = document.inherent_attribute_id(operation, name);
  return id ? document.attribute_spelling_value(*id) : std::nullopt;
}

const AttributeValue* inherent_attribute_value(const Document& document,
                                               const OperationId& operation,
                                               std::string_view name) {
  const auto id = document.inherent_attribute_id(operation, name);
  return id ? document.attribute_value(*id) : nullptr;
}

const TypeValue::Function* function_type_attribute(const Document& document,
                                                   const OperationId& operation) {
  const AttributeValue* value = inherent_attribute_value(document, operation, "function_type");
  const auto* type = value == nullptr ? nullptr : value->get_if<AttributeValue::Type>();
  return type == nullptr ? nullptr : type->value.get_if<TypeValue::Function>();
}

// Looks at the outermost type alone: a function type with the placeholder among its inputs is no
// placeholder, and types_match compares it by plain equality.
bool is_placeholder_type(const TypeValue& type) {
  const auto* opaque = type.get_if<TypeValue::Opaque>();
  return opaque != nullptr && opaque->text.view() == PLACEHOLDER_TYPE_SPELLING;
}

bool types_match(const TypeValue& a, const TypeValue& b) {
  // Matching is not transitive: i32 matches the placeholder and the placeholder matches i64, yet
  // i32 does not match i64. Matches must not be chained or used to group types.
  return a == b || is_placeholder_type(a) || is_placeholder_type(b);
}

bool type_handles_match(const Document& document, const TypeId& a, const TypeId& b) {
  if (a == b) {
    return true;
  }
  // Two different handles are not compared by value here, so they match only through the
  // placeholder.
  const TypeValue* first = document.type_value(a);
  const TypeValue* second = document.type_value(b);
  return first != nullptr && second != nullptr &&
         (is_placeholder_type(*first) || is_placeholder_type(*second));
}

bool type_lists_match(const std::vector<TypeValue>& a, const std::vector<TypeValue>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!types_match(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

namespace {

// Whether each item's current stored type, as `type_of` finds it, matches
// the type at its position in `expected`.
template <typename Item, typename TypeOf>
bool each_type_matches(std::span<const Item> items, TypeOf&& type_of,
                       const std::vector<TypeValue>& expected) {
  // Positions index `expected` without a length check: a shorter list would be read past its end,
  // and the tail of a longer one would go unchecked.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TypeValue* type = type_of(items[i]);
    if (type == nullptr || !types_match(*type, expected[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool value_types_match(const Document& document, std::span<const ValueReference> values,
                       const std::vector<TypeValue>& expected) {
  return each_type_matches(
      values, [&](const ValueReference& value) { return document.value_type_value(value); },
      expected);
}

bool stored_types_match(const Document& document, std::span<const TypeId> types,
                        const std::vector<TypeValue>& expected) {
  return each_type_matches(
      types, [&](const TypeId& type) { return document.type_value(type); }, expected);
}

}  // namespace kavrel::semantic
