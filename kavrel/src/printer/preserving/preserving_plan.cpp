#include "printer/preserving/preserving_plan.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace kavrel::printer {

namespace {

using Replacements = std::vector<PreservingReplacement>;

std::unexpected<PreserveError> fail(PreserveError::Variant error) {
  return std::unexpected(PreserveError{std::move(error)});
}

PreservingReplacement trimmed(const semantic::Document& document, PreservingReplacement::Kind kind,
                              source::TextRange range,
                              std::variant<semantic::OperationId, semantic::BlockId> target) {
  const auto [start, end] = trim_trailing_trivia(document, range.start, range.end);
  return {kind, start, end, target};
}

// The cut that starts a changed operation's text: the whole text, or, when
// the source's text of its regions can stay, the piece before them.
PreservingReplacement operation_cut(const semantic::Document& document,
                                    const semantic::OperationId& id, source::TextRange range,
                                    std::optional<source::TextRange> regions) {
  if (!regions) {
    return trimmed(document, PreservingReplacement::Kind::Operation, range, id);
  }
  return trimmed(document, PreservingReplacement::Kind::OperationHead,
                 {range.start, regions->start}, id);
}

// A changed operation's text is printed anew, except the text of its
// regions where that can stay: an edit changes what an operation reads,
// carries or gives, never its regions, and a change inside them is cut out
// on its own. So the comments and layout of a changed operation's body
// stay.
std::expected<void, PreserveError> add_operations(const semantic::Document& document,
                                                  Replacements& replacements) {
  for (const semantic::OperationId& id : document.dirty_operations) {
    // Only a live operation of this document has a range in the map.
    const auto range = document.operation_syntax_range(id);
    if (!range) {
      return fail(PreserveError::MissingSourceRange{});
    }
    const auto regions = kept_regions_range(document, id, *range);
    replacements.push_back(operation_cut(document, id, *range, regions));
    if (regions) {
      replacements.push_back(trimmed(document, PreservingReplacement::Kind::OperationTail,
                                     {regions->end, range->end}, id));
    }
  }
  return {};
}

std::expected<void, PreserveError> add_blocks(const semantic::Document& document,
                                              Replacements& replacements) {
  for (const semantic::BlockId& id : document.dirty_blocks) {
    const auto range = block_syntax_range(document, id);
    if (!range) {
      return fail(PreserveError::MissingSourceRange{});
    }
    replacements.push_back(trimmed(document, PreservingReplacement::Kind::Block, *range, id));
  }
  return {};
}

// Keeps the outermost of nested replacements: the text of a changed block
// carries the changed operations inside it.
void sort_and_denest(Replacements& replacements) {
  std::ranges::stable_sort(replacements, [](const auto& a, const auto& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    if (kept == 0 || replacements[i].end > replacements[kept - 1].end) {
      replacements[kept++] = replacements[i];
    }
  }
  replacements.resize(kept);
}

// An unparsed custom operation cannot be printed again: no replacement may
// start before one and end after its start.
std::expected<void, PreserveError> reject_unknown_syntax(const representation::SyntaxTree& tree,
                                                         const Replacements& replacements) {
  for (const PreservingReplacement& replacement : replacements) {
    for (const representation::NodeId node :
         operation_nodes_starting_in(tree, {replacement.start, replacement.end})) {
      if (tree.node(node).kind != representation::SyntaxKind::UnparsedCustomOperation) {
        continue;
      }
      if (const auto range = tree.text_range(node)) {
        return fail(PreserveError::UnknownCustomSyntax{*range});
      }
    }
  }
  return {};
}

// The nearest operation, `operation` itself or one that holds it, whose
// text the source keeps; none when no operation up to the top level has
// one.
std::optional<std::pair<semantic::OperationId, source::TextRange>> operation_with_text(
    const semantic::Document& document, semantic::OperationId operation) {
  // Each step goes one level up; a valid document has fewer levels than
  // operations, which bounds a broken one too.
  for (std::size_t steps = 0; steps <= document.operations.size(); ++steps) {
    if (const auto range = document.operation_syntax_range(operation)) {
      return std::pair{operation, *range};
    }
    const semantic::Operation* record = document.operation(operation);
    const semantic::Block* block =
        record == nullptr || !record->parent ? nullptr : document.block(*record->parent);
    const semantic::Region* region = block == nullptr ? nullptr : document.region(block->parent);
    if (region == nullptr) {
      return std::nullopt;
    }
    operation = region->parent;
  }
  return std::nullopt;
}

// The cut whose text must define a block argument or a block the source
// does not name: a labelled block's own text (its header lists the
// arguments), else the text of the operation that holds its region.
std::optional<PreservingReplacement> block_definer(const semantic::Document& document,
                                                   const semantic::BlockId& id, bool argument) {
  const semantic::Block* block = document.block(id);
  if (block == nullptr) {
    return std::nullopt;
  }
  if (argument && block->label) {
    if (const auto range = block_syntax_range(document, id)) {
      return trimmed(document, PreservingReplacement::Kind::Block, *range, id);
    }
  }
  const semantic::Region* region = document.region(block->parent);
  const auto holder =
      region == nullptr ? std::nullopt : operation_with_text(document, region->parent);
  if (!holder) {
    return std::nullopt;
  }
  return trimmed(document, PreservingReplacement::Kind::Operation, holder->second, holder->first);
}

std::optional<PreservingReplacement> value_definer(const semantic::Document& document,
                                                   const semantic::ValueId& value) {
  if (const auto* argument = std::get_if<semantic::BlockArgument>(&value)) {
    return block_definer(document, argument->block, true);
  }
  const semantic::OperationId& operation = std::get<semantic::OperationResult>(value).operation;
  const auto holder = operation_with_text(document, operation);
  if (!holder) {
    return std::nullopt;
  }
  // A result's name is written before the regions of its own operation; an
  // operation without text of its own is printed whole with the one that
  // holds it.
  const bool own = holder->first == operation;
  return operation_cut(
      document, holder->first, holder->second,
      own ? kept_regions_range(document, operation, holder->second) : std::nullopt);
}

// Whether one of the sorted, disjoint replacements already cuts out all of
// `cut` (the head of an operation does not cut out its regions).
bool cut_out(const Replacements& replacements, const PreservingReplacement& cut) {
  const auto after = std::ranges::upper_bound(replacements, cut.start, {},
                                              [](const auto& r) { return r.start; });
  if (after == replacements.begin()) {
    return false;
  }
  const PreservingReplacement& last = *std::prev(after);
  return cut.end <= last.end;
}

// A fresh name is one that no source text writes: a replacement that uses
// it reads back only when replacement text defines it too. The cuts that
// define the fresh names of `names` and lie outside every replacement.
std::expected<Replacements, PreserveError> undefined_fresh_names(const semantic::Document& document,
                                                                 const Replacements& replacements,
                                                                 const SourceNames& names) {
  Replacements definers;
  const auto need =
      [&](std::optional<PreservingReplacement> definer) -> std::expected<void, PreserveError> {
    if (!definer) {
      return fail(PreserveError::MissingSourceRange{});
    }
    if (!cut_out(replacements, *definer)) {
      definers.push_back(*definer);
    }
    return {};
  };
  for (const auto& [value, number] : names.fresh_values()) {
    if (auto needed = need(value_definer(document, value)); !needed) {
      return std::unexpected(needed.error());
    }
  }
  for (const auto& [block, number] : names.fresh_blocks()) {
    if (auto needed = need(block_definer(document, block, false)); !needed) {
      return std::unexpected(needed.error());
    }
  }
  return definers;
}

}  // namespace

std::expected<RenderedPlan, PreserveError> plan_and_render(const semantic::Document& document,
                                                           bool multiline) {
  if (!document.retained_source || document.retention != semantic::RetentionMode::Hybrid) {
    return fail(PreserveError::NotHybrid{});
  }
  RenderedPlan plan;
  if (document.dirty_operations.empty() && document.dirty_blocks.empty()) {
    return plan;
  }
  if (!document.semantically_complete) {
    return fail(PreserveError::IncompleteDocument{});
  }
  if (auto valid = semantic::validate_structure(document); !valid) {
    return fail(PreserveError::InvalidDocument{valid.error()});
  }
  if (auto added = add_operations(document, plan.replacements); !added) {
    return std::unexpected(added.error());
  }
  if (auto added = add_blocks(document, plan.replacements); !added) {
    return std::unexpected(added.error());
  }
  if (document.syntax_tree == nullptr) {
    return fail(PreserveError::NotHybrid{});
  }
  // Each round cuts out the text that defines a fresh name the texts of the
  // round before use; every round cuts more of the source, so the rounds
  // end, most after the first.
  for (;;) {
    sort_and_denest(plan.replacements);
    if (auto known = reject_unknown_syntax(*document.syntax_tree, plan.replacements); !known) {
      return std::unexpected(known.error());
    }
    plan.texts = std::make_unique<ReplacementRenderer>(document, multiline);
    for (const PreservingReplacement& replacement : plan.replacements) {
      if (!plan.texts->render(replacement)) {
        return fail(PreserveError::Format{plan.texts->stack_refused()});
      }
    }
    auto definers = undefined_fresh_names(document, plan.replacements, plan.texts->names());
    if (!definers) {
      return std::unexpected(definers.error());
    }
    if (definers->empty()) {
      return plan;
    }
    plan.replacements.insert(plan.replacements.end(), definers->begin(), definers->end());
  }
}

}  // namespace kavrel::printer
