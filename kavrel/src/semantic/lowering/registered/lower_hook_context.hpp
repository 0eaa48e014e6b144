#pragma once
// What the lowering hands a descriptor's native lowering hook: the pieces
// of the operation, and the place for the hook's lowering.

#include <optional>

#include "dialect/operation_descriptor.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::dialect {

// A hook that lowers the operation sets `lowering` and returns true; false
// leaves the operation without a custom lowering.
struct LowerHookContext {
  const semantic::lowering::RegisteredLoweringContext& context;
  std::optional<semantic::lowering::RegisteredLowering> lowering;
};

}  // namespace kavrel::dialect
