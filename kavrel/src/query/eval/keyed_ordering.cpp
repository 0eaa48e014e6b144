// The by-stages: operations sorted, or their extremes picked, by the output
// of a key query run from each operation alone.

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "query/eval/ordering_stages.hpp"
#include "query/eval/pipeline.hpp"
#include "query/eval/stage_names.hpp"

namespace kavrel::query {
namespace {

using model::Stage;

// A count or a string. The variant's own order is the keys' order: every
// count (alternative 0) before every string, counts by value, strings by
// their bytes; keys are equal when of the same kind and value.
using SortKey = std::variant<std::size_t, std::string>;

std::expected<SortKey, EvaluationError> sort_key(QueryOutput&& output) {
  if (auto* string = std::get_if<QueryOutput::String>(&output.value)) {
    return std::move(string->value);
  }
  if (auto* values = std::get_if<QueryOutput::Values>(&output.value);
      values != nullptr && values->items.size() == 1) {
    return std::move(values->items.front());
  }
  if (const auto* count = std::get_if<QueryOutput::Count>(&output.value)) {
    return count->value;
  }
  return std::unexpected(EvaluationError::from_text(evaluation_text::ORDERING_SELECTOR));
}

const model::Expression& key_of(const Stage& stage) {
  return std::visit(
      [](const auto& payload) -> const model::Expression& {
        if constexpr (requires { payload.key; }) {
          return boxed(payload.key);
        } else {
          static const model::Expression NONE;
          return NONE;
        }
      },
      stage.value);
}

// Stably sorts `operations` by `keys` (one per operation, in step).
OperationList sorted_by(OperationList&& operations, const std::vector<SortKey>& keys) {
  std::vector<std::size_t> order(operations.size());
  std::ranges::iota(order, std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  OperationList sorted;
  sorted.reserve(order.size());
  for (const std::size_t at : order) {
    sorted.push_back(operations[at]);
  }
  return sorted;
}

}  // namespace

std::expected<OperationList, EvaluationError> sort_operations_by(OperationList&& operations,
                                                                 const model::Expression& key,
                                                                 EvaluationContext& context,
                                                                 bool greatest, ByMode mode) {
  if (mode != ByMode::Sort && operations.empty()) {
    return std::unexpected(EvaluationError::from_text(evaluation_text::BY_EXTREMA_REQUIRE_ITEMS));
  }
  // Every key is computed before any is compared, so that a failing key
  // query fails the stage whatever the others give.
  std::vector<SortKey> keys;
  keys.reserve(operations.size());
  for (const semantic::OperationId& operation : operations) {
    auto output = evaluate_expression(key, context, QueryOutput::Operations{{operation}});
    if (!output) {
      return std::unexpected(std::move(output.error()));
    }
    auto computed = sort_key(std::move(*output));
    if (!computed) {
      return std::unexpected(std::move(computed.error()));
    }
    keys.push_back(std::move(*computed));
  }
  // Comparing string keys reads their bytes: about log2(n) times each in a
  // sort, twice in the extreme and the pass that picks its equals.
  std::size_t key_units = 0;
  for (const SortKey& computed : keys) {
    if (const auto* text = std::get_if<std::string>(&computed)) {
      key_units += text->size() / BYTES_PER_UNIT;
    }
  }
  if (auto charged = mode == ByMode::Sort ? context.state.charge_sorting(keys.size(), key_units)
                                          : context.state.charge(2 * key_units);
      !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  if (mode == ByMode::Sort) {
    return sorted_by(std::move(operations), keys);
  }
  const SortKey& extreme =
      greatest ? *std::ranges::max_element(keys) : *std::ranges::min_element(keys);
  OperationList selected;
  for (std::size_t at = 0; at < operations.size(); ++at) {
    if (keys[at] == extreme) {
      selected.push_back(operations[at]);
      if (mode == ByMode::Single) {
        break;
      }
    }
  }
  return selected;
}

EvaluationResult evaluate_by_stage(const Stage& stage, EvaluationContext& context,
                                   QueryOutput&& input) {
  const Stage::Kind kind = stage.kind();
  // A tally is what a map of selector values looks like to this stage;
  // every other kind is refused by the operation check below.
  if (kind == Stage::Kind::SortBy && input.kind() == QueryOutput::Kind::Tally) {
    return std::unexpected(EvaluationError::from_text(evaluation_text::SORT_BY_ON_TALLY));
  }
  auto operations = take_operations(std::move(input), stage_name(kind));
  if (!operations) {
    return std::unexpected(std::move(operations.error()));
  }
  const bool greatest = kind == Stage::Kind::MaxBy || kind == Stage::Kind::MaxAllBy;
  ByMode mode = ByMode::Single;
  if (kind == Stage::Kind::SortBy) {
    mode = ByMode::Sort;
  } else if (kind == Stage::Kind::MinAllBy || kind == Stage::Kind::MaxAllBy) {
    mode = ByMode::All;
  }
  return sort_operations_by(std::move(*operations), key_of(stage), context, greatest, mode)
      .transform(
          [](OperationList list) { return QueryOutput(QueryOutput::Operations{std::move(list)}); });
}

}  // namespace kavrel::query
