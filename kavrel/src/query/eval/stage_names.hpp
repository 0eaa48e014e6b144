#pragma once
// The names under which stages appear in evaluation messages: the builder
// operation that appends each one.

#include <array>
#include <string_view>

#include "query/model/stage.hpp"

namespace kavrel::query {

// Indexed by model::Stage::Kind. A Group is what the set operators build;
// a Structured stage is named by its StructuredStage kind instead.
inline constexpr std::array<std::string_view, model::Stage::KIND_COUNT> STAGE_NAMES = {
    "ops",     "filter", "root",      "defs",       "users",      "parent", "children",   "subtree",
    "closure", "slice",  "reachable", "fixpoint",   "names",      "tally",  "count",      "unique",
    "reverse", "head",   "tail",      "sort",       "min",        "max",    "min_all",    "max_all",
    "sort_by", "min_by", "max_by",    "min_all_by", "max_all_by", "set",    "structured",
};

constexpr std::string_view stage_name(model::Stage::Kind kind) {
  return STAGE_NAMES[static_cast<std::size_t>(kind)];
}

// Indexed by model::StructuredStage::Kind; both Types forms are "types".
inline constexpr std::array<std::string_view, 7> STRUCTURED_STAGE_NAMES = {
    "one", "map_by", "where_exists", "string_attr", "attributes", "types", "spellings",
};

constexpr std::string_view stage_name(model::StructuredStage::Kind kind) {
  return STRUCTURED_STAGE_NAMES[static_cast<std::size_t>(kind)];
}

// Indexed by model::SetOperator.
inline constexpr std::array<std::string_view, 3> SET_OPERATOR_NAMES = {"union", "intersect",
                                                                       "difference"};

constexpr std::string_view set_operator_name(model::SetOperator op) {
  return SET_OPERATOR_NAMES[static_cast<std::size_t>(op)];
}

}  // namespace kavrel::query
