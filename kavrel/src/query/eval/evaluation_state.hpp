#pragma once
// The budgets of one evaluation, shared by every nested evaluation of that
// call (groups, set tails, fixpoint iterations, keys, map values).

#include <cstddef>
#include <expected>
#include <vector>

#include "query/eval/evaluation_error.hpp"
#include "semantic/document_reference.hpp"
#include "support/hot_inline.hpp"

namespace kavrel::semantic {
class Document;
}

namespace kavrel::query {

// A step that has paid its unit may read this many list entries (operands,
// results, attributes, regions, blocks, successors) and this many bytes of
// text (names and spellings compared, hashed, copied or decoded) within
// it; each further full quantum costs one more unit. So an operation with
// thousands of results, or an attribute of a megabyte, costs what reading
// it costs, while ordinary operations and names cost nothing more.
inline constexpr std::size_t ENTRIES_PER_UNIT = 8;
inline constexpr std::size_t BYTES_PER_UNIT = 64;
// A text decoded to be handed out as a string costs one more unit for each
// this many characters of two to four bytes: checking and converting them
// takes a few cycles each, where ASCII goes a word at a time.
inline constexpr std::size_t MULTIBYTE_CHARACTERS_PER_UNIT = 16;
// A long text the evaluation makes takes memory: its own string, and as
// much again or more once the caller converts it. Where that memory is
// fresh from the system, as in a process that has just started, the first
// touch of each page costs a page fault, several times what copying into
// it costs. Each this many bytes made cost one unit, about the heap a unit
// of an ordinary query takes, so that a text costs per unit what ordinary
// queries do whatever memory the process already holds.
inline constexpr std::size_t MADE_BYTES_PER_UNIT = 16;
// Decoding an escape of a string literal takes a few nanoseconds, where
// the text between escapes is copied a word at a time: each this many
// bytes of escapes cost one unit.
inline constexpr std::size_t ESCAPED_BYTES_PER_UNIT = 2;

struct EvaluationState {
  // Work units still available; starts at the caller's max_work and only
  // decreases.
  std::size_t remaining_work = 0;
  // The most items a stream or collection may hold.
  std::size_t max_items = 0;
  // Read only by the reachability traversal: unregistered operations fail
  // instead of ending the walk there.
  bool strict = false;

  // Spends `cost` work units, or fails with the work limit text and leaves
  // the remaining work as it was. Inline: most stages charge per item.
  KAVREL_HOT_INLINE std::expected<void, EvaluationError> charge(std::size_t cost) {
    if (remaining_work < cost) [[unlikely]] {
      return std::unexpected(work_limit_exceeded());
    }
    remaining_work -= cost;
    return {};
  }

  // charge() of the units that reading `count` list entries costs beyond
  // the first quantum: count / ENTRIES_PER_UNIT.
  KAVREL_HOT_INLINE std::expected<void, EvaluationError> charge_entries(std::size_t count) {
    if (count < ENTRIES_PER_UNIT) [[likely]] {
      return {};
    }
    return charge(count / ENTRIES_PER_UNIT);
  }
  // charge() of the units that `count` bytes of text cost beyond the first
  // quantum: count / BYTES_PER_UNIT.
  KAVREL_HOT_INLINE std::expected<void, EvaluationError> charge_bytes(std::size_t count) {
    if (count < BYTES_PER_UNIT) [[likely]] {
      return {};
    }
    return charge(count / BYTES_PER_UNIT);
  }

  // charge() of what a comparison sort of `count` texts whose text_units()
  // are `units` may compare: each text meets about log2(count) others.
  std::expected<void, EvaluationError> charge_sorting(std::size_t count, std::size_t units);

  // Success when `count` items fit the item limit, else the stream size
  // limit text.
  std::expected<void, EvaluationError> check_items(std::size_t count) const;

  // The live operations of `document` in arena order. Stops after
  // max_items + 1 of them, so that a small item limit bounds the memory
  // of a large document, and then checks the number taken.
  std::expected<std::vector<semantic::OperationId>, EvaluationError> collect(
      const semantic::Document& document) const;

  // collect() as a stage that was paid `prepaid` units on entry: each
  // operation taken beyond those costs one unit, and each ENTRIES_PER_UNIT
  // erased slots passed over cost one, charged as the walk goes. So ops()
  // at the head of a query costs what the entry charged, while ops() run
  // once per operation of a nested query pays for every list it makes.
  std::expected<std::vector<semantic::OperationId>, EvaluationError> collect_paid(
      const semantic::Document& document, std::size_t prepaid);

 private:
  // The work limit error, made out of line: it is rare.
  [[gnu::cold]] static EvaluationError work_limit_exceeded();
};

// What the texts of `items` (strings or string views, or pairs whose first
// member is one) cost to read once beyond the unit each item has paid: the
// sum of their lengths' whole quanta, so that short texts cost nothing.
template <typename Range>
std::size_t text_units(const Range& items) {
  std::size_t units = 0;
  for (const auto& item : items) {
    if constexpr (requires { item.first.size(); }) {
      units += item.first.size() / BYTES_PER_UNIT;
    } else {
      units += item.size() / BYTES_PER_UNIT;
    }
  }
  return units;
}

// The items one stage emits, charged as they are emitted: the first
// `prepaid` are free, since the stage's entry charge paid one unit per
// input item, and each further one costs one unit. A stage that fans out
// (the children of a wide operation, the uses of its results) so pays for
// its output before it holds it, even when no later stage charges it.
class EmissionCharge {
 public:
  EmissionCharge(EvaluationState& state, std::size_t prepaid) : state_(state), prepaid_(prepaid) {}

  KAVREL_HOT_INLINE std::expected<void, EvaluationError> emit(std::size_t count = 1) {
    if (count <= prepaid_) [[likely]] {
      prepaid_ -= count;
      return {};
    }
    const std::size_t due = count - prepaid_;
    prepaid_ = 0;
    return state_.charge(due);
  }

 private:
  EvaluationState& state_;
  std::size_t prepaid_;
};

}  // namespace kavrel::query
