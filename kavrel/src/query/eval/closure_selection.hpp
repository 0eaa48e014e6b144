#pragma once
// The selection that the transitive traversals (closure, reachable, slice)
// grow: the operations selected so far, those of them still to process,
// and the operations whose subtree walk has met them. The result is the
// selection listed in document order.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query/eval/evaluation_state.hpp"
#include "query/eval/operation_access.hpp"
#include "query/eval/operation_set.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

using StepResult = std::expected<void, EvaluationError>;

struct ClosureSelection {
  ClosureSelection(std::uint64_t seed, const semantic::Document& document)
      : selected(seed, &document), visited(seed, &document) {}

  // Every operation selected so far. Each enters the queue when first
  // selected, so the queue is the selection in selection order from
  // position `processed` on.
  OperationSet selected;
  // Every operation already met by a subtree walk.
  OperationSet visited;
  std::size_t processed = 0;
  // The work list of subtree walks, kept between walks for its memory.
  std::vector<semantic::OperationId> stack;

  bool queue_empty() const { return processed == selected.size(); }
  // The front of the queue, taken off it.
  semantic::OperationId take_front() { return selected.members()[processed++]; }
};

// Adds `operation` to the selection (and the queue) unless it is there;
// fails when the selection then holds more than max_items operations.
StepResult select(ClosureSelection& selection, const semantic::OperationId& operation,
                  const EvaluationState& state);

// Selects every operation of `operations`, in order; repeats once.
StepResult seed(ClosureSelection& selection, std::span<const semantic::OperationId> operations,
                const EvaluationState& state);

// Walks `root`'s subtree, each operation once per selection: spends one
// unit for and selects each operation met, and pushes a usable one's
// children (regions, usable blocks and block lists in order) so that the
// last child is walked first. The regions and blocks of an operation cost
// one unit per ENTRIES_PER_UNIT beyond the first quantum.
StepResult retain_subtree(const semantic::Document& document, const semantic::OperationId& root,
                          ClosureSelection& selection, EvaluationState& state);

// The selected operations that are live, in arena order.
OperationList finish(const semantic::Document& document, const ClosureSelection& selection);

// The stored spelling of the call-target attribute `attribute` of a usable
// `operation`, else of its `callee` attribute; none when neither exists or
// the attribute is not a current one of the document. Attributes are
// looked for among the properties too, after the attribute list: MLIR's
// generic form writes a call's callee as a property.
std::optional<std::string> call_target_spelling(const semantic::Document& document,
                                                const semantic::OperationId& operation,
                                                std::string_view attribute);

// The same, with the attribute entries read and the spelling's bytes
// copied charged to `state`.
std::expected<std::optional<std::string>, EvaluationError> call_target_spelling(
    const semantic::Document& document, const semantic::OperationId& operation,
    std::string_view attribute, EvaluationState& state);

}  // namespace kavrel::query
