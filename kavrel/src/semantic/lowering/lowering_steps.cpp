/*
 * Turns a parsed file into a semantic document in steps that share one LoweringContext. The
 * constructor collects the syntax and creates the empty document; the steps then walk operations,
 * blocks and regions by index. Handles are made from the same indices, so the tables of the
 * context must keep that order. Findings gather in the document as diagnostics. A run ends in
 * either stop() or finish(), which can move data out of the document, so no step may follow them.
 */
#include "semantic/lowering/lowering_steps.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>

#include "parser/syntax/parsed_syntax.hpp"
#include "representation/syntax_views.hpp"
#include "semantic/document_identity.hpp"
#include "semantic/lowering/alias_references.hpp"
#include "semantic/lowering/block_lowering.hpp"
#include "semantic/lowering/file_findings.hpp"
#include "semantic/lowering/lowering_context.hpp"
#include "semantic/lowering/operand_types.hpp"
#include "semantic/lowering/operation_records.hpp"
#include "semantic/lowering/operation_results.hpp"
#include "semantic/lowering/syntax_collection.hpp"
#include "semantic/lowering/value_name_scopes.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
using representation::SyntaxKind;
using representation::SyntaxTree;

// Draws the stamps for operations, types and attributes in one call. Ignoring its result relies on
// the constructor passing a newly made state.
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
    // A region without a parent region is recorded with none, while a missing parent block gets no
    // entry at all, so readers of the two tables meet absence in different forms.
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
  // The ranges are moved out of the collection that the context also refers to, so later steps
  // must not read syntax.payload_ranges.
  document.payload_ranges =
      std::make_shared<const std::vector<source::TextRange>>(std::move(syntax.payload_ranges));
  if (document.retention != RetentionMode::Hybrid) {
    return;
  }
  auto map = std::make_shared<std::vector<OperationSyntax>>();
  map->reserve(syntax.operations.size());
  for (std::uint32_t operation = 0; operation < syntax.operations.size(); ++operation) {
    // An operation whose range is missing or passes the end of the source is left out. The map can
    // thus be shorter than the operation list, and a position in it is not an operation index.
    if (const auto range = context.within_source(syntax.operation_ranges[operation])) {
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
  return match_registered_operations(views, context.source_text, context.registry,
                                     context.type_aliases, context.attribute_aliases);
}

void set_roots(LoweringContext& context) {
  std::vector<OperationId> roots;
  roots.reserve(context.syntax.roots.size());
  for (const std::uint32_t operation : context.syntax.roots) {
    roots.push_back(context.operation_id(operation));
  }
  Document& document = context.document;
  // If the pool is full, the root range stays empty and the diagnostic points at the end of the
  // source, since it concerns the whole list and not one operation.
  document.root_operation_range =
      context.push(document.operation_id_pool, std::span<const OperationId>(roots),
                   source::TextRange{context.source.length(), context.source.length()});
}

// An alias definition's text without its comments and surrounding
// whitespace: the syntax node also holds the trivia after it.
std::string definition_text(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto first = std::ranges::find_if_not(text, blank);
  // The backward search gives the position after the last character that is not blank, so ` !t =
  // i32\n` becomes `!t = i32`. A text of blanks alone leaves first at the end and last at the
  // start, and the test below then gives an empty string.
  const auto last = std::ranges::find_if_not(text | std::views::reverse, blank).base();
  return first < last ? std::string(first, last) : std::string();
}

void keep_file_metadata(LoweringContext& context) {
  for (const NodeId node : context.syntax.file_metadata) {
    if (const auto range = context.range(node)) {
      context.document.file_metadata.emplace_back(context.text(*range));
    }
  }
  for (const NodeId node : context.syntax.alias_definitions) {
    if (const auto range = context.range(node)) {
      context.document.alias_definitions.emplace_back(definition_text(context.text(*range)));
    }
  }
}

// The document's diagnostics without the unresolved references inside
// unparsed operations, whose text the registry could not read.
std::vector<SemanticDiagnostic> returned_diagnostics(const LoweringContext& context,
                                                     std::span<const source::TextRange> merged) {
  std::vector<SemanticDiagnostic> kept;
  kept.reserve(context.document.diagnostics.size());
  for (const SemanticDiagnostic& diagnostic : context.document.diagnostics) {
    if (diagnostic.kind == SemanticDiagnosticKind::UnresolvedReference && !merged.empty()) {
      // The ranges are sorted and disjoint, so only the last one starting at or before the
      // diagnostic can hold it. With [10, 30) and [50, 60), a reference at [12, 15) is dropped,
      // while one at [28, 35) is kept because 30 < 35.
      const auto after =
          std::ranges::upper_bound(merged, diagnostic.range.start, {}, &source::TextRange::start);
      if (after != merged.begin() && std::prev(after)->end >= diagnostic.range.end) {
        continue;
      }
    }
    kept.push_back(diagnostic);
  }
  return kept;
}

const SyntaxTree& tree_of(const parser::ParsedFile& parsed) {
  // A file without a tree is lowered as an empty one. It is static because the context keeps a
  // reference to it.
  static const SyntaxTree empty;
  return parsed.syntax.tree ? *parsed.syntax.tree : empty;
}

std::shared_ptr<const DocumentIdentity> new_identity() { return allocate_document_identity(); }

// Whether the region-clause form's header declares the block arguments of
// the region: those of the first region (stablehlo's forms: of every
// region), when the header writes any (`scf.for %i = ...`).
bool header_declares_arguments(const SyntaxTree& tree, NodeId operation, std::string_view name,
                               std::uint32_t region) {
  if (region != 0 && !name.starts_with("stablehlo.")) {
    return false;
  }
  for (const NodeId child : tree.children(operation)) {
    if (tree.node(child).kind == SyntaxKind::BlockArgumentList) {
      return true;
    }
  }
  return false;
}

// The module form reads `module {}` as a body of one empty block, as MLIR
// does, and a region-clause form reads an empty region whose arguments its
// header declares as one block holding them (`scf.for %i = ... {}`); a
// generic `({})` stays a region without blocks.
HoldsEntryBlock entry_blocks(const SyntaxTree& tree, const source::Source& source,
                             const dialect::DialectRegistry& registry) {
  // The lambda captures references, so tree, source and registry must outlive the returned
  // function.
  return [&tree, &source, &registry](NodeId operation, std::uint32_t region) {
    if (tree.node(operation).kind != SyntaxKind::DialectOperation) {
      return false;
    }
    const auto range = parser::syntax::OperationSyntax(tree, operation).mnemonic_range();
    if (!range || range->end > source.length()) {
      return false;
    }
    const std::string_view name = source.slice(*range);
    const dialect::OperationDescriptor* descriptor = registry.custom_operation(name);
    if (descriptor != nullptr && descriptor->program == dialect::AssemblyProgram::Module) {
      return true;
    }
    const dialect::RegisteredShape* shape = registry.find_shape(name);
    return shape != nullptr && shape->shape == dialect::OperationShape::RegionClauses &&
           header_declares_arguments(tree, operation, name, region);
  };
}

}  // namespace

// The context is created after syntax_ and document_ because it keeps references to both, so they
// must stay at the same address for as long as it is used.
LoweringSteps::LoweringSteps(const parser::ParsedFile& parsed, bool best_effort,
                             RetentionMode retention, const dialect::DialectRegistry& registry)
    : parsed_(parsed),
      best_effort_(best_effort),
      syntax_(collect_syntax(tree_of(parsed), retention != RetentionMode::Semantic,
                             entry_blocks(tree_of(parsed), parsed.source, registry))),
      document_(new_identity(), std::make_shared<HandleIdentityState>(), retention) {
  const Stamps stamps = draw_stamps(*document_.handle_identity);
  document_.attribute_nesting_limit = parsed.limits.max_attribute_depth;
  document_.alias_expansion_limit = parsed.limits.max_alias_expansion_depth;
  context_ = std::make_unique<LoweringContext>(tree_of(parsed), parsed.source, registry, document_,
                                               stamps, syntax_, parsed.syntax.diagnostics);
  // The budget grows with the input, one placeholder result per source byte: a text of 200 bytes
  // allows 200.
  context_->placeholder_budget = parsed.source.length();
  context_->caches.parser_limits = parser::grammar_limits(parsed.limits);
}

void LoweringSteps::read_file() {
  LoweringContext& context = *context_;
  // Aliases come first because matching and interning read these tables. Duplicates are only
  // collected here and reported below.
  const std::vector<RedefinedAlias> duplicates = define_aliases(context);
  link_regions(context);
  retain_syntax(context, parsed_, syntax_);
  report_duplicate_aliases(context, duplicates);
  report_undefined_alias_references(context);
  report_error_nodes(context);
  report_lexer_diagnostics(context, parsed_.syntax.lexer_diagnostics);
}

void LoweringSteps::match_operations() {
  LoweringContext& context = *context_;
  context.matched = lowering::match_operations(context);
  for (std::uint32_t operation = 0; operation < syntax_.operations.size(); ++operation) {
    const auto& matched = context.matched[operation];
    // A matched function form without a written region is a declaration. Its place in this list
    // decides its region number: with 5 written regions, the first two declarations get regions 5
    // and 6.
    if (matched && syntax_.operation_regions.of(operation).empty() &&
        reads_function_signature(context.registry, *matched)) {
      context.declarations.push_back(operation);
    }
  }
}

bool LoweringSteps::bind_results() {
  bool problem = false;
  for (std::uint32_t operation = 0; operation < syntax_.operations.size(); ++operation) {
    // The call stands left of `||` so that every operation is bound even after a problem. The
    // other way round, the first failure would skip the rest.
    problem = bind_operation_results(*context_, operation) || problem;
  }
  return best_effort_ || !problem;
}

void LoweringSteps::lower_block_arguments() {
  context_->block_arguments.resize(syntax_.blocks.size());
  for (std::uint32_t block = 0; block < syntax_.blocks.size(); ++block) {
    lowering::lower_block_arguments(*context_, block);
  }
}

void LoweringSteps::check_value_names() { report_redefined_values(*context_); }

void LoweringSteps::lower_operations() {
  document_.operations.reserve(syntax_.operations.size());
  for (std::uint32_t operation = 0; operation < syntax_.operations.size(); ++operation) {
    lower_operation_record(*context_, operation);
  }
  // Must follow the loop: a value used early may get its type from an operation lowered late.
  fill_pending_operand_types(*context_);
}

void LoweringSteps::lower_blocks_and_regions() {
  for (std::uint32_t block = 0; block < syntax_.blocks.size(); ++block) {
    lower_block_record(*context_, block);
  }
  for (std::uint32_t region = 0; region < syntax_.regions.size(); ++region) {
    lower_region_record(*context_, region);
  }
  // Declaration regions go last, in list order, because their ids count on from the written
  // regions.
  for (const std::uint32_t operation : context_->declarations) {
    lower_declaration_region(*context_, operation);
  }
}

void LoweringSteps::lower_successors() {
  for (std::uint32_t operation = 0; operation < syntax_.operations.size(); ++operation) {
    lowering::lower_successors(*context_, operation);
  }
  set_roots(*context_);
  keep_file_metadata(*context_);
}

void LoweringSteps::report_unexplained_parse_findings(std::span<const source::TextRange> unparsed) {
  // Runs after the other steps have reported: a parser finding inside a diagnostic already raised
  // is dropped, so an earlier call would report the same damage twice.
  if (!parsed_.syntax.diagnostics.empty()) {
    report_parser_diagnostics(*context_, parsed_.syntax.diagnostics, unparsed,
                              parser::grammar_limits(parsed_.limits));
  }
}

LoweringResult LoweringSteps::stop() {
  report_unexplained_parse_findings(unparsed_ranges(*context_));
  // Unlike finish(), this returns the diagnostics unfiltered, with the unresolved references
  // inside unparsed operations.
  return LoweringResult{
      .document = std::nullopt,
      .diagnostics = std::move(document_.diagnostics),
      .semantically_complete = false,
  };
}

LoweringResult LoweringSteps::finish() {
  const std::vector<source::TextRange> unparsed = unparsed_ranges(*context_);
  // Comes before the result is built, since these findings belong in its diagnostics and can make
  // the document incomplete.
  report_unexplained_parse_findings(unparsed);
  LoweringResult result{
      .document = std::nullopt,
      .diagnostics = returned_diagnostics(*context_, unparsed),
      .semantically_complete = document_.semantically_complete,
  };
  // The move comes last because the completeness flag and the filtered diagnostics are read from
  // document_ above. The moved document still holds its full diagnostic list.
  if (best_effort_ || document_.semantically_complete) {
    result.document.emplace(std::move(document_));
  }
  return result;
}

}  // namespace kavrel::semantic::lowering
