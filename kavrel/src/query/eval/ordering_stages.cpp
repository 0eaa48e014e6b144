/*
 * Thins, sorts or picks extremes from the stream a pipeline stage receives. Apart from a single
 * extreme, which goes out in a fresh output, the result is the input's own vector edited in place.
 * Unique and the all forms first decide a flag for each item and only then compact the vector, so
 * sets of seen items may refer into it while the choices are made. The stage entries charge the
 * evaluation state for the text they will read before doing the work, and a refused charge ends
 * the stage with that error.
 */
#include "query/eval/ordering_stages.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_set>

#include "query/eval/operation_set.hpp"
#include "query/eval/seeded_hash.hpp"
#include "query/eval/string_counter.hpp"

namespace kavrel::query {
namespace {

using model::Stage;

EvaluationError fixed(std::string_view text) { return EvaluationError::from_text(text); }

// Moves the items whose flag is set to the front, in order, and drops the
// rest.
template <typename T>
void keep_flagged(std::vector<T>& items, const std::vector<char>& keep) {
  // `kept` never passes `at`, so a move only overwrites a slot already dealt with. With flags 1,
  // 0, 1 the third item moves to slot 1 and the resize leaves two. `keep` must have an entry for
  // each item.
  std::size_t kept = 0;
  for (std::size_t at = 0; at < items.size(); ++at) {
    if (keep[at] != 0) {
      // Until the first drop an item is already in its place, and moving a string onto itself
      // would leave its contents unspecified.
      if (kept != at) {
        items[kept] = std::move(items[at]);
      }
      ++kept;
    }
  }
  items.resize(kept);
}

// Keeps the first occurrence of each item, as told by `is_new` (which
// answers true the first time it meets a value).
template <typename T, typename IsNew>
void keep_first_occurrences(std::vector<T>& items, IsNew&& is_new) {
  // All flags are settled before any item moves, because `is_new` may hold views into the items.
  // For a, b, a they come out as 1, 0, 1.
  std::vector<char> keep(items.size(), 0);
  for (std::size_t at = 0; at < items.size(); ++at) {
    keep[at] = is_new(items[at]) ? 1 : 0;
  }
  keep_flagged(items, keep);
}

struct AttributePairHash {
  SeededHash hash;
  std::size_t operator()(const std::pair<std::string_view, semantic::AttributeId>& pair) const {
    // Only one half is multiplied, so that equal hashes of the two halves do not simply cancel in
    // the XOR.
    return hash(pair.first) ^ (hash(pair.second) * 0x9E3779B97F4A7C15ULL);
  }
};

// Hashing or comparing a string, or an attribute pair's name, reads its
// bytes, `passes` times.
std::expected<void, EvaluationError> charge_texts(const QueryOutput& input, EvaluationState& state,
                                                  std::size_t passes) {
  // For other kinds of input this stays 0, so no text is charged; their items were already counted
  // by the pipeline on entry.
  std::size_t units = 0;
  if (const auto* values = std::get_if<QueryOutput::Values>(&input.value)) {
    units = text_units(values->items);
  } else if (const auto* attributes = std::get_if<QueryOutput::Attributes>(&input.value)) {
    units = text_units(attributes->items);
  }
  // Texts held in memory are far fewer quanta than a machine word counts.
  return state.charge(units * passes);
}

}  // namespace

void retain_unique(std::vector<semantic::TypeId>& items, std::uint64_t seed) {
  std::unordered_set<semantic::TypeId, SeededHash> seen(items.size(), SeededHash(seed));
  keep_first_occurrences(items, [&](const semantic::TypeId& id) { return seen.insert(id).second; });
}

void retain_unique(std::vector<std::pair<std::string, semantic::AttributeId>>& items,
                   std::uint64_t seed) {
  // Views of the names, which stay put until every choice is made.
  std::unordered_set<std::pair<std::string_view, semantic::AttributeId>, AttributePairHash> seen(
      items.size(), AttributePairHash{SeededHash(seed)});
  keep_first_occurrences(items, [&](const std::pair<std::string, semantic::AttributeId>& pair) {
    // The set stores a view of the name, so no string is copied; a name repeated with a different
    // handle is a new pair and stays.
    return seen.emplace(pair.first, pair.second).second;
  });
}

void retain_unique(std::vector<std::string>& items, std::uint64_t seed) {
  StringCounter seen(seed);
  // The counter answers how often it has met the text, this time included, so 1 marks the first
  // occurrence.
  keep_first_occurrences(items, [&](const std::string& text) { return seen.add(text) == 1; });
}

void retain_unique(OperationList& items, std::uint64_t seed, const semantic::Document* document) {
  OperationSet seen(seed, document);
  keep_first_occurrences(items, [&](const semantic::OperationId& id) { return seen.insert(id); });
}

EvaluationResult extreme_value(QueryOutput&& output, bool greatest, bool all) {
  auto* values = std::get_if<QueryOutput::Values>(&output.value);
  if (values == nullptr) {
    return std::unexpected(fixed(evaluation_text::EXTREMA_REQUIRE_VALUES));
  }
  std::vector<std::string>& items = values->items;
  if (items.empty()) {
    return std::unexpected(fixed(evaluation_text::EXTREMA_REQUIRE_ITEMS));
  }
  // Both searches return the first of equal extremes. The empty case has to be refused above,
  // since the iterator would otherwise be the end and is dereferenced below.
  const auto extreme = greatest ? std::ranges::max_element(items) : std::ranges::min_element(items);
  if (!all) {
    return QueryOutput::Values{{std::move(*extreme)}};
  }
  // A reference into `items`, good only until the compaction moves strings about, so every
  // comparison is finished first. For b, a, b with `greatest` the flags are 1, 0, 1 and the result
  // is b, b.
  const std::string& value = *extreme;
  std::vector<char> keep(items.size(), 0);
  for (std::size_t at = 0; at < items.size(); ++at) {
    keep[at] = items[at] == value ? 1 : 0;
  }
  keep_flagged(items, keep);
  return std::move(output);
}

EvaluationResult evaluate_unique_stage(const Stage& /*stage*/, EvaluationContext& context,
                                       QueryOutput&& input) {
  if (auto charged = charge_texts(input, context.state, 1); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  const bool is_stream = std::visit(
      [&](auto& alternative) {
        // Operations also have `items`, so they must be matched before the general branch, which
        // would not pass the document on.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(alternative)>,
                                     QueryOutput::Operations>) {
          retain_unique(alternative.items, context.hash_seed, &context.document);
          return true;
        } else if constexpr (requires { alternative.items; }) {
          retain_unique(alternative.items, context.hash_seed);
          return true;
        } else {
          return false;
        }
      },
      input.value);
  if (!is_stream) {
    return std::unexpected(fixed(evaluation_text::UNIQUE_REQUIRES_STREAM));
  }
  return std::move(input);
}

EvaluationResult evaluate_sort_stage(const Stage& /*stage*/, EvaluationContext& context,
                                     QueryOutput&& input) {
  auto* values = std::get_if<QueryOutput::Values>(&input.value);
  if (values == nullptr) {
    return std::unexpected(fixed(evaluation_text::SORT_REQUIRES_VALUES));
  }
  // The pipeline's entry charge covers one unit per item; the comparing of a sort grows faster
  // than that, so it is paid for here, before the items are touched.
  if (auto charged = context.state.charge_sorting(values->items.size(), text_units(values->items));
      !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  std::ranges::stable_sort(values->items);
  return std::move(input);
}

EvaluationResult evaluate_extreme_stage(const Stage& stage, EvaluationContext& context,
                                        QueryOutput&& input) {
  const Stage::Kind kind = stage.kind();
  const bool greatest = kind == Stage::Kind::Max || kind == Stage::Kind::MaxAll;
  const bool all = kind == Stage::Kind::MinAll || kind == Stage::Kind::MaxAll;
  // The extreme is found in one pass; the all forms compare once more.
  if (auto charged = charge_texts(input, context.state, all ? 2 : 1); !charged) {
    return std::unexpected(std::move(charged.error()));
  }
  // Input that is not a string stream is refused in this call, after the charge, so an attribute
  // stream can run out of budget before its kind is reported.
  return extreme_value(std::move(input), greatest, all);
}

}  // namespace kavrel::query
