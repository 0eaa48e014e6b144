/*
 * Runs one lowering as a fixed sequence of steps on one LoweringSteps object. The order matters
 * because steps fill tables that later ones read; aliases, for example, are defined before
 * operations are matched.
 */
#include "semantic/lowering/lowering_driver.hpp"

#include "semantic/lowering/lowering_steps.hpp"

namespace kavrel::semantic::lowering {

LoweringResult lower_with_registry(const parser::ParsedFile& parsed, bool best_effort,
                                   RetentionMode retention,
                                   const dialect::DialectRegistry& registry) {
  LoweringSteps steps(parsed, best_effort, retention, registry);
  steps.read_file();
  steps.match_operations();
  // Under strict lowering a failed binding ends the run here, before operation records are built,
  // and stop() returns the diagnostics without a document.
  if (!steps.bind_results()) {
    return steps.stop();
  }
  steps.lower_block_arguments();
  steps.check_value_names();
  steps.lower_operations();
  steps.lower_blocks_and_regions();
  steps.lower_successors();
  return steps.finish();
}

LoweringResult lower_with_dialect_registry_and_retention(const parser::ParsedFile& parsed,
                                                         bool best_effort, RetentionMode retention,
                                                         const dialect::DialectRegistry& registry) {
  return lower_with_registry(parsed, best_effort, retention, registry);
}

}  // namespace kavrel::semantic::lowering
