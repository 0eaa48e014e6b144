/*
 * Resets the context that successive operations share, so that no text, count or flag of one is
 * read for the next. A field added to the struct must be reset here too.
 */
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::semantic::lowering {

void RegisteredLoweringContext::clear() {
  arguments.clear();
  function_types.clear();
  constant_values.clear();
  clause_tokens.clear();
  text = {};
  text_without_location = {};
  name = {};
  symbol.reset();
  visibility.reset();
  function_result.reset();
  function_type.reset();
  operand_count = 0;
  result_count = 0;
  alternative = 0;
  arrow_result_types.clear();
  arrow_results = false;
  arrow_results_complete = false;
}

}  // namespace kavrel::semantic::lowering
