/*
 * Formats handles as nested record text; the overload for values embeds the text of its operation
 * or block by calling the other two.
 */
#include "semantic/handles.hpp"

#include <format>

namespace kavrel::semantic {

std::string debug_string(const OperationId& id) {
  // Doubled braces are std::format's escape for one literal brace.
  return std::format("OperationId {{ index: {}, generation: {}, owner: {} }}", id.index.value(),
                     id.generation, support::to_string(id.owner));
}

std::string debug_string(const BlockId& id) {
  return std::format("BlockId {{ index: {}, generation: {} }}", id.index.value(),
                     support::to_string(id.owner));
}

std::string debug_string(const ValueId& id) {
  if (const auto* result = std::get_if<OperationResult>(&id)) {
    return std::format("OperationResult {{ operation: {}, result: {} }}",
                       debug_string(result->operation), result->result);
  }
  // A ValueId has just two forms, so one that is not an operation result holds a block argument.
  const auto& argument = std::get<BlockArgument>(id);
  return std::format("BlockArgument {{ block: {}, argument: {} }}", debug_string(argument.block),
                     argument.argument);
}

}  // namespace kavrel::semantic
