#include "query/eval/transitive_traversals.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "query/eval/closure_selection.hpp"
#include "query/eval/document_links.hpp"
#include "query/eval/stage_names.hpp"
#include "query/eval/structural_traversals.hpp"
#include "query/eval/traversal_errors.hpp"
#include "semantic/registered_schema.hpp"

namespace kavrel::query {
namespace {

using model::Stage;
using semantic::OperationId;

constexpr std::string_view BRANCH = "cf.br";
constexpr std::string_view CONDITIONAL_BRANCH = "cf.cond_br";
constexpr std::string_view CALL = "func.call";

StepResult fail(EvaluationError error) { return std::unexpected(std::move(error)); }
StepResult fail(std::string_view text) { return fail(EvaluationError::from_text(text)); }

// One operation taken off the queue, with what the walks ask of it.
struct Visit {
  OperationId id;
  // Null for an unusable handle.
  const semantic::Operation* record = nullptr;
  // "<invalid operation>" when the name cannot be read.
  std::string_view name;
  // Not unparsed, and a name the registry knows: a built-in descriptor or
  // a shape, format or alternatives entry.
  bool described = false;
};

bool registry_knows(const dialect::DialectRegistry& registry, std::string_view name) {
  return registry.operation(name) != nullptr || registry.find_shape(name) != nullptr ||
         registry.find_format(name) != nullptr || registry.find_alternatives(name) != nullptr;
}

Visit visit(const EvaluationContext& context, const OperationId& id) {
  const semantic::Document& document = context.document;
  Visit v{
      .id = id, .record = document.operation(id), .name = evaluation_text::INVALID_OPERATION_NAME};
  const auto name = document.operation_name(id);
  if (name) {
    v.name = *name;
    v.described = document.operation_is_unparsed(id) == std::optional(false) &&
                  registry_knows(context.registry, *name);
  }
  return v;
}

// The successor records of a usable operation; none when the list lies
// outside its pool.
std::optional<std::span<const semantic::Successor>> successors_of(
    const semantic::Document& document, const Visit& x) {
  if (x.record == nullptr) {
    return std::nullopt;
  }
  return document.successor_pool.list(x.record->successors);
}

bool has_successors(const semantic::Document& document, const Visit& x) {
  const auto successors = successors_of(document, x);
  return successors && !successors->empty();
}

// Spends one unit per operand, then hands each operand to `follow` in
// order. Operands of an unusable operation, or a list outside its pool,
// count as none.
template <typename Follow>
StepResult follow_operands(EvaluationContext& context, const semantic::Operation* record,
                           Follow&& follow) {
  if (record == nullptr) {
    return {};
  }
  const auto operands = context.document.value_reference_pool.list(record->operands);
  const std::span<const semantic::ValueReference> list =
      operands.value_or(std::span<const semantic::ValueReference>{});
  if (auto charged = context.state.charge(list.size()); !charged) {
    return charged;
  }
  for (const semantic::ValueReference& operand : list) {
    if (auto followed = follow(operand); !followed) {
      return followed;
    }
  }
  return {};
}

// Retains the subtree of the scope owning `block`, or fails with `missing`.
template <typename Missing>
StepResult retain_scope(EvaluationContext& context, ClosureSelection& selection,
                        const semantic::BlockId& block, Missing&& missing) {
  const auto scope = owning_scope(context.document, block);
  if (!scope) {
    return fail(missing());
  }
  return retain_subtree(context.document, *scope, selection, context.state);
}

// ---- closure ----------------------------------------------------------------

StepResult closure_call(EvaluationContext& context, ClosureSelection& selection, const Visit& x,
                        std::string_view attribute) {
  const auto callee_spelling = call_target_spelling(context.document, x.id, attribute);
  if (!callee_spelling) {
    return x.name == CALL ? fail(evaluation_text::CLOSURE_CALL_WITHOUT_CALLEE)
                          : fail(closure_without_call_target(x.name, attribute));
  }
  const auto callee = context.document.lookup_symbol(x.id, *callee_spelling, context.registry);
  if (!callee) {
    return x.name == CALL ? fail(closure_unresolved_call(*callee_spelling))
                          : fail(closure_unresolved_target(x.name, *callee_spelling));
  }
  return retain_subtree(context.document, *callee, selection, context.state);
}

// A branch that fits the built-in schema of its name: the scopes of its
// targets (cf.br's first successor, each of cf.cond_br's).
StepResult closure_branch(EvaluationContext& context, ClosureSelection& selection, const Visit& x) {
  const auto invalid = [&] { return closure_invalid_successor(x.name); };
  const auto successors = successors_of(context.document, x);
  if (x.name == BRANCH) {
    if (!successors || successors->empty()) {
      return fail(evaluation_text::CLOSURE_BRANCH_WITHOUT_SUCCESSOR);
    }
    return retain_scope(context, selection, successors->front().target, invalid);
  }
  if (!successors) {
    return fail(evaluation_text::CLOSURE_CONDITIONAL_BRANCH_WITHOUT_SUCCESSORS);
  }
  for (const semantic::Successor& successor : *successors) {
    if (auto retained = retain_scope(context, selection, successor.target, invalid); !retained) {
      return retained;
    }
  }
  return {};
}

bool is_branch(std::string_view name) { return name == BRANCH || name == CONDITIONAL_BRANCH; }

// The checks run in this order, which decides the message a user sees when
// an operation breaks more than one rule.
StepResult closure_step(EvaluationContext& context, ClosureSelection& selection,
                        const OperationId& id) {
  if (auto charged = context.state.charge(1); !charged) {
    return charged;
  }
  const Visit x = visit(context, id);
  if (!x.described) {
    return fail(closure_unregistered(x.name));
  }
  const auto attribute = context.registry.call_target_attribute(x.name);
  if (attribute) {
    if (auto followed = closure_call(context, selection, x, *attribute); !followed) {
      return followed;
    }
  }
  // The schema can only match an operation of that very name.
  if (is_branch(x.name) && semantic::registered_schema_matches(context.document, id, x.name)) {
    if (auto followed = closure_branch(context, selection, x); !followed) {
      return followed;
    }
  }
  if (x.record != nullptr && has_successors(context.document, x) && !is_branch(x.name)) {
    return fail(closure_successors_unsupported(x.name));
  }
  if (context.registry.symbols(x.name).references_symbol && !attribute) {
    return fail(closure_symbols_unsupported(x.name));
  }
  return follow_operands(
      context, x.record, [&](const semantic::ValueReference& operand) -> StepResult {
        if (const auto result = operand.operation_result()) {
          return select(selection, result->operation, context.state);
        }
        if (const auto argument = operand.block_argument()) {
          return retain_scope(context, selection, argument->block,
                              [&] { return closure_argument_without_scope(x.name); });
        }
        return fail(closure_invalid_operand(x.name));
      });
}

// ---- reachable --------------------------------------------------------------

// A callee with a body: it owns a region holding at least one block. A
// function declared without a body still owns its one region, empty.
bool has_body(const semantic::Document& document, const OperationId& callee) {
  const auto regions = document.operation_regions(callee);
  if (!regions) {
    return false;
  }
  for (const semantic::RegionId& region_id : *regions) {
    const semantic::Region* region = document.region(region_id);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
    if (blocks && !blocks->empty()) {
      return true;
    }
  }
  return false;
}

StepResult reachable_call(EvaluationContext& context, ClosureSelection& selection, const Visit& x,
                          std::string_view attribute) {
  const auto callee_spelling = call_target_spelling(context.document, x.id, attribute);
  if (!callee_spelling) {
    return fail(reachable_without_call_target(x.name, attribute));
  }
  const auto callee = context.document.lookup_symbol(x.id, *callee_spelling, context.registry);
  if (!callee) {
    return fail(reachable_unresolved_callee(*callee_spelling));
  }
  if (!has_body(context.document, *callee)) {
    return fail(reachable_external_callee(*callee_spelling));
  }
  const std::array<OperationId, 1> callees{*callee};
  auto body = evaluate_children(context.document, callees, context.state);
  if (!body) {
    return fail(std::move(body.error()));
  }
  for (const OperationId& child : *body) {
    if (auto retained = retain_subtree(context.document, child, selection, context.state);
        !retained) {
      return retained;
    }
  }
  return {};
}

// Selects the operations of each usable target block; their own subtrees
// are walked when they are processed.
StepResult reachable_successors(EvaluationContext& context, ClosureSelection& selection,
                                const Visit& x) {
  for (const semantic::Successor& successor : *successors_of(context.document, x)) {
    const auto operations = context.document.block_operations(successor.target);
    for (const OperationId& operation : operations.value_or(std::span<const OperationId>{})) {
      if (auto selected = select(selection, operation, context.state); !selected) {
        return selected;
      }
    }
  }
  return {};
}

StepResult reachable_step(EvaluationContext& context, ClosureSelection& selection,
                          const OperationId& id) {
  if (auto charged = context.state.charge(1); !charged) {
    return charged;
  }
  const Visit x = visit(context, id);
  if (!x.described) {
    return context.state.strict ? fail(reachable_unregistered(x.name)) : StepResult{};
  }
  if (auto retained = retain_subtree(context.document, id, selection, context.state); !retained) {
    return retained;
  }
  if (const auto attribute = context.registry.call_target_attribute(x.name)) {
    if (auto followed = reachable_call(context, selection, x, *attribute); !followed) {
      return followed;
    }
  } else if (context.registry.symbols(x.name).references_symbol) {
    return fail(reachable_symbols_unsupported(x.name));
  }
  if (x.record != nullptr && has_successors(context.document, x)) {
    if (!is_branch(x.name)) {
      return fail(reachable_successors_unsupported(x.name));
    }
    if (auto followed = reachable_successors(context, selection, x); !followed) {
      return followed;
    }
  }
  return follow_operands(context, x.record,
                         [&](const semantic::ValueReference& operand) -> StepResult {
                           if (const auto result = operand.operation_result()) {
                             return select(selection, result->operation, context.state);
                           }
                           if (operand.is_unresolved()) {
                             return fail(evaluation_text::REACHABLE_INVALID_OPERAND);
                           }
                           return {};
                         });
}

// ---- slice ------------------------------------------------------------------

StepResult slice_step(EvaluationContext& context, ClosureSelection& selection,
                      const OperationId& id) {
  if (auto charged = context.state.charge(1); !charged) {
    return charged;
  }
  const semantic::Operation* record = context.document.operation(id);
  if (record != nullptr && record->unparsed_text) {
    return fail(evaluation_text::SLICE_REQUIRES_PARSED);
  }
  return follow_operands(context, record,
                         [&](const semantic::ValueReference& operand) -> StepResult {
                           if (const auto result = operand.operation_result()) {
                             return select(selection, result->operation, context.state);
                           }
                           if (operand.is_unresolved()) {
                             return fail(evaluation_text::SLICE_INVALID_OPERAND);
                           }
                           return {};
                         });
}

// Seeds a selection with `operations`, processes the queue with `step`
// while `more` allows, and lists the selection in arena order.
template <typename Step, typename More>
std::expected<OperationList, EvaluationError> walk(EvaluationContext& context,
                                                   const OperationList& operations, Step&& step,
                                                   More&& more) {
  ClosureSelection selection(context.hash_seed);
  if (auto seeded = seed(selection, operations, context.state); !seeded) {
    return std::unexpected(std::move(seeded.error()));
  }
  const std::size_t seeds = selection.selected.size();
  while (!selection.queue_empty() && more(selection.processed, seeds)) {
    if (auto stepped = step(context, selection, selection.take_front()); !stepped) {
      return std::unexpected(std::move(stepped.error()));
    }
  }
  return finish(context.document, selection);
}

bool to_the_end(std::size_t /*processed*/, std::size_t /*seeds*/) { return true; }

template <typename Traverse>
EvaluationResult traversal_stage(Stage::Kind kind, EvaluationContext& context, QueryOutput&& input,
                                 Traverse&& traverse) {
  auto list = take_operations(std::move(input), stage_name(kind));
  if (!list) {
    return std::unexpected(std::move(list.error()));
  }
  return traverse(context, std::move(*list)).transform([](OperationList result) {
    return QueryOutput(QueryOutput::Operations{std::move(result)});
  });
}

}  // namespace

std::expected<OperationList, EvaluationError> evaluate_closure(EvaluationContext& context,
                                                               OperationList&& operations,
                                                               bool transitive) {
  // One step processes the seeds alone.
  return walk(context, operations, closure_step, [&](std::size_t processed, std::size_t seeds) {
    return transitive || processed < seeds;
  });
}

std::expected<OperationList, EvaluationError> evaluate_reachable(EvaluationContext& context,
                                                                 OperationList&& operations) {
  return walk(context, operations, reachable_step, to_the_end);
}

std::expected<OperationList, EvaluationError> evaluate_slice(EvaluationContext& context,
                                                             OperationList&& operations) {
  return walk(context, operations, slice_step, to_the_end);
}

EvaluationResult evaluate_closure_stage(const Stage& /*stage*/, EvaluationContext& context,
                                        QueryOutput&& input) {
  return traversal_stage(Stage::Kind::Closure, context, std::move(input),
                         [](EvaluationContext& c, OperationList&& list) {
                           return evaluate_closure(c, std::move(list), false);
                         });
}

EvaluationResult evaluate_reachable_stage(const Stage& /*stage*/, EvaluationContext& context,
                                          QueryOutput&& input) {
  return traversal_stage(Stage::Kind::Reachable, context, std::move(input), evaluate_reachable);
}

EvaluationResult evaluate_slice_stage(const Stage& /*stage*/, EvaluationContext& context,
                                      QueryOutput&& input) {
  return traversal_stage(Stage::Kind::Slice, context, std::move(input), evaluate_slice);
}

}  // namespace kavrel::query
