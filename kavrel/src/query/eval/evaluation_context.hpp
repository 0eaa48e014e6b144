#pragma once
// What every stage of one evaluation reads besides its input: the document,
// the registry, the shared budgets, the key of the evaluator's hash sets,
// how deeply expressions are nested at the moment and the room left on the
// evaluating thread's stack. Make it on the thread that evaluates.

#include <cstddef>
#include <cstdint>

#include "dialect/registry.hpp"
#include "query/eval/evaluation_state.hpp"
#include "semantic/document.hpp"
#include "support/stack_budget.hpp"

namespace kavrel::query {

struct EvaluationContext {
  // Read only; the caller holds it for reading for the whole evaluation.
  const semantic::Document& document;
  // The registry the document was lowered with; the traversals read it.
  const dialect::DialectRegistry& registry;
  EvaluationState& state;
  // The key of every hash set and map the stages use.
  std::uint64_t hash_seed = 0;
  // The expressions being evaluated, the outermost included. Builder-made
  // queries never nest deeper than their depth limit; a query model made by
  // hand is refused there instead of running the call stack out.
  std::size_t nesting = 0;
  // The stack of the thread that evaluates, measured where the context is
  // made: nested expressions and predicates stop with their nesting error
  // where it has no room for another level, whatever the thread's size.
  support::StackBudget stack{};
};

}  // namespace kavrel::query
