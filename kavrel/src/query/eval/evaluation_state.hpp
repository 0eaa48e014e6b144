#pragma once
// The budgets of one evaluation, shared by every nested evaluation of that
// call (groups, set tails, fixpoint iterations, keys, map values).

#include <cstddef>
#include <expected>
#include <vector>

#include "query/eval/evaluation_error.hpp"
#include "semantic/document_reference.hpp"

namespace kavrel::semantic {
class Document;
}

namespace kavrel::query {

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
  // the remaining work as it was.
  std::expected<void, EvaluationError> charge(std::size_t cost);

  // Success when `count` items fit the item limit, else the stream size
  // limit text.
  std::expected<void, EvaluationError> check_items(std::size_t count) const;

  // The live operations of `document` in arena order. Stops after
  // max_items + 1 of them, so that a small item limit bounds the memory
  // of a large document, and then checks the number taken.
  std::expected<std::vector<semantic::OperationId>, EvaluationError> collect(
      const semantic::Document& document) const;
};

}  // namespace kavrel::query
