/*
 * Runs a query from the live operations to its output. The first function sets up the budgets and
 * a fresh context, then leaves the work to evaluate_query, which takes the context by reference.
 */
#include "query/eval/evaluate.hpp"

#include <utility>

#include "query/eval/pipeline.hpp"
#include "query/eval/seeded_hash.hpp"

namespace kavrel::query {

std::expected<QueryOutput, EvaluationError> evaluate_output_with_options(
    const builder::QueryExpr<builder::output::Any>& query, const semantic::Document& document,
    const dialect::DialectRegistry& registry, bool strict, std::size_t max_work,
    std::size_t max_items) {
  EvaluationState state{.remaining_work = max_work, .max_items = max_items, .strict = strict};
  EvaluationContext context{.document = document,
                            .registry = registry,
                            .state = state,
                            .hash_seed = process_hash_seed(),
                            .nesting = 0};
  return evaluate_query(query, context);
}

std::expected<QueryOutput, EvaluationError> evaluate_query(const builder::UntypedQuery& query,
                                                           EvaluationContext& context) {
  // This has to come first: a failed query has an empty expression, just as input_root does, and
  // would otherwise pass for a valid query with no stages.
  if (query.error) {
    return std::unexpected(EvaluationError::from_text(*query.error));
  }
  // Charging the node count before collecting means a query too large for the budget fails without
  // the document being read.
  if (auto charged = context.state.charge(query.size); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  auto operations = context.state.collect(context.document);
  if (!operations) {
    return std::unexpected(std::move(operations.error()));
  }
  return evaluate_expression(query.expression, context,
                             QueryOutput::Operations{std::move(*operations)});
}

}  // namespace kavrel::query
