/*
 * Maps a stage kind to the function that evaluates it by indexing a constant array. The position
 * alone decides the lookup; the kind stored beside each function serves a compile-time check that
 * the array follows the enumeration. Kinds may share a function, as the extremes and the by-key
 * stages do, since the function is handed the stage itself.
 */
#include "query/eval/stage_table.hpp"

#include <array>

#include "query/eval/nested_stages.hpp"
#include "query/eval/ordering_stages.hpp"
#include "query/eval/stream_stages.hpp"
#include "query/eval/structural_traversals.hpp"
#include "query/eval/structured_stages.hpp"
#include "query/eval/transitive_traversals.hpp"

namespace kavrel::query {
namespace {

using Kind = model::Stage::Kind;

// Pairing the kind with its function makes the order verifiable, which a bare list of function
// pointers would not be.
struct Entry {
  Kind kind;
  StageFunction function;
};

// One entry per kind, in the order of model::Stage::Kind (checked below).
constexpr std::array<Entry, model::Stage::KIND_COUNT> ENTRIES = {{
    {Kind::Ops, evaluate_ops_stage},
    {Kind::Filter, evaluate_filter_stage},
    {Kind::Root, evaluate_root_stage},
    {Kind::Defs, evaluate_defs_stage},
    {Kind::Users, evaluate_users_stage},
    {Kind::Parent, evaluate_parent_stage},
    {Kind::Children, evaluate_children_stage},
    {Kind::Subtree, evaluate_subtree_stage},
    {Kind::Closure, evaluate_closure_stage},
    {Kind::Slice, evaluate_slice_stage},
    {Kind::Reachable, evaluate_reachable_stage},
    {Kind::Fixpoint, evaluate_fixpoint_stage},
    {Kind::Names, evaluate_names_stage},
    {Kind::Tally, evaluate_tally_stage},
    {Kind::Count, evaluate_count_stage},
    {Kind::Unique, evaluate_unique_stage},
    {Kind::Reverse, evaluate_reverse_stage},
    {Kind::Head, evaluate_head_stage},
    {Kind::Tail, evaluate_tail_stage},
    {Kind::Sort, evaluate_sort_stage},
    {Kind::Min, evaluate_extreme_stage},
    {Kind::Max, evaluate_extreme_stage},
    {Kind::MinAll, evaluate_extreme_stage},
    {Kind::MaxAll, evaluate_extreme_stage},
    {Kind::SortBy, evaluate_by_stage},
    {Kind::MinBy, evaluate_by_stage},
    {Kind::MaxBy, evaluate_by_stage},
    {Kind::MinAllBy, evaluate_by_stage},
    {Kind::MaxAllBy, evaluate_by_stage},
    {Kind::Group, evaluate_group_stage},
    {Kind::Structured, evaluate_structured_stage},
}};

// Also catches a missing last entry: the array would fill that place with a zero kind, which
// differs from its nonzero index.
consteval bool entries_in_kind_order() {
  for (std::size_t i = 0; i < ENTRIES.size(); ++i) {
    if (static_cast<std::size_t>(ENTRIES[i].kind) != i) {
      return false;
    }
  }
  return true;
}
// Adding, removing or moving a stage kind without the same change to the table stops the build
// here, instead of sending stages to the wrong function.
static_assert(entries_in_kind_order(), "the stage table lists every kind in order");

}  // namespace

StageFunction stage_function(model::Stage::Kind kind) {
  // The index is not range-checked, so `kind` must be one of the enumerators.
  return ENTRIES[static_cast<std::size_t>(kind)].function;
}

}  // namespace kavrel::query
