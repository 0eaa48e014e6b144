#include "printer/preserving/preserving_plan.hpp"

#include <algorithm>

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

std::expected<void, PreserveError> add_operations(const semantic::Document& document,
                                                  Replacements& replacements) {
  for (const semantic::OperationId& id : document.dirty_operations) {
    // Only a live operation of this document has a range in the map.
    const auto range = document.operation_syntax_range(id);
    if (!range) {
      return fail(PreserveError::MissingSourceRange{});
    }
    replacements.push_back(trimmed(document, PreservingReplacement::Kind::Operation, *range, id));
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
  sort_and_denest(plan.replacements);
  if (document.syntax_tree == nullptr) {
    return fail(PreserveError::NotHybrid{});
  }
  if (auto known = reject_unknown_syntax(*document.syntax_tree, plan.replacements); !known) {
    return std::unexpected(known.error());
  }
  plan.texts = std::make_unique<ReplacementRenderer>(document, multiline);
  for (const PreservingReplacement& replacement : plan.replacements) {
    if (!plan.texts->render(replacement)) {
      return fail(PreserveError::Format{plan.texts->stack_refused()});
    }
  }
  return plan;
}

}  // namespace kavrel::printer
