#include "printer/preserving/preserving_plan.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "printer/preserving/comment_check.hpp"
#include "printer/preserving/dictionary_cuts.hpp"
#include "printer/preserving/generic_text_check.hpp"
#include "printer/preserving/operation_cuts.hpp"
#include "printer/preserving/property_cuts.hpp"
#include "printer/preserving/source_ranges.hpp"
#include "printer/preserving/syntax_lookup.hpp"
#include "semantic/verify/structural_validation.hpp"

namespace kavrel::printer {

namespace {

using Replacements = std::vector<PreservingReplacement>;

template <typename Error>
std::unexpected<PreserveError> fail(Error error) {
  return std::unexpected(
      PreserveError{PreserveError::Variant(std::in_place_type<Error>, std::move(error))});
}

// Tells whether the header of a module or function prints in its custom
// form, or the parts of it that changed print, by printing them once: only
// the assembly program knows which operations it declines. The printer is
// made on the first question.
class CustomHeadProbe {
 public:
  CustomHeadProbe(const semantic::Document& document, bool multiline)
      : document_(document), multiline_(multiline) {}

  CustomHeadTest test() {
    return [this](const semantic::OperationId& operation) { return prints(operation); };
  }

  // Whether each part of a header among the cuts prints (its dictionary
  // cuts print where the document holds what they write).
  bool prints(const Replacements& cuts) {
    using Kind = PreservingReplacement::Kind;
    return std::ranges::all_of(cuts, [this](const PreservingReplacement& cut) {
      return (cut.kind != Kind::SymbolName && cut.kind != Kind::Visibility &&
              cut.kind != Kind::Signature) ||
             renderer().render(cut).has_value();
    });
  }

 private:
  bool prints(const semantic::OperationId& operation) {
    const semantic::Operation* record = document_.operation(operation);
    const auto name = record == nullptr ? std::nullopt : document_.string(record->name);
    if (!name || (*name != "func.func" && *name != "builtin.module")) {
      return false;
    }
    return renderer()
        .render({PreservingReplacement::Kind::CustomHead, 0, 0, operation, 0, false})
        .has_value();
  }

  ReplacementRenderer& renderer() {
    if (!renderer_) {
      renderer_.emplace(document_, multiline_);
    }
    return *renderer_;
  }

  const semantic::Document& document_;
  bool multiline_;
  std::optional<ReplacementRenderer> renderer_;
};

// The cuts that write a changed operation anew: only the names of the
// values it reads when nothing else of it changed, else its own text.
std::expected<void, PreserveError> add_operations(const semantic::Document& document,
                                                  CustomHeadProbe& probe,
                                                  Replacements& replacements) {
  for (const semantic::OperationId& id : document.dirty_operations) {
    // Only a live operation of this document has a range in the map.
    const auto range = document.operation_syntax_range(id);
    if (!range) {
      return fail(PreserveError::MissingSourceRange{});
    }
    if (document.renamed_operations.contains(id)) {
      if (auto uses = renamed_uses(document, id, *range)) {
        replacements.insert(replacements.end(), uses->begin(), uses->end());
        continue;
      }
    }
    if (const auto edited = document.reannotated_operations.find(id);
        edited != document.reannotated_operations.end()) {
      // An operation whose properties changed too keeps its text where its
      // generic form's property dictionary or its custom header writes
      // them; a custom header also writes the attributes it states in its
      // own syntax. Properties that hold their values as before change no
      // text, whatever the form.
      const auto properties = document.reproperty_operations.find(id);
      const std::span<const semantic::EditedAttribute> marks =
          properties == document.reproperty_operations.end()
              ? std::span<const semantic::EditedAttribute>()
              : std::span<const semantic::EditedAttribute>(properties->second);
      const semantic::Operation* record = document.operation(id);
      const bool reproperty =
          record == nullptr || !changed_properties(document, *record, marks).empty();
      auto cuts = reproperty ? std::nullopt : dictionary_cuts(document, id, *range, edited->second);
      if (!cuts) {
        cuts = property_cuts(document, id, *range, marks, edited->second);
      }
      if (cuts && probe.prints(*cuts)) {
        replacements.insert(replacements.end(), cuts->begin(), cuts->end());
        continue;
      }
    }
    const OperationCuts cuts = rewritten_cuts(document, id, *range, probe.test());
    replacements.insert(replacements.end(), cuts.cuts.begin(), cuts.cuts.end());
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
    const auto [start, end] = trim_trailing_trivia(document, range->start, range->end);
    replacements.push_back({PreservingReplacement::Kind::Block, start, end, id, 0, false});
  }
  return {};
}

// Whether the replacement writes a name alone, which a replacement of the
// same range that writes the whole operation must win over.
bool name_only(const PreservingReplacement& replacement) {
  return replacement.kind == PreservingReplacement::Kind::UseName ||
         replacement.kind == PreservingReplacement::Kind::FullName;
}

// Keeps the outermost of nested replacements: the text of a changed block
// carries the changed operations inside it. An operation's name that one
// replacement writes in full and another writes with a dictionary after
// it is written in full with the dictionary.
void sort_and_denest(Replacements& replacements) {
  std::ranges::stable_sort(replacements, [](const auto& a, const auto& b) {
    if (a.start != b.start) {
      return a.start < b.start;
    }
    return a.end != b.end ? a.end > b.end : !name_only(a) && name_only(b);
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < replacements.size(); ++i) {
    if (kept == 0 || replacements[i].end > replacements[kept - 1].end) {
      replacements[kept++] = replacements[i];
      continue;
    }
    PreservingReplacement& outer = replacements[kept - 1];
    if (replacements[i].kind == PreservingReplacement::Kind::FullName &&
        outer.kind == PreservingReplacement::Kind::AttributeInsertion &&
        outer.start == replacements[i].start && outer.end == replacements[i].end) {
      outer.position |= WRITES_FULL_NAME;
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

// The cuts that write the definition of a name, and which of them holds it.
struct Definer {
  Replacements cuts;
  std::size_t defining = 0;
};

Definer whole(const semantic::Document& document,
              const std::pair<semantic::OperationId, source::TextRange>& holder) {
  return {{whole_operation(document, holder.first, holder.second)}, 0};
}

// Where region `region` stands among the operation's regions.
std::optional<std::size_t> region_position(const semantic::Document& document,
                                           const semantic::OperationId& operation,
                                           const semantic::RegionId& region) {
  const semantic::Operation* record = document.operation(operation);
  const auto regions =
      record == nullptr ? std::nullopt : document.region_id_pool.list(record->regions);
  if (!regions) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < regions->size(); ++i) {
    if ((*regions)[i] == region) {
      return i;
    }
  }
  return std::nullopt;
}

// The cuts whose text must define a block argument or a block the source
// does not name: a labelled block's own text (its header lists the
// arguments), else the text that opens its region, else the text of the
// operation that holds its region.
std::optional<Definer> block_definer(const semantic::Document& document, CustomHeadProbe& probe,
                                     const semantic::BlockId& id, bool argument) {
  const semantic::Block* block = document.block(id);
  if (block == nullptr) {
    return std::nullopt;
  }
  if (argument && block->label) {
    if (const auto range = block_syntax_range(document, id)) {
      const auto [start, end] = trim_trailing_trivia(document, range->start, range->end);
      return Definer{{{PreservingReplacement::Kind::Block, start, end, id, 0, false}}, 0};
    }
  }
  const semantic::Region* region = document.region(block->parent);
  const auto holder =
      region == nullptr ? std::nullopt : operation_with_text(document, region->parent);
  if (!holder) {
    return std::nullopt;
  }
  const auto blocks = region->blocks(document);
  const auto position = region_position(document, holder->first, block->parent);
  if (holder->first != region->parent || !blocks || blocks->empty() || blocks->front() != id ||
      !position) {
    return whole(document, *holder);
  }
  OperationCuts cuts = rewritten_cuts(document, holder->first, holder->second, probe.test());
  if (*position >= cuts.openings.size() || !cuts.openings[*position]) {
    return whole(document, *holder);
  }
  return Definer{std::move(cuts.cuts), *cuts.openings[*position]};
}

std::optional<Definer> value_definer(const semantic::Document& document, CustomHeadProbe& probe,
                                     const semantic::ValueId& value) {
  if (const auto* argument = std::get_if<semantic::BlockArgument>(&value)) {
    return block_definer(document, probe, argument->block, true);
  }
  const semantic::OperationId& operation = std::get<semantic::OperationResult>(value).operation;
  const auto holder = operation_with_text(document, operation);
  if (!holder) {
    return std::nullopt;
  }
  // A result's name is written first in its own operation's text; an
  // operation without text of its own is printed whole with the one that
  // holds it.
  if (holder->first != operation) {
    return whole(document, *holder);
  }
  return Definer{rewritten_cuts(document, operation, holder->second, probe.test()).cuts, 0};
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
                                                                 CustomHeadProbe& probe,
                                                                 const Replacements& replacements,
                                                                 const SourceNames& names) {
  Replacements definers;
  const auto need = [&](std::optional<Definer> definer) -> std::expected<void, PreserveError> {
    if (!definer) {
      return fail(PreserveError::MissingSourceRange{});
    }
    if (!cut_out(replacements, definer->cuts[definer->defining])) {
      definers.insert(definers.end(), definer->cuts.begin(), definer->cuts.end());
    }
    return {};
  };
  for (const auto& [value, number] : names.fresh_values()) {
    if (auto needed = need(value_definer(document, probe, value)); !needed) {
      return std::unexpected(needed.error());
    }
  }
  for (const auto& [block, number] : names.fresh_blocks()) {
    if (auto needed = need(block_definer(document, probe, block, false)); !needed) {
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
  CustomHeadProbe probe(document, multiline);
  if (auto added = add_operations(document, probe, plan.replacements); !added) {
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
      const std::string_view text = plan.texts->text(plan.texts->rendered() - 1);
      if (auto readable = check_generic_text(document, replacement, text); !readable) {
        return std::unexpected(readable.error());
      }
      if (auto kept = check_kept_comments(document, replacement, text); !kept) {
        return std::unexpected(kept.error());
      }
    }
    auto definers =
        undefined_fresh_names(document, probe, plan.replacements, plan.texts->names());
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
