#pragma once
// The results of the operations whose custom form decides them
// (dialect/derived_results.hpp), read from the operation's text: the types
// of its destinations, where MLIR's parser gives one result per destination
// of ranked tensor type whether the text names it or not, and the written
// result list alone for the forms that read one.

#include <optional>
#include <string_view>

#include "dialect/derived_results.hpp"
#include "semantic/lowering/registered/declarative_lowering.hpp"
#include "semantic/lowering/registered/file_aliases.hpp"
#include "semantic/lowering/registered/registered_lowering_context.hpp"

namespace kavrel::semantic::lowering {

// The shape's lowering of the operation with its results replaced as
// `rule` derives them: for `OutsTensors` the ranked tensor types of the
// `outs(...)` clause, for `TargetTensor` the ranked tensor type after the
// trailer's arrow, for `ArrowList` the written list or none. The function
// type keeps its inputs and takes the new results. None when a form whose
// results come from its destinations also writes a result list or a type
// trailer, which its parser refuses. A text whose destinations carry no
// types keeps the lowering it has.
std::optional<DeclarativeLowering> derive_results(dialect::DerivedResults rule,
                                                  const RegisteredLoweringContext& context,
                                                  FileAliases& aliases,
                                                  DeclarativeLowering lowering);

// Whether the spelling names a ranked tensor type (`tensor<4xf32>`,
// `tensor<f32>`, not `tensor<*xf32>`), directly or through a chain of the
// file's type aliases.
bool is_ranked_tensor(std::string_view type, FileAliases& aliases);

}  // namespace kavrel::semantic::lowering
