/*
 * Builds each new query out of existing ones, which come in by const reference and stay unchanged.
 * The argument, predicate, map and set-operator rules work out a stage with its depth and size,
 * then hand them to append_stage, where the error is settled and the stage attached. Errors travel
 * in the result instead of being raised, so a chain of calls can go on past a failed step and
 * still report the receiver's error first.
 */
#include "query/builder/query_rules.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kavrel::query::builder {
namespace {

model::Stage group_of(model::Expression expression) {
  return model::Stage::Group{model::Box<model::Expression>(std::move(expression))};
}

// A list of one stage, moved in (an initializer list would copy it).
std::vector<model::Stage> single(model::Stage stage) {
  std::vector<model::Stage> stages;
  stages.push_back(std::move(stage));
  return stages;
}

// The group expression of a query that is one Group whose expression has a
// set tail, which a further set operator extends; null otherwise.
const model::Expression* extendable_group(const model::Expression& expression) {
  // An outer set tail or a second stage works on the group's result. Adding to the inner tail in
  // that case would run the new operator ahead of them and change the meaning of the query.
  if (!expression.set_tail.empty() || expression.stages.size() != 1) {
    return nullptr;
  }
  const auto* group = std::get_if<model::Stage::Group>(&expression.stages.front().value);
  if (group == nullptr || !group->expression || group->expression->set_tail.empty()) {
    return nullptr;
  }
  // The pointer leads into the caller's expression, so it holds only while that expression stays
  // alive and unchanged.
  return &*group->expression;
}

}  // namespace

UntypedQuery ops_root() {
  return {.expression = model::Expression(single(model::Stage::Ops{})),
          .depth = 1,
          .size = 1,
          .error = std::nullopt};
}

UntypedQuery input_root() {
  return {.expression = {}, .depth = 1, .size = 0, .error = std::nullopt};
}

UntypedQuery append_stage(const UntypedQuery& receiver, model::Stage stage, std::size_t depth,
                          std::size_t size, DeferredError error) {
  UntypedQuery result;
  // The larger depth, not the sum: stages in a row sit side by side. A root of depth 1 given two
  // stages of depth 2 one after the other stays at 2.
  result.depth = std::max(receiver.depth, depth);
  result.size = saturating_add(receiver.size, size);
  if (receiver.error) {
    result.error = receiver.error;
  } else if (error) {
    result.error = error;
  } else if (result.depth > MAX_QUERY_DEPTH) {
    result.error = QUERY_NESTING_LIMIT_EXCEEDED;
  }
  // The receiver is copied only once no error is left to find, so a failed query costs no copy.
  // Depth and size are filled in even then.
  if (!result.error) {
    result.expression = receiver.expression;
    result.expression.stages.push_back(std::move(stage));
  }
  return result;
}

UntypedQuery append_with_argument(const UntypedQuery& receiver, model::Stage stage,
                                  const UntypedQuery& argument) {
  return append_stage(receiver, std::move(stage), saturating_add(argument.depth, 1),
                      saturating_add(argument.size, 1), argument.error);
}

UntypedQuery append_with_predicate(const UntypedQuery& receiver, model::Stage stage,
                                   const Predicate& predicate) {
  return append_stage(receiver, std::move(stage), saturating_add(predicate.depth, 1),
                      saturating_add(predicate.size, 1), predicate.error);
}

UntypedQuery append_map_by(const UntypedQuery& receiver, const UntypedQuery& key,
                           const UntypedQuery& value) {
  model::Stage stage(
      model::StructuredStage::MapBy{.key = model::Box<model::Expression>(key.expression),
                                    .value = model::Box<model::Expression>(value.expression)});
  // A key of depth 1 and size 2 with a value of depth 2 and size 3 gives a stage of depth 3 and
  // size 6. If either operand has failed, the stage was built over an empty expression, and
  // append_stage drops it.
  return append_stage(
      receiver, std::move(stage), saturating_add(std::max(key.depth, value.depth), 1),
      saturating_add(saturating_add(key.size, value.size), 1), key.error ? key.error : value.error);
}

UntypedQuery apply_set_operator(const UntypedQuery& left, model::SetOperator op,
                                const UntypedQuery& right) {
  const model::Expression* extended = extendable_group(left.expression);
  // A group being extended already counts its two levels in left.depth; adding 2 again would make
  // a long chain of set operators run into the nesting limit. With a, b and c of depth 1,
  // a.union(b) has depth 3, and intersecting that with c leaves it at 3.
  const std::size_t group_depth = extended != nullptr ? left.depth : saturating_add(left.depth, 2);
  const std::size_t depth = std::max(group_depth, saturating_add(right.depth, 2));
  // The same 3 is added whether a group is made or extended: two operands of size 1 give 5, and a
  // third of size 1 gives 9.
  const std::size_t size = saturating_add(saturating_add(left.size, right.size), 3);
  const DeferredError error = left.error ? left.error : right.error;
  if (error) {
    // The group would be dropped: skip copying both operands.
    return append_stage(input_root(), model::Stage::Ops{}, depth, size, error);
  }
  model::Expression group =
      extended != nullptr ? *extended : model::Expression(single(group_of(left.expression)));
  group.set_tail.push_back({.op = op, .stages = single(group_of(right.expression))});
  // Appended to the empty input root, not to left, because the group already contains left. That
  // root has size 0 and depth 1, so it adds nothing to either figure.
  return append_stage(input_root(), group_of(std::move(group)), depth, size, std::nullopt);
}

}  // namespace kavrel::query::builder
