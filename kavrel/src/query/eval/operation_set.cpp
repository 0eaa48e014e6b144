#include "query/eval/operation_set.hpp"

namespace kavrel::query {

// The slot holding `id`, or the empty slot where it would go. The table is
// at most half full, so an empty slot is always met.
std::size_t OperationSet::find_slot(const semantic::OperationId& id, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot slot = slots_[at];
    if (slot == 0) {
      return at;
    }
    const std::size_t position = static_cast<std::size_t>(slot - 1);
    if (hashes_[position] == hash && members_[position] == id) {
      return at;
    }
  }
}

bool OperationSet::insert(const semantic::OperationId& id) {
  if (2 * (members_.size() + 1) > slots_.size()) {
    grow();
  }
  const std::size_t hash = hash_(id);
  const std::size_t at = find_slot(id, hash);
  if (slots_[at] != 0) {
    return false;
  }
  members_.push_back(id);
  hashes_.push_back(hash);
  slots_[at] = members_.size();
  return true;
}

bool OperationSet::contains(const semantic::OperationId& id) const {
  return !slots_.empty() && slots_[find_slot(id, hash_(id))] != 0;
}

void OperationSet::grow() {
  slots_.assign(slots_.empty() ? 16 : 2 * slots_.size(), 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t position = 0; position < members_.size(); ++position) {
    std::size_t at = hashes_[position] & mask;
    while (slots_[at] != 0) {
      at = (at + 1) & mask;
    }
    slots_[at] = position + 1;
  }
}

}  // namespace kavrel::query
