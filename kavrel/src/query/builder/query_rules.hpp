#pragma once
// The untyped core of the typed builder: a query with its nesting depth,
// its node count and its first deferred error, and the rules that extend
// one. `QueryExpr` wraps these with the output kind in its type.

#include <cstddef>

#include "query/builder/limits.hpp"
#include "query/builder/predicate.hpp"
#include "query/model/expression.hpp"

namespace kavrel::query::builder {

struct UntypedQuery {
  // Empty whenever `error` is set.
  model::Expression expression;
  // 1 for a root; only arguments (nested queries and predicates) deepen it.
  std::size_t depth = 1;
  // The node count, charged as work before the query is evaluated.
  std::size_t size = 0;
  DeferredError error;
};

// The two roots: every live operation (`Ops` alone, size 1), and the
// current input (no stage, size 0).
UntypedQuery ops_root();
UntypedQuery input_root();

// Appends `stage` with the given depth, size and error: the result's depth
// is the larger of both depths, its size the saturating sum, and its error
// the receiver's, else the given one, else QUERY_NESTING_LIMIT_EXCEEDED
// past MAX_QUERY_DEPTH. With an error the expression is empty and the
// stage is dropped.
UntypedQuery append_stage(const UntypedQuery& receiver, model::Stage stage, std::size_t depth,
                          std::size_t size, DeferredError error);

// `stage` holds a copy of `argument`'s expression; appended one level
// deeper than the argument, with its size plus 1 and its error.
UntypedQuery append_with_argument(const UntypedQuery& receiver, model::Stage stage,
                                  const UntypedQuery& argument);

// `stage` holds a copy of `predicate`'s model predicate; appended one
// level deeper than the predicate, with its size plus 1 and its error.
UntypedQuery append_with_predicate(const UntypedQuery& receiver, model::Stage stage,
                                   const Predicate& predicate);

// A MapBy stage over copies of both expressions: depth one above the
// deeper of key and value, size key + value + 1, error receiver's, then
// key's, then value's.
UntypedQuery append_map_by(const UntypedQuery& receiver, const UntypedQuery& key,
                           const UntypedQuery& value);

// `left op right` as one Group over an expression whose set tail holds the
// operation. When `left` already is such a group, the entry is added to its
// tail, so that a.union(b).intersect(c) stays one group.
UntypedQuery apply_set_operator(const UntypedQuery& left, model::SetOperator op,
                                const UntypedQuery& right);

}  // namespace kavrel::query::builder
