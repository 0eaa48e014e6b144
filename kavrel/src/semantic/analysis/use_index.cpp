// The use index and the use queries. The index is built in one pass over
// the live operations without any lock held and stored under the cache
// lock's write side; two threads that find it stale may both build it, and
// since both read the same unchanged document the later store changes
// nothing.

#include "semantic/analysis/use_index.hpp"

#include <utility>

#include "semantic/document.hpp"

namespace kavrel::semantic {
namespace {

std::vector<UseSite> uses_in(const UseIndex& index, const ValueId& value) {
  const std::vector<UseSite>* found = index.uses.find(value);
  return found == nullptr ? std::vector<UseSite>{} : *found;
}

}  // namespace

UseIndex build_use_index(const Document& document) {
  UseIndex index;
  index.revision = document.revision;
  for (const OperationId& user : document.live_operations()) {
    const Operation& record = document.operations[user.index.index()];
    const auto operands = document.value_reference_pool.list(record.operands);
    for (std::uint32_t i = 0; operands && i < operands->size(); ++i) {
      if (const auto value = (*operands)[i].value_id()) {
        index.uses[*value].push_back(UseSite::operand(user, i));
      }
    }
    const auto successors = document.successor_pool.list(record.successors);
    for (std::uint32_t s = 0; successors && s < successors->size(); ++s) {
      const auto arguments = document.successor_arguments((*successors)[s]);
      for (std::uint32_t a = 0; arguments && a < arguments->size(); ++a) {
        if (const auto value = (*arguments)[a].value_id()) {
          index.uses[*value].push_back(UseSite::successor_argument(user, s, a));
        }
      }
    }
  }
  return index;
}

std::vector<UseSite> Document::uses(const ValueId& value) const {
  {
    const auto read = analysis.borrow();
    const std::optional<UseIndex>& cached = read.caches().uses;
    if (cached && cached->revision == revision) {
      return uses_in(*cached, value);
    }
  }
  UseIndex built = build_use_index(*this);
  std::vector<UseSite> answer = uses_in(built, value);
  analysis.write().caches().uses = std::move(built);
  return answer;
}

std::expected<std::vector<UseSite>, EditError> Document::checked_uses(const ValueId& value) const {
  if (auto checked = check_value(value); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return uses(value);
}

}  // namespace kavrel::semantic
