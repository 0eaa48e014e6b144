/*
 * Builds expression and predicate trees from nested calls. Stages are gathered into a list, the
 * list becomes an expression, and a box puts that expression inside a further stage. Trees taken
 * by value are moved onward, so one passed with std::move is handed on rather than copied.
 */
#pragma once
// Short ways to spell query model trees in tests.

#include <cstddef>
#include <utility>
#include <vector>

#include "query/model/expression.hpp"

namespace kavrel::query::model::fixtures {

template <typename... S>
std::vector<Stage> stages(S&&... stage) {
  // Elements of an initializer list would be copied along with their nested trees; push_back of a
  // temporary moves them.
  std::vector<Stage> list;
  (list.push_back(Stage(std::forward<S>(stage))), ...);
  return list;
}

template <typename... S>
Expression pipeline(S&&... stage) {
  return Expression(stages(std::forward<S>(stage)...));
}

inline Box<Expression> box(Expression expression) { return Box<Expression>(std::move(expression)); }

inline Stage group(Expression expression) { return Stage::Group{box(std::move(expression))}; }

template <typename P>
Stage structured(P&& payload) {
  return Stage(std::forward<P>(payload));
}

// `expression` with one more set-tail entry running `stages`.
inline Expression with_tail(Expression expression, SetOperator op, std::vector<Stage> tail) {
  expression.set_tail.push_back({.op = op, .stages = std::move(tail)});
  return expression;
}

inline Predicate op(const char* name) { return Predicate::Op{name}; }

inline Predicate negation(Predicate inner) {
  return Predicate::Not{Box<Predicate>(std::move(inner))};
}

template <typename... P>
std::vector<Predicate> members(P&&... member) {
  std::vector<Predicate> list;
  (list.push_back(Predicate(std::forward<P>(member))), ...);
  return list;
}

// `depth` nested Groups around a lone Closure, built without recursion.
inline Expression nested_groups(std::size_t depth) {
  Expression expression = pipeline(Stage::Closure{});
  // Each turn moves the tree so far into a new Group, and depth 0 returns the bare Closure.
  for (std::size_t i = 0; i < depth; ++i) {
    std::vector<Stage> list;
    list.push_back(group(std::move(expression)));
    expression = Expression(std::move(list));
  }
  return expression;
}

}  // namespace kavrel::query::model::fixtures
