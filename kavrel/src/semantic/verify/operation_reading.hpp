#pragma once
// Reading the inherent attributes that the verifiers check, and comparing
// the types they hold. MLIR's generic form writes the inherent attributes of
// registered operations as properties (`<{callee = @f}>`), so a name is
// looked up among an operation's attributes first and then among its
// properties.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "semantic/document.hpp"

namespace kavrel::semantic {

// The spelling lowering stores for a type the input does not give.
inline constexpr std::string_view PLACEHOLDER_TYPE_SPELLING = "!kavrel.unparsed<>";

// The stored spelling of the operation's inherent attribute `name`; none
// when the operation is not current, has no entry of that name, or the
// entry's attribute is not current.
std::optional<std::string_view> attribute_spelling(const Document& document,
                                                   const OperationId& operation,
                                                   std::string_view name);

// The value of the operation's inherent attribute `name`; null in the same
// cases.
const AttributeValue* inherent_attribute_value(const Document& document,
                                               const OperationId& operation, std::string_view name);

// The function type that the inherent attribute `function_type` holds as a
// type attribute; null for anything else.
const TypeValue::Function* function_type_attribute(const Document& document,
                                                   const OperationId& operation);

// Whether the type is the placeholder of a type the input did not give.
bool is_placeholder_type(const TypeValue& type);

// Whether `a` and `b` are one type: equal values, or either of them the
// placeholder, which stands for a type that is not known and so conflicts
// with none.
bool types_match(const TypeValue& a, const TypeValue& b);

// The same for two stored types: the same handle, or current handles of
// which one is the placeholder.
bool type_handles_match(const Document& document, const TypeId& a, const TypeId& b);

// Whether the lists have equal lengths and match element by element.
bool type_lists_match(const std::vector<TypeValue>& a, const std::vector<TypeValue>& b);

// Whether each value has a current stored type that matches the type at
// its position in `expected`, whose length the caller has compared.
bool value_types_match(const Document& document, std::span<const ValueReference> values,
                       const std::vector<TypeValue>& expected);
// The same for stored types.
bool stored_types_match(const Document& document, std::span<const TypeId> types,
                        const std::vector<TypeValue>& expected);

}  // namespace kavrel::semantic
