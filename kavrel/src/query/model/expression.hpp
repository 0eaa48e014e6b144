#pragma once
// One query pipeline with optional set operations: the plain data form of
// a query, as the builder makes it and the evaluator walks it.

#include <vector>

#include "query/model/predicate.hpp"
#include "query/model/stage.hpp"

namespace kavrel::query::model {

// One set operation: run `stages` on the input the expression started
// from, and combine the running result (left) with that output (right).
struct SetTailEntry {
  SetOperator op = SetOperator::Union;
  std::vector<Stage> stages;
  friend bool operator==(const SetTailEntry&, const SetTailEntry&) = default;
};

// Runs `stages` on its input, then applies `set_tail` entry by entry. A
// value: it owns every stage, predicate and boxed expression below it.
// Copy, equality and destruction walk the tree with an explicit work list,
// so nesting of any depth costs no call depth.
class Expression {
 public:
  Expression() = default;
  explicit Expression(std::vector<Stage> pipeline, std::vector<SetTailEntry> tail = {});

  Expression(const Expression& other);
  Expression(Expression&& other) noexcept;
  Expression& operator=(const Expression& other);
  Expression& operator=(Expression&& other) noexcept;
  ~Expression();

  // No stages and no set tail: the expression passes its input through.
  bool empty() const { return stages.empty() && set_tail.empty(); }

  // True when the expression, seen through any number of wrappers (an
  // expression whose set tail is empty and whose pipeline is one Group),
  // is a lone Closure stage.
  bool is_single_closure() const;

  friend bool operator==(const Expression& left, const Expression& right);

  std::vector<Stage> stages;
  std::vector<SetTailEntry> set_tail;
};

}  // namespace kavrel::query::model
