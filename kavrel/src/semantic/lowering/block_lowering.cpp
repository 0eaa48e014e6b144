#include "semantic/lowering/block_lowering.hpp"

#include <format>

#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
using representation::SyntaxKind;

// Whether the header of a region-clause operation declares the arguments
// of the region's entry block. It declares those of the first region
// (`scf.while (%a = %init) ... { } do { ^bb0(%b: i32): ... }` leaves the
// second region its own); stablehlo's forms give every region the same
// arguments (stablehlo.while's `cond` and `do` regions both read `%iterArg`).
bool declares_region_arguments(const LoweringContext& context, std::uint32_t owner,
                               std::uint32_t region, std::string_view name) {
  const auto regions = context.syntax.operation_regions.of(owner);
  return name.starts_with("stablehlo.") || (!regions.empty() && regions.front() == region);
}

// Whether the block's region belongs to an operation whose written
// signature declares the block's arguments (`func.func @f(%a: i32) {...}`).
bool takes_signature_arguments(const LoweringContext& context, std::uint32_t block) {
  const std::uint32_t region = context.syntax.block_region[block];
  if (context.syntax.region_first_block[region] != block) {
    return false;
  }
  const std::uint32_t owner = context.syntax.region_owner[region];
  if (owner == NO_INDEX || !context.matched[owner]) {
    return false;
  }
  const MatchedLowering& matched = *context.matched[owner];
  if (matched.shape == static_cast<std::uint8_t>(dialect::OperationShape::RegionClauses)) {
    return declares_region_arguments(context, owner, region, matched.name);
  }
  return matched.shape == static_cast<std::uint8_t>(dialect::OperationShape::FuncLike) ||
         matched.name == "func.func";
}

// The first LocationAttribute child of a block argument.
std::optional<NodeId> argument_location(const LoweringContext& context, NodeId argument) {
  for (const NodeId child : context.tree.children(argument)) {
    if (context.tree.node(child).kind == SyntaxKind::LocationAttribute) {
      return child;
    }
  }
  return std::nullopt;
}

// The type of `%a : T {attrs} loc(...)`: the text after the first colon,
// before the argument's attribute dictionary and before its location,
// trimmed; the placeholder without a colon. The text is cut at the source
// offset of the first dictionary or location child and read without its
// comments, so that a comment anywhere in the argument is white space.
std::string_view argument_type_text(const LoweringContext& context, NodeId argument,
                                    source::TextRange range, std::string_view written) {
  if (written.find(':') == std::string_view::npos) {
    return UNPARSED_TYPE;
  }
  for (const NodeId child : context.tree.children(argument)) {
    const SyntaxKind kind = context.tree.node(child).kind;
    if (kind != SyntaxKind::AttributeDict && kind != SyntaxKind::LocationAttribute) {
      continue;
    }
    if (const auto after = context.range(child); after && after->start > range.start) {
      const std::string_view before = context.text({range.start, after->start});
      if (before.find(':') != std::string_view::npos) {
        written = before;
      }
    }
    break;
  }
  return values::argument_type(written);
}

void lower_argument(LoweringContext& context, std::uint32_t block, NodeId argument,
                    BlockArgumentList& list) {
  const auto position = static_cast<std::uint32_t>(list.types.size());
  const auto found = context.range(argument);
  // An argument without tokens stands at its block (reading the block's
  // range touches its last token, far away: only when needed).
  const source::TextRange range = found ? *found
                                        : context.block_range(block).value_or(source::TextRange{
                                              context.source.length(), context.source.length()});
  const std::string_view written = found ? context.text(range) : std::string_view();
  const std::string_view name = values::first_identifier(written, '%').value_or("");
  list.names.push_back(context.intern_string(name, range).value_or(StringIndex(0)));
  list.types.push_back(
      context.intern_type(argument_type_text(context, argument, range, written), range));
  if (found) {
    if (const auto location = argument_location(context, argument)) {
      list.locations.emplace_back(position, *location);
    }
  }
  const BlockId id = context.block_id(block);
  const ValueReference value = BlockArgument{id, position};
  // The first block of the region that names an argument so is the one
  // other blocks see.
  context.region_arguments.insert(context.region_id(context.syntax.block_region[block]), name,
                                  {value});
  if (!context.argument_names.insert(id, name, {value})) {
    values::push_diagnostic(context.document, SemanticDiagnosticKind::DuplicateDefinition, range,
                            std::format("duplicate block argument `%{}` in block", name));
  } else {
    context.argument_definitions.items.push_back({name, range});
  }
}

// The BlockArgument children of the BlockArgumentList children of `node`,
// or of the lists of its first BlockLabel child when `label` is set.
template <typename Visit>
void for_each_argument(const LoweringContext& context, NodeId node, bool label, Visit&& visit) {
  for (const NodeId child : context.tree.children(node)) {
    const SyntaxKind kind = context.tree.node(child).kind;
    if (label && kind == SyntaxKind::BlockLabel) {
      for_each_argument(context, child, false, visit);
      return;
    }
    if (label || kind != SyntaxKind::BlockArgumentList) {
      continue;
    }
    for (const NodeId argument : context.tree.children(child)) {
      if (context.tree.node(argument).kind == SyntaxKind::BlockArgument) {
        visit(argument);
      }
    }
  }
}

// One entry per argument when any argument has a location; none at all
// otherwise. Lowered after the operations, whose locations come first in
// the location table.
std::vector<std::optional<LocationId>> argument_locations(LoweringContext& context,
                                                          const BlockArgumentList& arguments) {
  std::vector<std::optional<LocationId>> locations;
  if (arguments.locations.empty()) {
    return locations;
  }
  locations.resize(arguments.types.size());
  for (const auto& [position, node] : arguments.locations) {
    if (const auto range = context.range(node)) {
      locations[position] = context.intern_location(*range);
    }
  }
  return locations;
}

}  // namespace

void lower_block_arguments(LoweringContext& context, std::uint32_t block) {
  BlockArgumentList& list = context.block_arguments[block];
  const auto lower = [&](NodeId argument) { lower_argument(context, block, argument, list); };
  if (takes_signature_arguments(context, block)) {
    const std::uint32_t owner = context.syntax.region_owner[context.syntax.block_region[block]];
    for_each_argument(context, context.syntax.operations[owner], false, lower);
  }
  for_each_argument(context, context.syntax.blocks[block], true, lower);
  context.argument_definitions.close_group();
}

void lower_block_record(LoweringContext& context, std::uint32_t block) {
  Document& document = context.document;
  const NodeId node = context.syntax.blocks[block];
  const std::uint32_t region = context.syntax.block_region[block];
  Block record;
  record.parent = context.region_id(region);
  const source::TextRange at = context.block_range(block).value_or(
      source::TextRange{context.source.length(), context.source.length()});
  for (const NodeId child : context.tree.children(node)) {
    if (context.tree.node(child).kind != SyntaxKind::BlockLabel) {
      continue;
    }
    const auto range = context.range(child);
    const std::string_view written = range ? context.text(*range) : std::string_view();
    if (const auto label = values::first_identifier(written, '^')) {
      const source::TextRange label_range = range.value_or(at);
      if (!context.block_labels.define(region, *label, block)) {
        values::push_diagnostic(document, SemanticDiagnosticKind::DuplicateDefinition, label_range,
                                std::format("duplicate block label `^{}` in region", *label));
      }
      record.label = context.intern_string(*label, label_range);
    }
    break;
  }
  std::vector<OperationId> operations;
  operations.reserve(context.syntax.block_operations.of(block).size());
  for (const std::uint32_t operation : context.syntax.block_operations.of(block)) {
    operations.push_back(context.operation_id(operation));
  }
  record.operations =
      context.push(document.operation_id_pool, std::span<const OperationId>(operations), at);
  BlockArgumentList& arguments = context.block_arguments[block];
  record.arguments =
      context.push(document.type_id_pool, std::span<const TypeId>(arguments.types), at);
  record.argument_names = std::move(arguments.names);
  record.argument_locations = argument_locations(context, arguments);
  if (auto pushed = document.push_block(std::move(record)); !pushed) {
    context.report_store_error(pushed.error(), at);
  }
}

void lower_region_record(LoweringContext& context, std::uint32_t region) {
  Document& document = context.document;
  std::vector<BlockId> blocks;
  for (std::uint32_t block = context.syntax.region_first_block[region];
       block < context.syntax.region_first_block[region + 1]; ++block) {
    blocks.push_back(context.block_id(block));
  }
  const source::TextRange at = context.region_range(region).value_or(
      source::TextRange{context.source.length(), context.source.length()});
  Region record;
  record.parent = context.operation_id(context.syntax.region_owner[region]);
  record.block_range =
      document.owned(context.push(document.block_id_pool, std::span<const BlockId>(blocks), at));
  if (auto pushed = document.push_region(std::move(record)); !pushed) {
    context.report_store_error(pushed.error(), at);
  }
}

void lower_declaration_region(LoweringContext& context, std::uint32_t operation) {
  Document& document = context.document;
  Region record;
  record.parent = context.operation_id(operation);
  record.block_range = document.owned(context.push(document.block_id_pool,
                                                   std::span<const BlockId>(),
                                                   context.operation_range(operation)));
  if (auto pushed = document.push_region(std::move(record)); !pushed) {
    context.report_store_error(pushed.error(), context.operation_range(operation));
  }
}

}  // namespace kavrel::semantic::lowering
