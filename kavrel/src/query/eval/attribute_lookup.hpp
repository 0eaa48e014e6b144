#pragma once
// Finding an operation's attribute by name as Document::attribute_id and
// Document::inherent_attribute_id do, with what the search reads charged:
// the entries passed over and the bytes of the names compared, so that an
// operation with thousands of attributes costs what reading them costs.

#include <expected>
#include <optional>
#include <string_view>

#include "query/eval/evaluation_state.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

using AttributeLookup = std::expected<std::optional<semantic::AttributeId>, EvaluationError>;

// The first entry named `name` of `record`'s attribute list; with
// `properties_too`, of its property list before that, which is where an
// inherent attribute stated in both is read. Entries whose name does not
// resolve match nothing.
AttributeLookup find_attribute(const semantic::Document& document,
                               const semantic::Operation& record, std::string_view name,
                               EvaluationState& state, bool properties_too = false);

// The same for a handle; an unusable one has no attributes.
AttributeLookup find_attribute(const semantic::Document& document,
                               const semantic::OperationId& operation, std::string_view name,
                               EvaluationState& state, bool properties_too = false);

}  // namespace kavrel::query
