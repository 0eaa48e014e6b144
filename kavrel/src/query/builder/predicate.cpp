/*
 * Builds predicate trees bottom-up: leaves start at depth 1 and size 1, and combining or negating
 * wraps operands in a new node while working out depth, size and error beside it. Both check for
 * an error before moving any operand tree into the result, so a failed build carries only its
 * measures and the error. Nothing throws for excess nesting; the error travels upward through
 * every later combination.
 */
#include "query/builder/predicate.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kavrel::query::builder {
namespace {

using Kind = model::Predicate::Kind;

Predicate leaf(model::Predicate predicate) {
  return {.predicate = std::move(predicate), .depth = 1, .size = 1, .error = std::nullopt};
}

// The operand's members when it is itself of the combined kind (they are
// hoisted into the new node), else the operand.
void append_members(std::vector<model::Predicate>& members, model::Predicate operand, Kind kind) {
  if (operand.kind() != kind) {
    members.push_back(std::move(operand));
    return;
  }
  auto& own = kind == Kind::All ? std::get<model::Predicate::All>(operand.value).members
                                : std::get<model::Predicate::Any>(operand.value).members;
  // Lifting one level is enough for operands made by combine, whose members are never of their own
  // kind.
  for (model::Predicate& member : own) {
    members.push_back(std::move(member));
  }
}

// A hoisted operand's members sit one level higher than the operand did.
std::size_t depth_below(const Predicate& operand, Kind kind) {
  // The check for zero keeps the subtraction from wrapping around.
  return operand.predicate.kind() == kind && operand.depth > 0 ? operand.depth - 1 : operand.depth;
}

DeferredError limit_error(std::size_t depth) {
  return depth > MAX_PREDICATE_DEPTH ? DeferredError(PREDICATE_NESTING_LIMIT_EXCEEDED)
                                     : std::nullopt;
}

}  // namespace

Predicate always(bool value) { return leaf(model::Predicate::Always{value}); }
Predicate op(std::string name) { return leaf(model::Predicate::Op{std::move(name)}); }
Predicate dialect(std::string name) { return leaf(model::Predicate::Dialect{std::move(name)}); }
Predicate result_type(std::string spelling) {
  return leaf(model::Predicate::ResultType{std::move(spelling)});
}
Predicate has_attr(std::string name) { return leaf(model::Predicate::HasAttr{std::move(name)}); }
Predicate string_attr_eq(std::string name, std::string value) {
  return leaf(model::Predicate::StringAttrEq{.name = std::move(name), .value = std::move(value)});
}

Predicate combine(Predicate left, Predicate right, Connective connective) {
  const Kind kind = connective == Connective::All ? Kind::All : Kind::Any;
  Predicate result;
  // For `(a & b) & c` the left depth 2 counts as 1, giving max(1, 1) + 1 = 2; for `(a | b) & c`
  // nothing is hoisted, giving 3.
  result.depth = saturating_add(std::max(depth_below(left, kind), depth_below(right, kind)), 1);
  result.size = saturating_add(saturating_add(left.size, right.size), 1);
  if (left.error) {
    result.error = left.error;
  } else if (right.error) {
    result.error = right.error;
  } else {
    result.error = limit_error(result.depth);
  }
  // Depth and size are already set here, so they keep growing above a failed operand.
  if (result.error) {
    return result;
  }
  std::vector<model::Predicate> members;
  // Left before right keeps the members in written order.
  append_members(members, std::move(left.predicate), kind);
  append_members(members, std::move(right.predicate), kind);
  if (kind == Kind::All) {
    result.predicate = model::Predicate::All{std::move(members)};
  } else {
    result.predicate = model::Predicate::Any{std::move(members)};
  }
  return result;
}

Predicate negate(Predicate inner) {
  Predicate result;
  result.depth = saturating_add(inner.depth, 1);
  result.size = saturating_add(inner.size, 1);
  // An inner depth of 62 still passes, giving 63; an inner depth of 63 gives 64 and the error.
  // Double negation is not folded, so each `~` costs a level.
  result.error = inner.error ? inner.error : limit_error(result.depth);
  if (!result.error) {
    result.predicate =
        model::Predicate::Not{model::Box<model::Predicate>(std::move(inner.predicate))};
  }
  return result;
}

}  // namespace kavrel::query::builder
