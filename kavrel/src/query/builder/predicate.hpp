#pragma once
// Predicates under construction: a model predicate with its nesting depth,
// its node count and the first error met while combining.

#include <cstddef>
#include <cstdint>
#include <string>

#include "query/builder/limits.hpp"
#include "query/model/predicate.hpp"

namespace kavrel::query::builder {

struct Predicate {
  // Always(false) whenever `error` is set.
  model::Predicate predicate;
  std::size_t depth = 1;
  std::size_t size = 1;
  DeferredError error;
};

enum class Connective : std::uint8_t { All, Any };

// Leaves: depth 1, size 1, no error.
Predicate always(bool value);
Predicate op(std::string name);
Predicate dialect(std::string name);
Predicate result_type(std::string spelling);
Predicate has_attr(std::string name);
Predicate string_attr_eq(std::string name, std::string value);

// Conjunction or disjunction of both operands, which are consumed. An
// operand that already is a conjunction (disjunction) contributes its
// members, so `(a & b) & c` is one conjunction of three members, depth 2.
// Past MAX_PREDICATE_DEPTH the result is Always(false) carrying
// PREDICATE_NESTING_LIMIT_EXCEEDED; an operand's error wins over it, the
// left one first.
Predicate combine(Predicate left, Predicate right, Connective connective);

// Not(inner), one level deeper; the same limit and error rule as combine.
Predicate negate(Predicate inner);

inline Predicate operator&(Predicate left, Predicate right) {
  return combine(std::move(left), std::move(right), Connective::All);
}
inline Predicate operator|(Predicate left, Predicate right) {
  return combine(std::move(left), std::move(right), Connective::Any);
}
inline Predicate operator~(Predicate inner) { return negate(std::move(inner)); }

}  // namespace kavrel::query::builder
