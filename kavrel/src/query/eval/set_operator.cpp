#include "query/eval/set_operator.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "query/builder/limits.hpp"
#include "query/eval/arena_order.hpp"
#include "query/eval/string_counter.hpp"

namespace kavrel::query {
namespace {

using model::SetOperator;

// Only handles of live operations with their current generation can equal
// an operation of the result, so both sides are reduced to those slots,
// ordered and combined as sorted lists: the cost follows the operands'
// sizes, not the document's, unless they cover much of it.
QueryOutput combine_operations(const semantic::Document& document, SetOperator op,
                               const OperationList& left, const OperationList& right) {
  std::vector<std::uint32_t> left_slots = current_slots(document, left);
  std::vector<std::uint32_t> right_slots = current_slots(document, right);
  order_slots(document, left_slots);
  order_slots(document, right_slots);
  std::vector<std::uint32_t> combined;
  combined.reserve(op == SetOperator::Union ? left_slots.size() + right_slots.size()
                                            : left_slots.size());
  const auto out = std::back_inserter(combined);
  switch (op) {
    case SetOperator::Union:
      std::ranges::set_union(left_slots, right_slots, out);
      break;
    case SetOperator::Intersect:
      std::ranges::set_intersection(left_slots, right_slots, out);
      break;
    case SetOperator::Difference:
      std::ranges::set_difference(left_slots, right_slots, out);
      break;
  }
  return QueryOutput::Operations{operations_at(document, combined)};
}

// The strings are chosen through views of the operands' own strings, and
// moved into the result only once every choice is made. Each string is
// hashed once; a lookup compares its bytes with a stored string only when
// their hashes are equal, as they are for equal strings.
QueryOutput combine_values(std::uint64_t seed, SetOperator op, std::vector<std::string>& left,
                           std::vector<std::string>& right) {
  StringCounter in_right(seed);
  if (op != SetOperator::Union) {
    for (const std::string& text : right) {
      in_right.add(text);
    }
  }
  StringCounter seen(seed);
  std::vector<std::string*> kept;
  for (std::string& text : left) {
    const std::uint64_t hash = seen.hash(text);
    const bool in = op != SetOperator::Union && in_right.count(text, hash) > 0;
    const bool wanted = op == SetOperator::Union || (op == SetOperator::Intersect ? in : !in);
    if (wanted && seen.add(text, hash) == 1) {
      kept.push_back(&text);
    }
  }
  if (op == SetOperator::Union) {
    for (std::string& text : right) {
      if (seen.add(text) == 1) {
        kept.push_back(&text);
      }
    }
  }
  QueryOutput::Values combined;
  combined.items.reserve(kept.size());
  for (std::string* text : kept) {
    combined.items.push_back(std::move(*text));
  }
  return combined;
}

// A merge reads every item of both sides, and the bytes of every string
// once to hash it and once per lookup that may compare it: a union looks
// each string up once (in the strings kept so far); an intersection or a
// difference looks the right side's strings up once (building its set) and
// the left side's twice (in that set, then in the strings kept).
std::expected<void, EvaluationError> charge_value_merge(EvaluationState& state, SetOperator op,
                                                        const std::vector<std::string>& left,
                                                        const std::vector<std::string>& right) {
  if (auto charged = state.charge(builder::saturating_add(left.size(), right.size())); !charged) {
    return charged;
  }
  const std::size_t left_reads = op == SetOperator::Union ? 2 : 3;
  return state.charge(left_reads * text_units(left) + 2 * text_units(right));
}

}  // namespace

EvaluationResult evaluate_set_operator(EvaluationContext& context, SetOperator op,
                                       QueryOutput&& left, QueryOutput&& right) {
  auto* left_operations = std::get_if<QueryOutput::Operations>(&left.value);
  auto* right_operations = std::get_if<QueryOutput::Operations>(&right.value);
  auto* left_values = std::get_if<QueryOutput::Values>(&left.value);
  auto* right_values = std::get_if<QueryOutput::Values>(&right.value);
  // A merge reads every item of both sides (and hashes every string, then
  // looks it up again), paid before it starts: a per-operation query may
  // merge a whole document's operations into a stream of one.
  if (left_operations != nullptr && right_operations != nullptr) {
    if (auto charged = context.state.charge(
            builder::saturating_add(left_operations->items.size(), right_operations->items.size()));
        !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    return combine_operations(context.document, op, left_operations->items,
                              right_operations->items);
  }
  if (left_values != nullptr && right_values != nullptr) {
    if (auto charged =
            charge_value_merge(context.state, op, left_values->items, right_values->items);
        !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    return combine_values(context.hash_seed, op, left_values->items, right_values->items);
  }
  if ((left_operations != nullptr || left_values != nullptr) &&
      (right_operations != nullptr || right_values != nullptr)) {
    return std::unexpected(EvaluationError::from_text(evaluation_text::SET_OPERANDS_DIFFER));
  }
  return std::unexpected(EvaluationError::from_text(evaluation_text::SET_OPERANDS_NOT_STREAMS));
}

}  // namespace kavrel::query
