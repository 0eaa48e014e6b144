/*
 * Climbs from a block to the operation that owns it, and from an operation to its parent by way of
 * its block. Each handle is looked up before it is followed, so a broken link ends the climb with
 * no result.
 */
#include "query/eval/document_links.hpp"

namespace kavrel::query {

std::optional<semantic::OperationId> owning_scope(const semantic::Document& document,
                                                  const semantic::BlockId& block) {
  const semantic::Block* record = document.block(block);
  const semantic::Region* region = record == nullptr ? nullptr : document.region(record->parent);
  if (region == nullptr) {
    return std::nullopt;
  }
  return region->parent;
}

std::optional<semantic::OperationId> parent_operation(const semantic::Document& document,
                                                      const semantic::OperationId& operation) {
  const semantic::Operation* record = document.operation(operation);
  if (record == nullptr || !record->parent) {
    return std::nullopt;
  }
  return owning_scope(document, *record->parent);
}

}  // namespace kavrel::query
