// Successors: each branch target resolved by its label within the region
// that holds the branch, its arguments resolved like operands, and their
// number and types checked against the target block's arguments.

#include <algorithm>
#include <format>

#include "semantic/lowering/block_lowering.hpp"
#include "semantic/lowering/branch_operands.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
using representation::SyntaxKind;

// Lowers the successors of one operation, with `scope_` fixed at construction as the region that
// holds that operation. Block labels are looked up only in that region, so the same label in an
// outer region is not found from here.
class SuccessorLowering {
 public:
  SuccessorLowering(LoweringContext& context, std::uint32_t operation)
      : context_(context),
        document_(context.document),
        operation_(operation),
        scope_(context.syntax.operation_region(operation)) {}

  // `given`: the arguments' range when the operation passes them among its
  // operands (MLIR's generic form of a registered branch).
  Successor lower(NodeId successor, std::optional<ListRange<ValueReference>> given) {
    // Without a range there is no text to read a label from, so neither lookup nor argument check
    // is possible. Operands already passed for this successor are still kept in the result.
    const auto range = context_.range(successor);
    if (!range) {
      const DiagnosticId malformed =
          values::push_diagnostic(document_, SemanticDiagnosticKind::ControlFlow,
                                  context_.operation_range(operation_), "malformed successor");
      return Successor{unresolved_target(), malformed,
                       document_.owned(given.value_or(ListRange<ValueReference>{}))};
    }
    const std::string_view label =
        values::first_identifier(context_.text(*range), '^').value_or("");
    std::optional<std::uint32_t> target;
    // An operation at the top level has no region to search, so the lookup is skipped and `target`
    // stays empty, as for an unknown label.
    if (scope_ != NO_INDEX) {
      target = context_.block_labels.find(scope_, label);
    }
    std::optional<DiagnosticId> unresolved;
    if (!target) {
      // No early return here: the arguments are still resolved below, so their own problems are
      // reported as well.
      unresolved = values::push_diagnostic(document_, SemanticDiagnosticKind::UnresolvedReference,
                                           *range, std::format("unresolved block `^{}`", label));
    }
    // The buffer is shared scratch space that the next call clears, so its contents must be stored
    // or checked before this one returns.
    std::vector<ValueReference>& arguments = context_.scratch.values;
    arguments.clear();
    if (given) {
      const auto listed =
          document_.value_reference_pool.list(*given).value_or(std::span<const ValueReference>{});
      arguments.assign(listed.begin(), listed.end());
    } else {
      lower_arguments(successor, *range, arguments);
    }
    // An unresolved target has no argument types to compare with, and its label has already been
    // reported.
    if (target) {
      check_arguments(*target, label, *range, arguments);
    }
    // Passed operands already lie in the value reference pool, so their range is reused; only
    // arguments resolved here are pushed as a new list.
    const ListRange<ValueReference> stored =
        given ? *given
              : context_.push(document_.value_reference_pool,
                              std::span<const ValueReference>(arguments), *range);
    return Successor{target ? context_.block_id(*target) : unresolved_target(), unresolved,
                     document_.owned(stored)};
  }

 private:
  BlockId unresolved_target() const {
    return {document_.identity_value, BlockIndex(NO_INDEX)};
  }

  // Resolves the operand uses found under the argument lists of the successor, appending one
  // reference for each in text order. The names are looked up from the region and block of the
  // branch, not from those of the target block.
  void lower_arguments(NodeId successor, source::TextRange range,
                       std::vector<ValueReference>& arguments) {
    const std::optional<RegionId> scope = context_.optional_region(scope_);
    const std::optional<BlockId> block =
        context_.optional_block(context_.syntax.operation_block[operation_]);
    for (const NodeId list : context_.tree.children(successor)) {
      if (context_.tree.node(list).kind != SyntaxKind::SuccessorArguments) {
        continue;
      }
      for (const NodeId use : context_.tree.children(list)) {
        if (context_.tree.node(use).kind != SyntaxKind::OperandUse) {
          continue;
        }
        const auto value = context_.range(use);
        if (!value) {
          // An unresolved entry holds the place of the unreadable argument. With three written
          // arguments and a bad second one, the list still has three entries, so `check_arguments`
          // compares the third with the right type and reports no false arity.
          arguments.push_back(ValueReference::unresolved(
              values::push_diagnostic(document_, SemanticDiagnosticKind::ControlFlow, range,
                                      "malformed successor argument")));
          continue;
        }
        arguments.push_back(values::resolve_value(
            context_.text(*value), *value, scope, block, context_.result_names,
            context_.argument_names, context_.region_parents, context_.region_parent_blocks,
            document_, &context_.region_arguments));
      }
    }
  }

  void check_arguments(std::uint32_t target, std::string_view label, source::TextRange range,
                       std::span<const ValueReference> arguments) {
    const std::vector<TypeId>& expected = context_.block_arguments[target].types;
    if (arguments.size() != expected.size()) {
      values::push_diagnostic(document_, SemanticDiagnosticKind::ArityMismatch, range,
                              std::format("successor `^{}` expects {} arguments, got {}", label,
                                          expected.size(), arguments.size()));
    }
    // A wrong count does not end the check. With three expected and two given, the arity is
    // reported and positions 0 and 1 are still compared.
    const std::size_t checked = std::min(arguments.size(), expected.size());
    for (std::size_t position = 0; position < checked; ++position) {
      const auto given = document_.value_type(arguments[position]);
      const auto wanted = document_.type_spelling(expected[position]);
      // A position where either type is unknown is passed over, since there is nothing to compare.
      if (!given || !wanted || *given == *wanted) {
        continue;
      }
      values::push_diagnostic(
          document_, SemanticDiagnosticKind::ControlFlow, range,
          std::format("successor `^{}` argument {} has type `{}`, expected `{}`", label, position,
                      *given, *wanted));
    }
  }

  LoweringContext& context_;
  Document& document_;
  std::uint32_t operation_;
  std::uint32_t scope_;
};

}  // namespace

// Gathers all successor nodes first, because `take_successor_operands` needs the whole list to
// tell which operands belong to which branch target. Each is then lowered in that order, and the
// list is stored in the operation's record.
void lower_successors(LoweringContext& context, std::uint32_t operation) {
  const NodeId node = context.syntax.operations[operation];
  std::vector<NodeId>& nodes = context.scratch.successor_nodes;
  nodes.clear();
  for (const NodeId list : context.tree.children(node)) {
    if (context.tree.node(list).kind != SyntaxKind::SuccessorList) {
      continue;
    }
    for (const NodeId successor : context.tree.children(list)) {
      if (context.tree.node(successor).kind == SyntaxKind::Successor) {
        nodes.push_back(successor);
      }
    }
  }
  if (nodes.empty()) {
    return;
  }
  // Either the operation passes successor arguments among its operands and `given` has a range for
  // each node, at the same index, or it is empty and each successor reads its own written
  // arguments.
  const auto given = take_successor_operands(context, operation, nodes);
  SuccessorLowering lowering(context, operation);
  std::vector<Successor>& successors = context.scratch.successors;
  successors.clear();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    successors.push_back(
        lowering.lower(nodes[i], given ? std::optional((*given)[i]) : std::nullopt));
  }
  // An index without an operation record has nowhere to store the list; the diagnostics pushed
  // above remain.
  if (operation >= context.document.operations.size()) {
    return;
  }
  Operation& record = context.document.operations[operation];
  record.successors = context.push(context.document.successor_pool,
                                   std::span<const Successor>(successors),
                                   context.operation_range(operation));
}

}  // namespace kavrel::semantic::lowering
