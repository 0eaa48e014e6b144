#include "semantic/lowering/registered/registered_matching.hpp"

namespace kavrel::semantic::lowering {

std::vector<std::optional<MatchedLowering>> match_registered_operations(
    std::span<const parser::syntax::OperationSyntax> operations, const source::Source& /*source*/,
    const dialect::DialectRegistry& /*registry*/) {
  return std::vector<std::optional<MatchedLowering>>(operations.size());
}

std::vector<std::optional<MatchedLowering>> match_registered_operations(
    std::span<const parser::syntax::OperationSyntax> operations, const source::Source& /*source*/,
    const dialect::DialectRegistry& /*registry*/, const values::AliasTable& /*type_aliases*/,
    const values::AliasTable& /*attribute_aliases*/) {
  return std::vector<std::optional<MatchedLowering>>(operations.size());
}

}  // namespace kavrel::semantic::lowering
