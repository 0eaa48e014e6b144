#pragma once
// How many uses by live operations each value has, for erase's check, at a
// cost in proportion to the operations a transaction touches.
//
// Every command resets the working copy's analysis caches, so asking the
// document for uses after each command would rebuild the whole use index
// each time: k erases in one edit would cost k passes over the document.
// Instead the editor takes one use index of the working copy when it first
// needs one, and the commands record how each of their changes moves the
// counts (a rewired operand: one use less of the old value and one more of
// the new one; an erased operation: one less for each value it read). A
// count is the index's answer plus the recorded changes.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "semantic/analysis/use_index.hpp"
#include "semantic/handles.hpp"
#include "semantic/records.hpp"

namespace kavrel::semantic {
class Document;
}  // namespace kavrel::semantic

namespace kavrel::semantic::edit {

class LiveUseCounts {
 public:
  // The number of operand and successor-argument references to `value`
  // held by live operations of `document`, the working copy whose changes
  // were recorded here.
  std::uint64_t count(const Document& document, const ValueId& value);

  // One reference more (`delta` 1) or less (-1) to what `reference` names.
  // Unresolved references name nothing; nothing is recorded before the
  // index is taken, since the index will see the change itself.
  void record(const ValueReference& reference, std::int64_t delta);
  void record(std::span<const ValueReference> references, std::int64_t delta);
  // Every operand and successor argument of an operation that appears
  // (1) or disappears (-1).
  void record_operation(const Document& document, const Operation& record, std::int64_t delta);

 private:
  std::optional<UseIndex> index_;
  std::unordered_map<ValueId, std::int64_t> changes_;
};

}  // namespace kavrel::semantic::edit
