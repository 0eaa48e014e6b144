// The order of work of one lowering. Every result and block argument of
// the file is bound before any operand is resolved, and every block label
// before any successor, so uses may come before definitions in the text.

#include <algorithm>
#include <array>
#include <memory>

#include "parser/syntax/parsed_syntax.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/document_identity.hpp"
#include "semantic/lowering/block_lowering.hpp"
#include "semantic/lowering/file_findings.hpp"
#include "semantic/lowering/lower.hpp"
#include "semantic/lowering/lowering_context.hpp"
#include "semantic/lowering/operation_records.hpp"
#include "semantic/lowering/operation_results.hpp"
#include "semantic/lowering/syntax_collection.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;

Stamps draw_stamps(HandleIdentityState& state) {
  std::array<std::uint32_t, 3> drawn{};
  // A fresh allocator has every stamp free.
  (void)state.allocate_into(drawn);
  return {drawn[0], drawn[1], drawn[2]};
}

void link_regions(LoweringContext& context) {
  const SyntaxCollection& syntax = context.syntax;
  context.region_parents.reserve(syntax.regions.size());
  for (std::uint32_t region = 0; region < syntax.regions.size(); ++region) {
    const RegionId id = context.region_id(region);
    context.region_parents.emplace(id, context.optional_region(syntax.region_parent(region)));
    if (const std::uint32_t block = syntax.region_parent_block(region); block != NO_INDEX) {
      context.region_parent_blocks.emplace(id, context.block_id(block));
    }
  }
}

// The retained source, tree, payload ranges and operation map.
void retain_syntax(LoweringContext& context, const parser::ParsedFile& parsed,
                   SyntaxCollection& syntax) {
  Document& document = context.document;
  if (document.retention == RetentionMode::Semantic) {
    return;
  }
  document.retained_source = parsed.source;
  document.syntax_tree = parsed.syntax.tree;
  document.payload_ranges =
      std::make_shared<const std::vector<source::TextRange>>(std::move(syntax.payload_ranges));
  if (document.retention != RetentionMode::Hybrid) {
    return;
  }
  auto map = std::make_shared<std::vector<OperationSyntax>>();
  map->reserve(syntax.operations.size());
  for (std::uint32_t operation = 0; operation < syntax.operations.size(); ++operation) {
    if (const auto range = context.range(syntax.operations[operation])) {
      map->push_back({context.operation_id(operation), *range});
    }
  }
  document.operation_syntax = std::move(map);
}

std::vector<std::optional<MatchedLowering>> match_operations(const LoweringContext& context) {
  std::vector<parser::syntax::OperationSyntax> views;
  views.reserve(context.syntax.operations.size());
  for (const NodeId node : context.syntax.operations) {
    views.emplace_back(context.tree, node);
  }
  return match_registered_operations(views, context.source, context.registry,
                                     context.type_aliases, context.attribute_aliases);
}

void set_roots(LoweringContext& context) {
  std::vector<OperationId> roots;
  roots.reserve(context.syntax.roots.size());
  for (const std::uint32_t operation : context.syntax.roots) {
    roots.push_back(context.operation_id(operation));
  }
  Document& document = context.document;
  document.root_operation_range =
      context.push(document.operation_id_pool, std::span<const OperationId>(roots),
                   source::TextRange{context.source.length(), context.source.length()});
}

void keep_file_metadata(LoweringContext& context) {
  for (const NodeId node : context.syntax.file_metadata) {
    if (const auto range = context.range(node)) {
      context.document.file_metadata.emplace_back(context.source.slice(*range));
    }
  }
}

// The ranges of the unparsed operations, merged where they overlap or
// touch, in source order.
std::vector<source::TextRange> unparsed_ranges(const LoweringContext& context) {
  std::vector<source::TextRange> ranges;
  for (const NodeId node : context.syntax.operations) {
    if (context.tree.node(node).kind == SyntaxKind::UnparsedCustomOperation) {
      if (const auto range = context.range(node)) {
        ranges.push_back(*range);
      }
    }
  }
  std::ranges::stable_sort(ranges, {}, &source::TextRange::start);
  std::vector<source::TextRange> merged;
  for (const source::TextRange& range : ranges) {
    if (!merged.empty() && range.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

// The document's diagnostics without the unresolved references inside
// unparsed operations, whose text the registry could not read.
std::vector<SemanticDiagnostic> returned_diagnostics(const LoweringContext& context) {
  const std::vector<source::TextRange> merged = unparsed_ranges(context);
  std::vector<SemanticDiagnostic> kept;
  kept.reserve(context.document.diagnostics.size());
  for (const SemanticDiagnostic& diagnostic : context.document.diagnostics) {
    if (diagnostic.kind == SemanticDiagnosticKind::UnresolvedReference && !merged.empty()) {
      const auto after = std::ranges::upper_bound(merged, diagnostic.range.start, {},
                                                  &source::TextRange::start);
      if (after != merged.begin() && std::prev(after)->end >= diagnostic.range.end) {
        continue;
      }
    }
    kept.push_back(diagnostic);
  }
  return kept;
}

const SyntaxTree& tree_of(const parser::ParsedFile& parsed) {
  static const SyntaxTree empty;
  return parsed.syntax.tree ? *parsed.syntax.tree : empty;
}

// Steps 13 to 18: everything after the results are bound.
void build_document(LoweringContext& context) {
  const SyntaxCollection& syntax = context.syntax;
  context.block_arguments.resize(syntax.blocks.size());
  for (std::uint32_t block = 0; block < syntax.blocks.size(); ++block) {
    lower_block_arguments(context, block);
  }
  context.document.operations.reserve(syntax.operations.size());
  for (std::uint32_t operation = 0; operation < syntax.operations.size(); ++operation) {
    lower_operation_record(context, operation);
  }
  for (std::uint32_t block = 0; block < syntax.blocks.size(); ++block) {
    lower_block_record(context, block);
  }
  for (std::uint32_t region = 0; region < syntax.regions.size(); ++region) {
    lower_region_record(context, region);
  }
  for (std::uint32_t operation = 0; operation < syntax.operations.size(); ++operation) {
    lower_successors(context, operation);
  }
  set_roots(context);
  keep_file_metadata(context);
}

}  // namespace

LoweringResult lower_with_registry(const parser::ParsedFile& parsed, bool best_effort,
                                   RetentionMode retention,
                                   const dialect::DialectRegistry& registry) {
  auto identity = allocate_document_identity();
  auto stamp_state = std::make_shared<HandleIdentityState>();
  const Stamps stamps = draw_stamps(*stamp_state);
  const SyntaxTree& tree = tree_of(parsed);
  SyntaxCollection syntax = collect_syntax(tree, retention != RetentionMode::Semantic);

  Document document(std::move(identity), std::move(stamp_state), retention);
  document.attribute_nesting_limit = parsed.limits.max_attribute_depth;
  document.alias_expansion_limit = parsed.limits.max_alias_expansion_depth;
  LoweringContext context(tree, parsed.source, registry, document, stamps, syntax);
  context.placeholder_budget = parsed.source.length();

  const std::vector<DuplicateAlias> duplicates = define_aliases(context);
  link_regions(context);
  retain_syntax(context, parsed, syntax);
  report_duplicate_aliases(context, duplicates);
  report_error_nodes(context);
  report_lexer_diagnostics(context, parsed.syntax.lexer_diagnostics);
  context.matched = match_operations(context);

  bool result_problem = false;
  for (std::uint32_t operation = 0; operation < syntax.operations.size(); ++operation) {
    result_problem = bind_operation_results(context, operation) || result_problem;
  }
  if (result_problem && !best_effort) {
    return LoweringResult{
        .document = std::nullopt,
        .diagnostics = std::move(document.diagnostics),
        .semantically_complete = false,
    };
  }
  build_document(context);

  LoweringResult result{
      .document = std::nullopt,
      .diagnostics = returned_diagnostics(context),
      .semantically_complete = document.semantically_complete,
  };
  if (best_effort || document.semantically_complete) {
    result.document.emplace(std::move(document));
  }
  return result;
}

LoweringResult lower_with_dialect_registry_and_retention(const parser::ParsedFile& parsed,
                                                         bool best_effort, RetentionMode retention,
                                                         const dialect::DialectRegistry& registry) {
  return lower_with_registry(parsed, best_effort, retention, registry);
}

}  // namespace kavrel::semantic::lowering
