#include "semantic/lowering/operation_results.hpp"

#include <algorithm>
#include <format>
#include <limits>

#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/values/operation_output_types.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"
#include "semantic/lowering/values/spelling_scan.hpp"
#include "semantic/values/text_scan.hpp"

namespace kavrel::semantic::lowering {
namespace {

using representation::NodeId;
using representation::SyntaxKind;

constexpr std::uint64_t NO_LIMIT = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > NO_LIMIT - b ? NO_LIMIT : a + b;
}

// The digits of `%name:N` (every other character skipped; past 64 bits the
// size saturates); 1 without a number or without a digit.
std::uint64_t group_size(const LoweringContext& context, NodeId group) {
  for (const NodeId child : context.tree.children(group)) {
    if (context.tree.node(child).kind != SyntaxKind::ResultNumber) {
      continue;
    }
    const auto range = context.range(child);
    const std::string_view written = range ? context.text(*range) : std::string_view();
    std::uint64_t size = 0;
    bool digits = false;
    for (const char c : written) {
      if (!values::is_ascii_digit(c)) {
        continue;
      }
      digits = true;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      size = size > (NO_LIMIT - digit) / 10 ? NO_LIMIT : size * 10 + digit;
    }
    return digits ? size : 1;
  }
  return 1;
}

// Calls `visit` with each ResultGroup child of each Result child of the
// operation's node, in order, with its range (the operation's when it has
// none) and its name (empty without one).
template <typename Visit>
void for_each_result_group(const LoweringContext& context, std::uint32_t operation, Visit&& visit) {
  const NodeId node = context.syntax.operations[operation];
  for (const NodeId group : context.tree.children(node)) {
    if (context.tree.node(group).kind != SyntaxKind::Result) {
      continue;
    }
    for (const NodeId member : context.tree.children(group)) {
      if (context.tree.node(member).kind != SyntaxKind::ResultGroup) {
        continue;
      }
      const auto range = context.range(member).value_or(context.operation_range(operation));
      const std::string_view name = values::first_identifier(context.text(range), '%').value_or("");
      visit(member, range, name);
    }
  }
}

// Each result of an operation the registry could not read has the
// placeholder type. A group size is only digits, so the placeholders of a
// file are bounded by its length (a result written any other way costs at
// least one byte); a group beyond that is reported and cut.
void add_placeholder_results(LoweringContext& context, std::uint32_t operation) {
  for_each_result_group(
      context, operation, [&](NodeId member, source::TextRange range, std::string_view name) {
        const std::uint64_t size = group_size(context, member);
        const std::uint64_t granted = std::min(size, context.placeholder_budget);
        context.placeholder_budget -= granted;
        context.result_spellings.texts.insert(context.result_spellings.texts.end(), granted,
                                              UNPARSED_TYPE);
        if (granted < size) {
          values::push_diagnostic(context.document, SemanticDiagnosticKind::ResourceLimit, range,
                                  std::format("result group `%{}` declares {} results, more than "
                                              "the input can hold",
                                              name, size));
        }
      });
}

void add_result_spellings(LoweringContext& context, std::uint32_t operation) {
  const NodeId node = context.syntax.operations[operation];
  if (context.tree.node(node).kind == SyntaxKind::UnparsedCustomOperation) {
    add_placeholder_results(context, operation);
  } else if (const auto& matched = context.matched[operation]) {
    for (const std::string& spelling : matched->lowering.result_types) {
      context.result_spellings.texts.push_back(spelling);
    }
  } else {
    values::append_operation_output_types(context.tree, node, context.source_text,
                                          context.result_spellings.texts);
  }
}

}  // namespace

bool bind_operation_results(LoweringContext& context, std::uint32_t operation) {
  const std::size_t first = context.result_spellings.texts.size();
  add_result_spellings(context, operation);
  const std::uint64_t spellings = context.result_spellings.texts.size() - first;
  context.result_spellings.close_group();

  const std::optional<RegionId> scope =
      context.optional_region(context.syntax.operation_region(operation));
  const OperationId id = context.operation_id(operation);
  std::vector<ValueReference> members;
  std::uint64_t bound = 0;
  bool problem = false;
  for_each_result_group(
      context, operation, [&](NodeId member, source::TextRange range, std::string_view name) {
        const std::uint64_t size = group_size(context, member);
        members.clear();
        for (std::uint64_t result = bound; result < spellings && result - bound < size; ++result) {
          members.push_back(OperationResult{id, static_cast<std::uint32_t>(result)});
        }
        if (size == 0 || !context.result_names.insert(scope, name, members)) {
          // A name already bound in the region is the redefinition MLIR
          // reports wherever a name comes back while it is visible.
          values::push_diagnostic(
              context.document, SemanticDiagnosticKind::DuplicateDefinition, range,
              size == 0 ? std::format("duplicate or empty SSA result group `%{}`", name)
                        : std::format("redefinition of SSA value `%{}`", name));
          problem = true;
        } else {
          context.result_definitions.items.push_back({name, range});
        }
        bound = saturating_add(bound, size);
      });
  context.result_definitions.close_group();
  // An operation written without result names still has its results (MLIR
  // reads `"t.op"() : () -> i32` as an operation whose result is unused);
  // only names that do not cover the results are a mismatch.
  if (bound != spellings && bound != 0) {
    values::push_diagnostic(
        context.document, SemanticDiagnosticKind::ArityMismatch, context.operation_range(operation),
        std::format("result definition count {} does not match result type count {}", bound,
                    spellings));
    problem = true;
  }
  return problem;
}

}  // namespace kavrel::semantic::lowering
