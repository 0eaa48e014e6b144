#include "semantic/lowering/value_name_scopes.hpp"

#include <cstdint>
#include <format>
#include <ranges>
#include <span>
#include <string_view>
#include <vector>

#include "semantic/analysis/flat_hash_map.hpp"
#include "semantic/lowering/values/semantic_diagnostics.hpp"

namespace kavrel::semantic::lowering {
namespace {

// One step of the walk through the nesting, in text order.
enum class Task : std::uint8_t { Operation, Results, Region, Block, Close };

struct Step {
  Task task;
  std::uint32_t index;
};

// The names in scope. Each name maps to the scope of the one definition of
// it that may still be visible (a later definition is only recorded when
// that one's scope has closed): scope 0 is the top level, scope r + 1
// region r. Closing a scope clears one flag, so no name is ever erased.
class NameScopes {
 public:
  NameScopes(LoweringContext& context, std::size_t regions)
      : context_(context), open_(regions + 1, 0) {
    open_[0] = 1;
  }

  void open(std::uint32_t region) { open_[region + std::size_t{1}] = 1; }
  void close(std::uint32_t region) { open_[region + std::size_t{1}] = 0; }

  void define(std::span<const ValueDefinition> definitions, std::uint32_t region) {
    const std::uint32_t scope = region == NO_INDEX ? 0 : region + 1;
    for (const ValueDefinition& definition : definitions) {
      if (definition.name.empty()) {
        continue;
      }
      std::uint32_t& holder = scopes_[definition.name];
      // 0: no definition yet; otherwise the scope plus one.
      if (holder != 0 && open_[holder - 1] != 0) {
        values::push_diagnostic(context_.document, SemanticDiagnosticKind::DuplicateDefinition,
                                definition.range,
                                std::format("redefinition of SSA value `%{}`", definition.name));
        continue;
      }
      holder = scope + 1;
    }
  }

 private:
  LoweringContext& context_;
  std::vector<std::uint8_t> open_;
  FlatHashMap<std::string_view, std::uint32_t, KeyedTextHash> scopes_;
};

// Pushes the steps of `indices` so that they are taken in order.
void push_in_order(std::vector<Step>& pending, Task task, std::span<const std::uint32_t> indices) {
  for (const std::uint32_t index : indices | std::views::reverse) {
    pending.push_back({task, index});
  }
}

}  // namespace

void report_redefined_values(LoweringContext& context) {
  const SyntaxCollection& syntax = context.syntax;
  NameScopes scopes(context, syntax.regions.size());
  // An explicit stack of what remains, so that deep nesting needs no deep
  // recursion.
  std::vector<Step> pending;
  push_in_order(pending, Task::Operation, syntax.roots);
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    switch (step.task) {
      case Task::Operation:
        pending.push_back({Task::Results, step.index});
        push_in_order(pending, Task::Region, syntax.operation_regions.of(step.index));
        break;
      case Task::Results:
        scopes.define(context.result_definitions.of(step.index),
                      syntax.operation_region(step.index));
        break;
      case Task::Region: {
        scopes.open(step.index);
        pending.push_back({Task::Close, step.index});
        const std::uint32_t first = syntax.region_first_block[step.index];
        for (std::uint32_t block = syntax.region_first_block[step.index + 1]; block > first;
             --block) {
          pending.push_back({Task::Block, block - 1});
        }
        break;
      }
      case Task::Block:
        scopes.define(context.argument_definitions.of(step.index), syntax.block_region[step.index]);
        push_in_order(pending, Task::Operation, syntax.block_operations.of(step.index));
        break;
      case Task::Close:
        scopes.close(step.index);
        break;
    }
  }
}

}  // namespace kavrel::semantic::lowering
