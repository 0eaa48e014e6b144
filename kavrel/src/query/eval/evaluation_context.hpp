#pragma once
// What every stage of one evaluation reads besides its input: the document,
// the registry, the shared budgets, the key of the evaluator's hash sets and
// how deeply expressions are nested at the moment.

#include <cstddef>
#include <cstdint>

#include "dialect/registry.hpp"
#include "query/eval/evaluation_state.hpp"
#include "semantic/document.hpp"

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
};

}  // namespace kavrel::query
