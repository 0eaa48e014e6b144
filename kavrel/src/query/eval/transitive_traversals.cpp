#include "query/eval/transitive_traversals.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

const std::span<const semantic::NamedEntry> NO_ENTRIES;

StepResult fail(EvaluationError error) { return std::unexpected(std::move(error)); }
StepResult fail(std::string_view text) { return fail(EvaluationError::from_text(text)); }

bool is_branch(std::string_view name) { return name == BRANCH || name == CONDITIONAL_BRANCH; }

// The registry's tables a name is looked up in: descriptors, shapes,
// formats, alternatives, call targets and symbol roles.
constexpr std::size_t REGISTRY_TABLES = 6;

// What the registry says of one operation name.
struct NameFacts {
  // One of the registry's operation names: a built-in descriptor or a
  // shape, format or alternatives entry.
  bool known = false;
  std::optional<std::string_view> call_target;
  bool references_symbol = false;
};

// The registry's answers for each name met in one walk, asked once per
// name: a walk meets few names and many operations.
class RegistryFacts {
 public:
  explicit RegistryFacts(const dialect::DialectRegistry& registry) : registry_(registry) {}

  // The facts of `name`; `asked` is set when the registry was asked now.
  const NameFacts& of(semantic::StringIndex index, std::string_view name, bool& asked) {
    const auto [entry, added] = cache_.try_emplace(index.value());
    asked = added;
    if (added) {
      entry->second = {
          .known = registry_.operation(name) != nullptr || registry_.find_shape(name) != nullptr ||
                   registry_.find_format(name) != nullptr ||
                   registry_.find_alternatives(name) != nullptr,
          .call_target = registry_.call_target_attribute(name),
          .references_symbol = registry_.symbols(name).references_symbol,
      };
    }
    return entry->second;
  }

 private:
  const dialect::DialectRegistry& registry_;
  std::unordered_map<std::uint32_t, NameFacts> cache_;
};

// One operation taken off the queue, with what the walks ask of it.
struct Visit {
  OperationId id;
  // Null for an unusable handle.
  const semantic::Operation* record = nullptr;
  // "<invalid operation>" when the name cannot be read.
  std::string_view name = evaluation_text::INVALID_OPERATION_NAME;
  // Null when the name cannot be read.
  const NameFacts* facts = nullptr;

  // Not unparsed, and a name the registry knows.
  bool described() const {
    return facts != nullptr && facts->known && !record->unparsed_text.has_value();
  }
};

// The state of one walk: the selection it grows and what it reads.
class Walk {
 public:
  explicit Walk(EvaluationContext& context)
      : context_(context),
        selection_(context.hash_seed, context.document),
        facts_(context.registry) {}

  const semantic::Document& document() const { return context_.document; }
  const dialect::DialectRegistry& registry() const { return context_.registry; }
  EvaluationState& state() { return context_.state; }
  ClosureSelection& selection() { return selection_; }

  StepResult spend(std::size_t units) { return state().charge(units); }
  StepResult select(const OperationId& id) { return query::select(selection_, id, state()); }
  StepResult retain(const OperationId& root) {
    return retain_subtree(document(), root, selection_, state());
  }
  // Retains the subtree of the scope owning `block`, or fails with
  // `missing()`.
  template <typename Missing>
  StepResult retain_scope(const semantic::BlockId& block, Missing&& missing) {
    const auto scope = owning_scope(document(), block);
    if (!scope) {
      return fail(missing());
    }
    return retain(*scope);
  }

  // Asking the registry about a name hashes it in each of its tables,
  // once per name and walk; a walk may be run once per operation.
  std::expected<Visit, EvaluationError> visit(const OperationId& id) {
    Visit v{.id = id, .record = document().operation(id)};
    if (v.record != nullptr) {
      if (const auto name = document().string(v.record->name)) {
        bool asked = false;
        v.name = *name;
        v.facts = &facts_.of(v.record->name, *name, asked);
        const std::size_t units = asked ? REGISTRY_TABLES * (name->size() / BYTES_PER_UNIT) : 0;
        if (auto charged = state().charge(units); !charged) {
          return std::unexpected(std::move(charged.error()));
        }
      }
    }
    return v;
  }

  // The successor records of a usable operation; none when the list lies
  // outside its pool.
  std::optional<std::span<const semantic::Successor>> successors(const Visit& x) const {
    if (x.record == nullptr) {
      return std::nullopt;
    }
    return document().successor_pool.list(x.record->successors);
  }
  bool has_successors(const Visit& x) const {
    const auto list = successors(x);
    return list && !list->empty();
  }

  // Spends one unit per operand, then hands each operand to `follow` in
  // order. Operands of an unusable operation, or a list outside its pool,
  // count as none.
  template <typename Follow>
  StepResult follow_operands(const semantic::Operation* record, Follow&& follow) {
    if (record == nullptr) {
      return {};
    }
    const std::span<const semantic::ValueReference> operands =
        document()
            .value_reference_pool.list(record->operands)
            .value_or(std::span<const semantic::ValueReference>{});
    if (auto charged = spend(operands.size()); !charged) {
      return charged;
    }
    for (const semantic::ValueReference& operand : operands) {
      if (auto followed = follow(operand); !followed) {
        return followed;
      }
    }
    return {};
  }

  // Where a call-like operation's target attribute leads, resolved in the
  // nearest symbol table around the operation, as verification resolves it.
  std::optional<OperationId> resolve(const Visit& x, std::string_view callee_spelling) const {
    return document().lookup_symbol(x.id, callee_spelling, registry());
  }

  // The stored spelling of `x`'s call-target attribute, its reading charged.
  std::expected<std::optional<std::string>, EvaluationError> callee_spelling(
      const Visit& x, std::string_view attribute) {
    return call_target_spelling(document(), x.id, attribute, state());
  }

  // True the first time a callee's body, or a successor's block, is met in
  // this walk: what it leads to is selected once, however many calls or
  // branches lead there.
  bool first_callee(const OperationId& callee) { return expanded_callees_.insert(callee); }
  bool first_block(const semantic::BlockId& block) {
    return expanded_blocks_.insert(block.index.value()).second;
  }

 private:
  EvaluationContext& context_;
  ClosureSelection selection_;
  RegistryFacts facts_;
  OperationSet expanded_callees_{context_.hash_seed, &context_.document};
  // Indices of blocks of this document: only usable targets are entered.
  std::unordered_set<std::uint32_t> expanded_blocks_;
};

// ---- closure ----------------------------------------------------------------

StepResult closure_call(Walk& walk, const Visit& x, std::string_view attribute) {
  auto spelled = walk.callee_spelling(x, attribute);
  if (!spelled) {
    return fail(std::move(spelled.error()));
  }
  const std::optional<std::string>& callee_spelling = *spelled;
  if (!callee_spelling) {
    return x.name == CALL ? fail(evaluation_text::CLOSURE_CALL_WITHOUT_CALLEE)
                          : fail(closure_without_call_target(x.name, attribute));
  }
  const auto callee = walk.resolve(x, *callee_spelling);
  if (!callee) {
    return x.name == CALL ? fail(closure_unresolved_call(*callee_spelling))
                          : fail(closure_unresolved_target(x.name, *callee_spelling));
  }
  return walk.retain(*callee);
}

// A branch that fits the built-in schema of its name: the scopes of its
// targets (cf.br's first successor, each of cf.cond_br's).
StepResult closure_branch(Walk& walk, const Visit& x) {
  const auto invalid = [&] { return closure_invalid_successor(x.name); };
  const auto successors = walk.successors(x);
  if (x.name == BRANCH) {
    if (!successors || successors->empty()) {
      return fail(evaluation_text::CLOSURE_BRANCH_WITHOUT_SUCCESSOR);
    }
    return walk.retain_scope(successors->front().target, invalid);
  }
  if (!successors) {
    return fail(evaluation_text::CLOSURE_CONDITIONAL_BRANCH_WITHOUT_SUCCESSORS);
  }
  if (auto charged = walk.state().charge_entries(successors->size()); !charged) {
    return charged;
  }
  for (const semantic::Successor& successor : *successors) {
    if (auto retained = walk.retain_scope(successor.target, invalid); !retained) {
      return retained;
    }
  }
  return {};
}

StepResult charge_schema_check(Walk& walk, const Visit& x) {
  const dialect::OperationDescriptor* descriptor =
      dialect::DialectRegistry::baseline().operation(x.name);
  if (descriptor == nullptr) {
    return {};
  }
  const semantic::Document& document = walk.document();
  const std::size_t entries =
      document.named_entry_pool.list(x.record->attributes).value_or(NO_ENTRIES).size() +
      document.named_entry_pool.list(x.record->properties).value_or(NO_ENTRIES).size();
  return walk.state().charge_entries(entries * descriptor->required_attributes.size());
}

// The checks run in this order, which decides the message a user sees when
// an operation breaks more than one rule.
StepResult closure_step(Walk& walk, const OperationId& id) {
  if (auto charged = walk.spend(1); !charged) {
    return charged;
  }
  const auto visited = walk.visit(id);
  if (!visited) {
    return fail(visited.error());
  }
  const Visit& x = *visited;
  if (!x.described()) {
    return fail(closure_unregistered(x.name));
  }
  const std::optional<std::string_view> attribute = x.facts->call_target;
  if (attribute) {
    if (auto followed = closure_call(walk, x, *attribute); !followed) {
      return followed;
    }
  }
  // The schema can only match an operation of that very name. Its check
  // looks each required attribute up among the attributes and properties.
  if (is_branch(x.name)) {
    if (auto charged = charge_schema_check(walk, x); !charged) {
      return charged;
    }
  }
  if (is_branch(x.name) && semantic::registered_schema_matches(walk.document(), id, x.name)) {
    if (auto followed = closure_branch(walk, x); !followed) {
      return followed;
    }
  }
  if (walk.has_successors(x) && !is_branch(x.name)) {
    return fail(closure_successors_unsupported(x.name));
  }
  if (x.facts->references_symbol && !attribute) {
    return fail(closure_symbols_unsupported(x.name));
  }
  return walk.follow_operands(x.record, [&](const semantic::ValueReference& operand) {
    if (const auto result = operand.operation_result()) {
      return walk.select(result->operation);
    }
    if (const auto argument = operand.block_argument()) {
      return walk.retain_scope(argument->block,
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
  return std::ranges::any_of(*regions, [&](const semantic::RegionId& region_id) {
    const semantic::Region* region = document.region(region_id);
    const auto blocks = region == nullptr ? std::nullopt : region->blocks(document);
    return blocks && !blocks->empty();
  });
}

StepResult reachable_call(Walk& walk, const Visit& x, std::string_view attribute) {
  auto spelled = walk.callee_spelling(x, attribute);
  if (!spelled) {
    return fail(std::move(spelled.error()));
  }
  const std::optional<std::string>& callee_spelling = *spelled;
  if (!callee_spelling) {
    return fail(reachable_without_call_target(x.name, attribute));
  }
  const auto callee = walk.resolve(x, *callee_spelling);
  if (!callee) {
    return fail(reachable_unresolved_callee(*callee_spelling));
  }
  // A callee already entered has a body, all of it retained.
  if (!walk.first_callee(*callee)) {
    return {};
  }
  if (!has_body(walk.document(), *callee)) {
    return fail(reachable_external_callee(*callee_spelling));
  }
  const std::array<OperationId, 1> callees{*callee};
  auto body = evaluate_children(walk.document(), callees, walk.state(), 1);
  if (!body) {
    return fail(std::move(body.error()));
  }
  for (const OperationId& child : *body) {
    if (auto retained = walk.retain(child); !retained) {
      return retained;
    }
  }
  return {};
}

// Selects the operations of each usable target block, the first time the
// walk meets it; their own subtrees are walked when they are processed.
StepResult reachable_successors(Walk& walk, const Visit& x) {
  const auto successors = walk.successors(x);
  if (!successors) {
    return {};
  }
  if (auto charged = walk.state().charge_entries(successors->size()); !charged) {
    return charged;
  }
  for (const semantic::Successor& successor : *successors) {
    const auto operations = walk.document().block_operations(successor.target);
    if (!operations || !walk.first_block(successor.target)) {
      continue;
    }
    // Each operation of the block is selected here, once per walk, before
    // it is processed: its selection is paid now.
    if (auto charged = walk.spend(operations->size()); !charged) {
      return charged;
    }
    for (const OperationId& operation : *operations) {
      if (auto selected = walk.select(operation); !selected) {
        return selected;
      }
    }
  }
  return {};
}

StepResult reachable_step(Walk& walk, const OperationId& id) {
  if (auto charged = walk.spend(1); !charged) {
    return charged;
  }
  const auto visited = walk.visit(id);
  if (!visited) {
    return fail(visited.error());
  }
  const Visit& x = *visited;
  if (!x.described()) {
    return walk.state().strict ? fail(reachable_unregistered(x.name)) : StepResult{};
  }
  if (auto retained = walk.retain(id); !retained) {
    return retained;
  }
  if (const auto attribute = x.facts->call_target) {
    if (auto followed = reachable_call(walk, x, *attribute); !followed) {
      return followed;
    }
  } else if (x.facts->references_symbol) {
    return fail(reachable_symbols_unsupported(x.name));
  }
  if (walk.has_successors(x)) {
    if (!is_branch(x.name)) {
      return fail(reachable_successors_unsupported(x.name));
    }
    if (auto followed = reachable_successors(walk, x); !followed) {
      return followed;
    }
  }
  return walk.follow_operands(x.record, [&](const semantic::ValueReference& operand) {
    if (const auto result = operand.operation_result()) {
      return walk.select(result->operation);
    }
    return operand.is_unresolved() ? fail(evaluation_text::REACHABLE_INVALID_OPERAND)
                                   : StepResult{};
  });
}

// ---- slice ------------------------------------------------------------------

StepResult slice_step(Walk& walk, const OperationId& id) {
  if (auto charged = walk.spend(1); !charged) {
    return charged;
  }
  const semantic::Operation* record = walk.document().operation(id);
  if (record != nullptr && record->unparsed_text) {
    return fail(evaluation_text::SLICE_REQUIRES_PARSED);
  }
  return walk.follow_operands(record, [&](const semantic::ValueReference& operand) {
    if (const auto result = operand.operation_result()) {
      return walk.select(result->operation);
    }
    return operand.is_unresolved() ? fail(evaluation_text::SLICE_INVALID_OPERAND) : StepResult{};
  });
}

// Seeds a selection with `operations`, processes the queue with `step`
// while `more` allows, and lists the selection in arena order.
template <typename Step, typename More>
std::expected<OperationList, EvaluationError> run_walk(EvaluationContext& context,
                                                       const OperationList& operations, Step&& step,
                                                       More&& more) {
  Walk walk(context);
  ClosureSelection& selection = walk.selection();
  if (auto seeded = seed(selection, operations, context.state); !seeded) {
    return std::unexpected(std::move(seeded.error()));
  }
  const std::size_t seeds = selection.selected.size();
  while (!selection.queue_empty() && more(selection.processed, seeds)) {
    if (auto stepped = step(walk, selection.take_front()); !stepped) {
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
  return run_walk(context, operations, closure_step, [&](std::size_t processed, std::size_t seeds) {
    return transitive || processed < seeds;
  });
}

std::expected<OperationList, EvaluationError> evaluate_reachable(EvaluationContext& context,
                                                                 OperationList&& operations) {
  return run_walk(context, operations, reachable_step, to_the_end);
}

std::expected<OperationList, EvaluationError> evaluate_slice(EvaluationContext& context,
                                                             OperationList&& operations) {
  return run_walk(context, operations, slice_step, to_the_end);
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
