#pragma once
// The entry of query evaluation: one typed query over one document, within
// a work budget and an item limit, into one output or the first error.

#include <cstddef>
#include <expected>

#include "dialect/registry.hpp"
#include "query/builder/query_expr.hpp"
#include "query/eval/evaluation_context.hpp"
#include "query/eval/query_output.hpp"
#include "semantic/document.hpp"

namespace kavrel::query {

// The limits Document.query applies when its caller gives none.
inline constexpr std::size_t DEFAULT_MAX_WORK = 10'000'000;
inline constexpr std::size_t DEFAULT_MAX_ITEMS = 1'000'000;

// In this order: the query's deferred build error, if any (nothing charged,
// the document not read); then its node count charged; then the live
// operations collected (at most max_items + 1) and checked against the
// item limit; then the expression evaluated on them. The caller holds the
// document for reading; the registry is the document's. Hash sets use the
// key of this process.
std::expected<QueryOutput, EvaluationError> evaluate_output_with_options(
    const builder::QueryExpr<builder::output::Any>& query, const semantic::Document& document,
    const dialect::DialectRegistry& registry, bool strict, std::size_t max_work,
    std::size_t max_items);

// The same steps in a context the caller made: its state holds the budgets
// (and afterwards what is left of the work), its hash seed keys the hash
// sets.
std::expected<QueryOutput, EvaluationError> evaluate_query(const builder::UntypedQuery& query,
                                                           EvaluationContext& context);

}  // namespace kavrel::query
