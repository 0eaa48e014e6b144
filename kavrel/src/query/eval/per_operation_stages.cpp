// The structured stages that run a nested query from each operation alone:
// map_by and where_exists.

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

#include "query/builder/limits.hpp"
#include "query/eval/operation_access.hpp"
#include "query/eval/pipeline.hpp"
#include "query/eval/stage_names.hpp"
#include "query/eval/string_counter.hpp"
#include "query/eval/structured_stages.hpp"

namespace kavrel::query {
namespace {

using model::StructuredStage;

QueryOutput alone(const semantic::OperationId& operation) {
  return QueryOutput::Operations{{operation}};
}

}  // namespace

// The running total is checked after each value, before the value is
// charged, so that an oversized map fails before it is complete. Keys are
// checked for repeats in a hash table as they come and sorted once at the
// end, which keeps a large map from paying a tree search per operation.
EvaluationResult evaluate_map_by(const StructuredStage::MapBy& stage, EvaluationContext& context,
                                 QueryOutput&& input) {
  auto list = operations(input, stage_name(StructuredStage::Kind::MapBy));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  const model::Expression& key_query = boxed(stage.key);
  const model::Expression& value_query = boxed(stage.value);
  // A deque never moves its elements as it grows, so the keys stay where
  // `seen` refers to them.
  std::deque<std::pair<std::string, QueryOutput>> entries;
  StringCounter seen(context.hash_seed);
  std::size_t total = 0;
  for (const semantic::OperationId& operation : **list) {
    auto key =
        evaluate_expression(key_query, context, alone(operation)).and_then([](QueryOutput output) {
          return string_result(std::move(output));
        });
    if (!key) {
      return std::unexpected(std::move(key.error()));
    }
    // The key is hashed once here and compared again when the keys are
    // sorted below.
    if (auto charged = context.state.charge_bytes(key->size()); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    auto& entry = entries.emplace_back(std::move(*key), QueryOutput());
    if (seen.add(entry.first) > 1) {
      return std::unexpected(duplicate_map_key(entry.first));
    }
    auto value = evaluate_expression(value_query, context, alone(operation));
    if (!value) {
      return value;
    }
    const std::size_t size = output_size(*value);
    total = builder::saturating_add(total, builder::saturating_add(size, 1));
    if (auto fits = context.state.check_items(total); !fits) {
      return std::unexpected(std::move(fits.error()));
    }
    if (auto charged = context.state.charge(size); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    entry.second = std::move(*value);
  }
  if (auto charged = context.state.charge_sorting(entries.size(), text_units(entries)); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  std::ranges::sort(entries, {}, &std::pair<std::string, QueryOutput>::first);
  QueryOutput::Map map;
  for (auto& [key, value] : entries) {
    map.entries.emplace_hint(map.entries.end(), std::move(key), std::move(value));
  }
  return map;
}

EvaluationResult evaluate_where_exists(const StructuredStage::WhereExists& stage,
                                       EvaluationContext& context, QueryOutput&& input) {
  const std::string_view name = stage_name(StructuredStage::Kind::WhereExists);
  auto list = operations_mut(input, name);
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  const model::Expression& query = boxed(stage.expression);
  OperationList& items = **list;
  std::size_t kept = 0;
  for (const semantic::OperationId& operation : items) {
    auto found = evaluate_expression(query, context, alone(operation));
    if (!found) {
      return found;
    }
    const auto* selected = std::get_if<QueryOutput::Operations>(&found->value);
    if (selected == nullptr) {
      return std::unexpected(requires_operations(name));
    }
    if (!selected->items.empty()) {
      items[kept++] = operation;
    }
  }
  items.resize(kept);
  return std::move(input);
}

}  // namespace kavrel::query
