/*
 * Evaluates the stages that start, filter, reshape or summarise a stream. Each one takes over the
 * current output: filter, reverse, head and tail edit its item list in place and pass the same
 * output on, while ops, names, tally and count build a new one. Work that depends on the document
 * or on text length is charged to the evaluation state as it goes, and a refused charge ends the
 * stage with that error. An output of the wrong kind is an error too, except for ops, which
 * accepts whatever came before it.
 */
#include "query/eval/stream_stages.hpp"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "query/eval/operation_access.hpp"
#include "query/eval/pipeline.hpp"
#include "query/eval/predicate_evaluation.hpp"
#include "query/eval/record_prefetch.hpp"
#include "query/eval/stage_names.hpp"
#include "query/eval/string_counter.hpp"
#include "query/eval/text_charges.hpp"

namespace kavrel::query {
namespace {

using model::Stage;

// Calls `change` with the item list of a stream (operations, strings, types
// or attributes) and answers true; answers false for any other output.
template <typename Change>
bool change_stream(QueryOutput& output, Change&& change) {
  // The visitor is compiled once per alternative, and the requires test picks those with an
  // `items` member. Strings, counts, maps and tallies have none, so they are left untouched and
  // yield false.
  return std::visit(
      [&](auto& alternative) {
        if constexpr (requires { alternative.items; }) {
          change(alternative.items);
          return true;
        } else {
          return false;
        }
      },
      output.value);
}

EvaluationError fixed(std::string_view text) { return EvaluationError::from_text(text); }

}  // namespace

EvaluationResult evaluate_ops_stage(const Stage& /*stage*/, EvaluationContext& context,
                                    QueryOutput&& input) {
  // The incoming output matters only for the units it contributes to this call; its contents do
  // not reach the result.
  auto operations = context.state.collect_paid(context.document, entry_units(input));
  if (!operations) {
    return std::unexpected(std::move(operations.error()));
  }
  return QueryOutput::Operations{std::move(*operations)};
}

EvaluationResult evaluate_filter_stage(const Stage& stage, EvaluationContext& context,
                                       QueryOutput&& input) {
  // The list obtained here belongs to `input` itself, so compacting it below changes the output
  // that is returned.
  auto list = operations_mut(input, stage_name(Stage::Kind::Filter));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  const model::Predicate& predicate = std::get<Stage::Filter>(stage.value).predicate;
  std::vector<semantic::OperationId>& items = **list;
  // Next free place for an operation that passes. It cannot overtake `at`, so no unread item is
  // overwritten: if only the second and fourth of four items pass, they move to places 0 and 1 and
  // the list is cut to 2. Order and repeats survive.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < items.size(); ++at) {
    prefetch_record_ahead(context.document, items, at);
    auto held =
        evaluate_predicate(predicate, context.document, items[at], context.state, context.stack);
    // On failure the list may already be partly compacted, so `input` is no longer meaningful to
    // the caller.
    if (!held) {
      return std::unexpected(std::move(held.error()));
    }
    if (*held) {
      items[kept++] = items[at];
    }
  }
  items.resize(kept);
  return std::move(input);
}

EvaluationResult evaluate_names_stage(const Stage& /*stage*/, EvaluationContext& context,
                                      QueryOutput&& input) {
  auto list = operations(input, stage_name(Stage::Kind::Names));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  QueryOutput::Values names;
  // An upper bound, since operations without a name are skipped; positions in the result need not
  // match those in the input.
  names.items.reserve((*list)->size());
  const std::span<const semantic::OperationId> items = **list;
  for (std::size_t at = 0; at < items.size(); ++at) {
    prefetch_record_ahead(context.document, items, at);
    if (const auto name = context.document.operation_name(items[at])) {
      // Both charges come before the copy, so a refusal stops the stage before that name is added.
      if (auto charged = context.state.charge_bytes(name->size()); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
      if (auto charged = charge_made_text(context.state, *name, name->size()); !charged) {
        return std::unexpected(std::move(charged.error()));
      }
      names.items.emplace_back(*name);
    }
  }
  return names;
}

EvaluationResult evaluate_tally_stage(const Stage& /*stage*/, EvaluationContext& context,
                                      QueryOutput&& input) {
  const auto* values = std::get_if<QueryOutput::Values>(&input.value);
  if (values == nullptr) {
    return std::unexpected(fixed(evaluation_text::TALLY_REQUIRES_VALUES));
  }
  // Counted in a hash table, whose order is then dropped: the keys are
  // sorted before the tally is built.
  StringCounter counter(context.hash_seed);
  // Each occurrence is charged, repeats included, because each one has to be read to be counted.
  for (const std::string& value : values->items) {
    if (auto charged = context.state.charge_bytes(value.size()); !charged) {
      return std::unexpected(std::move(charged.error()));
    }
    counter.add(value);
  }
  auto counts = counter.entries();
  // Sorting is priced by the distinct strings rather than the occurrences: for a, b, a it covers
  // two keys.
  if (auto charged = context.state.charge_sorting(counts.size(), text_units(counts)); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  // Comparing keys alone is enough, as each appears once. String views order their bytes as the
  // tally's map does, which the hinted insertion below relies on.
  std::ranges::sort(counts, {}, &std::pair<std::string_view, std::uint64_t>::first);
  QueryOutput::Tally tally;
  for (const auto& [key, count] : counts) {
    // Keys arrive in ascending order, so the end is the right hint each time and no tree search is
    // needed. The view is copied into an owned string here.
    tally.counts.emplace_hint(tally.counts.end(), key, count);
  }
  return tally;
}

EvaluationResult evaluate_count_stage(const Stage& /*stage*/, EvaluationContext& /*context*/,
                                      QueryOutput&& input) {
  // An error from the length passes through transform unchanged; only a successful count is
  // wrapped as an output.
  return countable_len(input).transform(
      [](std::size_t count) { return QueryOutput(QueryOutput::Count{count}); });
}

EvaluationResult evaluate_reverse_stage(const Stage& /*stage*/, EvaluationContext& /*context*/,
                                        QueryOutput&& input) {
  // Works on the item list directly, so repeats stay and nothing is copied to a second list.
  if (!change_stream(input, [](auto& items) { std::ranges::reverse(items); })) {
    return std::unexpected(fixed(evaluation_text::REVERSE_REQUIRES_STREAM));
  }
  return std::move(input);
}

EvaluationResult evaluate_head_stage(const Stage& stage, EvaluationContext& /*context*/,
                                     QueryOutput&& input) {
  return truncate_stream(std::move(input), std::get<Stage::Head>(stage.value).count, true);
}

EvaluationResult evaluate_tail_stage(const Stage& stage, EvaluationContext& /*context*/,
                                     QueryOutput&& input) {
  return truncate_stream(std::move(input), std::get<Stage::Tail>(stage.value).count, false);
}

// Serves both head and tail and keeps the surviving items in their order. With five items and a
// count of 2, head erases from index 2 on and leaves items 0 and 1; tail erases the first 5 - 2 =
// 3 and leaves items 3 and 4. A count of 0 empties the stream.
EvaluationResult truncate_stream(QueryOutput&& output, std::size_t count, bool head) {
  const bool is_stream = change_stream(output, [&](auto& items) {
    // Besides sparing work, this keeps the iterator arithmetic below within the list, and means
    // that `count` is smaller than a real size when it is cast to a signed type.
    if (items.size() <= count) {
      return;
    }
    if (head) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(count), items.end());
    } else {
      items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(count));
    }
  });
  if (!is_stream) {
    return std::unexpected(fixed(evaluation_text::HEAD_TAIL_REQUIRE_STREAM));
  }
  return std::move(output);
}

}  // namespace kavrel::query
