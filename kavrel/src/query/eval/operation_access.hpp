#pragma once
// How a stage that takes operations gets the operation list out of its
// input; any other kind of input fails with "{stage} requires operations,
// but the current stream contains values".

#include <expected>
#include <string_view>
#include <vector>

#include "query/eval/evaluation_error.hpp"
#include "query/eval/query_output.hpp"

namespace kavrel::query {

using OperationList = std::vector<semantic::OperationId>;

// Moves the list out of `output`.
std::expected<OperationList, EvaluationError> take_operations(QueryOutput&& output,
                                                              std::string_view stage_name);

// The list inside `output`, to change in place.
std::expected<OperationList*, EvaluationError> operations_mut(QueryOutput& output,
                                                              std::string_view stage_name);

// The list inside `output`, to read.
std::expected<const OperationList*, EvaluationError> operations(const QueryOutput& output,
                                                                std::string_view stage_name);

}  // namespace kavrel::query
