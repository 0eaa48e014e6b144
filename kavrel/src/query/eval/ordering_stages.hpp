#pragma once
// The stages that deduplicate, sort or pick extremes of a stream: Unique,
// Sort, Min, Max, MinAll, MaxAll, and the by-stages that order operations
// by a key query (SortBy, MinBy, MaxBy, MinAllBy, MaxAllBy).
//
// Strings compare by their bytes, a proper prefix first (std::string's own
// order, which compares as unsigned char).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "query/eval/evaluation_context.hpp"
#include "query/eval/operation_access.hpp"
#include "query/eval/query_output.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query {

// Keeps the first occurrence of each item, in order. Handles are equal when
// all their fields are; attribute pairs when both name and handle are.
void retain_unique(std::vector<semantic::TypeId>& items, std::uint64_t seed);
void retain_unique(std::vector<std::pair<std::string, semantic::AttributeId>>& items,
                   std::uint64_t seed);
void retain_unique(std::vector<std::string>& items, std::uint64_t seed);
// Handles of `document`, when given, are told apart by arena slot.
void retain_unique(OperationList& items, std::uint64_t seed,
                   const semantic::Document* document = nullptr);

// The least or greatest string of a string stream, alone or (`all`) with
// every string equal to it, in stream order.
EvaluationResult extreme_value(QueryOutput&& output, bool greatest, bool all);

// How the by-stages use their keys.
enum class ByMode : std::uint8_t {
  // The first operation with the extreme key.
  Single,
  // Every operation with the extreme key, in stream order.
  All,
  // Every operation, stably sorted by key (ascending; `greatest` unused).
  Sort,
};

// Runs `key` from each operation alone, all keys first, then selects or
// sorts by them. Count keys come before string keys.
std::expected<OperationList, EvaluationError> sort_operations_by(OperationList&& operations,
                                                                 const model::Expression& key,
                                                                 EvaluationContext& context,
                                                                 bool greatest, ByMode mode);

// Stage table entries.
EvaluationResult evaluate_unique_stage(const model::Stage& stage, EvaluationContext& context,
                                       QueryOutput&& input);
EvaluationResult evaluate_sort_stage(const model::Stage& stage, EvaluationContext& context,
                                     QueryOutput&& input);
// Min, Max, MinAll and MaxAll.
EvaluationResult evaluate_extreme_stage(const model::Stage& stage, EvaluationContext& context,
                                        QueryOutput&& input);
// SortBy, MinBy, MaxBy, MinAllBy and MaxAllBy.
EvaluationResult evaluate_by_stage(const model::Stage& stage, EvaluationContext& context,
                                   QueryOutput&& input);

}  // namespace kavrel::query
